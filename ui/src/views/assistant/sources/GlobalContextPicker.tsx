// The global assistant's context picker behind the "+" button: automatic docs from all projects,
// or exact files and folders picked from each project's tree (ContextTree). Every change is
// reported as the include-all flag and the selection list.
import { ChevronDown, ChevronRight, Folder, Globe, Plus, X } from "lucide-react";
import { useCallback, useRef, useState } from "react";
import type { DirectoryEntry, Project } from "../../../api/records";
import { byLabel, projectLabel } from "../../../state/projectNames";
import { ContextFolder, useContextTree } from "./ContextTree";
import type { GlobalSelection } from "./globalContext";
import { pickerPlacement } from "./lookupModel";
import { useAnchoredPlace } from "./useAnchoredPlace";
import { usePopover } from "../../../components/usePopover";

export interface GlobalContextPickerProps {
  projects: Project[];
  includeAll: boolean;
  selections: GlobalSelection[];
  onChange: (includeAll: boolean, selections: GlobalSelection[]) => void;
  /** True while the shown chat is archived. */
  disabled: boolean;
  listDirectory: (projectId: string, path: string) => Promise<DirectoryEntry[]>;
}

/** The lower-cased text the project search looks in. */
function searchable(project: Project): string {
  return [project.alias, project.name, project.path, project.client, ...project.tags]
    .join(" ")
    .toLowerCase();
}

export function GlobalContextPicker(props: GlobalContextPickerProps) {
  const { listDirectory } = props;
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const buttonRef = useRef<HTMLButtonElement>(null);
  const popupRef = useRef<HTMLDivElement>(null);
  const tree = useContextTree(listDirectory);

  const close = (focusButton: boolean) => {
    setOpen(false);
    if (focusButton) buttonRef.current?.focus();
  };

  usePopover(open, () => setOpen(false), { inside: [buttonRef, popupRef] });

  const measure = useCallback(() => {
    const rect = buttonRef.current?.getBoundingClientRect();
    if (!rect) return undefined;
    return pickerPlacement(
      { left: rect.left, top: rect.top },
      { width: window.innerWidth, height: window.innerHeight },
    );
  }, []);
  const place = useAnchoredPlace(open, measure);

  const { selections, includeAll } = props;
  const wanted = search.trim().toLowerCase();
  const rows = byLabel(props.projects.filter((project) => !project.hidden)).filter(
    (project) => wanted === "" || searchable(project).includes(wanted),
  );

  const count = selections.length;
  return (
    <>
      <button
        ref={buttonRef}
        type="button"
        className="icon-button context-picker-button"
        aria-label="Choose project context"
        title="Choose project context"
        aria-haspopup="dialog"
        aria-expanded={open}
        disabled={props.disabled}
        onClick={() => setOpen((shown) => !shown)}
      >
        <Plus size={15} aria-hidden />
      </button>
      {open && (
        <div
          ref={popupRef}
          className="context-picker"
          role="dialog"
          aria-label="Include project context"
          style={place ?? undefined}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.preventDefault();
            event.stopPropagation();
            close(true);
          }}
        >
          <header className="context-picker-header">
            <div>
              <h2>Include project context</h2>
              <p>
                Expand a project, then choose its overview, docs, or exact files and folders.
                Selections are prepared when you send.
              </p>
            </div>
            <button
              type="button"
              className="icon-button"
              aria-label="Close project context picker"
              title="Close project context picker"
              onClick={() => close(true)}
            >
              <X size={14} aria-hidden />
            </button>
          </header>
          <input
            type="search"
            autoFocus
            aria-label="Find projects to include"
            placeholder="Find projects…"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
          />
          <label className="context-all">
            <input
              type="checkbox"
              checked={includeAll && count === 0}
              onChange={(event) => props.onChange(event.target.checked, [])}
            />
            <Globe size={14} aria-hidden />
            <span>
              <strong>Relevant docs from all projects</strong>
              <span>Automatic overview and matching Markdown context</span>
            </span>
          </label>
          <div className="context-projects">
            {rows.length === 0 && <p>No available projects match your search.</p>}
            {rows.map((project) => {
              const shown = tree.isExpanded(project.id, "");
              const inProject = selections.filter((item) => item.projectId === project.id).length;
              return (
                <div key={project.id} className="context-project">
                  <button
                    type="button"
                    className="context-project-row"
                    aria-expanded={shown}
                    disabled={!project.available}
                    title={project.path}
                    onClick={() => tree.toggle(project.id, "")}
                  >
                    {shown ? (
                      <ChevronDown size={13} aria-hidden />
                    ) : (
                      <ChevronRight size={13} aria-hidden />
                    )}
                    <Folder size={14} aria-hidden style={{ color: project.color || undefined }} />
                    <span className="context-project-text">
                      <span>{projectLabel(project)}</span>
                      <span>{project.available ? project.path : "Project is offline"}</span>
                    </span>
                    {inProject > 0 && (
                      <span className="badge" aria-label={`${inProject} selections`}>
                        {inProject}
                      </span>
                    )}
                  </button>
                  {shown && project.available && (
                    <ContextFolder
                      tree={tree}
                      project={project}
                      path=""
                      depth={1}
                      selections={selections}
                      onChange={props.onChange}
                    />
                  )}
                </div>
              );
            })}
          </div>
          <footer className="context-picker-footer">
            <span>
              {includeAll
                ? "Automatic context from all projects"
                : count > 0
                  ? `${count} ${count === 1 ? "source" : "sources"} selected`
                  : "Catalog only"}
            </span>
            {(includeAll || count > 0) && (
              <button
                type="button"
                className="button small"
                onClick={() => props.onChange(false, [])}
              >
                Clear context
              </button>
            )}
          </footer>
        </div>
      )}
    </>
  );
}
