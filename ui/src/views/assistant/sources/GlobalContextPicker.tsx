// The global assistant's context picker behind the "+" button: automatic docs from all projects,
// or exact files and folders picked from each project's tree. Folders load on expansion (never
// twice at once) and list only includable entries; every change is reported as the include-all
// flag and the selection list.
import { ChevronDown, ChevronRight, File, Folder, Globe, Plus, X } from "lucide-react";
import { useCallback, useLayoutEffect, useRef, useState } from "react";
import type { DirectoryEntry, Project } from "../../../api/records";
import { errorText } from "../../../api/commands";
import { byLabel, projectLabel } from "../../../state/projectNames";
import {
  entryNote,
  isIncludable,
  tickEntry,
  tickState,
  type GlobalSelection,
} from "./globalContext";
import { pickerPlacement } from "./lookupModel";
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

const treeKey = (projectId: string, path: string) => `${projectId}:${path}`;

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
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [entries, setEntries] = useState<ReadonlyMap<string, DirectoryEntry[]>>(new Map());
  const [loading, setLoading] = useState<ReadonlySet<string>>(new Set());
  const [errors, setErrors] = useState<ReadonlyMap<string, string>>(new Map());
  const [place, setPlace] = useState<{ left: number; bottom: number; width: number } | null>(null);
  const buttonRef = useRef<HTMLButtonElement>(null);
  const popupRef = useRef<HTMLDivElement>(null);
  // The keys loaded or loading now, read synchronously so a double click loads once.
  const started = useRef(new Set<string>());

  const load = useCallback(
    (projectId: string, path: string) => {
      const key = treeKey(projectId, path);
      if (started.current.has(key)) return;
      started.current.add(key);
      setLoading((keys) => new Set(keys).add(key));
      setErrors((map) => {
        const next = new Map(map);
        next.delete(key);
        return next;
      });
      listDirectory(projectId, path)
        .then((listed) => setEntries((map) => new Map(map).set(key, listed.filter(isIncludable))))
        .catch((failure: unknown) => {
          started.current.delete(key);
          setErrors((map) => new Map(map).set(key, errorText(failure)));
        })
        .finally(() =>
          setLoading((keys) => {
            const next = new Set(keys);
            next.delete(key);
            return next;
          }),
        );
    },
    [listDirectory],
  );

  const toggle = (projectId: string, path: string) => {
    const key = treeKey(projectId, path);
    setExpanded((keys) => {
      const next = new Set(keys);
      if (!next.delete(key)) next.add(key);
      return next;
    });
    load(projectId, path);
  };

  const close = (focusButton: boolean) => {
    setOpen(false);
    if (focusButton) buttonRef.current?.focus();
  };

  usePopover(open, () => setOpen(false), { inside: [buttonRef, popupRef] });

  useLayoutEffect(() => {
    if (!open) return;
    const measure = () => {
      const rect = buttonRef.current?.getBoundingClientRect();
      if (!rect) return;
      setPlace(
        pickerPlacement(
          { left: rect.left, top: rect.top },
          { width: window.innerWidth, height: window.innerHeight },
        ),
      );
    };
    measure();
    window.addEventListener("resize", measure);
    window.addEventListener("scroll", measure, true);
    return () => {
      window.removeEventListener("resize", measure);
      window.removeEventListener("scroll", measure, true);
    };
  }, [open]);

  const { selections, includeAll } = props;
  const wanted = search.trim().toLowerCase();
  const rows = byLabel(props.projects.filter((project) => !project.hidden)).filter(
    (project) => wanted === "" || searchable(project).includes(wanted),
  );

  const renderFolder = (project: Project, path: string, depth: number) => {
    const key = treeKey(project.id, path);
    if (loading.has(key)) return <div className="context-tree-note">Loading project files…</div>;
    const failure = errors.get(key);
    if (failure !== undefined) {
      return (
        <button type="button" className="context-tree-retry" onClick={() => load(project.id, path)}>
          {failure} · Retry
        </button>
      );
    }
    const listed = entries.get(key);
    if (!listed) return null;
    if (listed.length === 0) return <div className="context-tree-note">No includable files.</div>;
    const label = projectLabel(project);
    return (
      <ul className="context-tree">
        {listed.map((entry) => {
          const state = tickState(selections, project.id, entry.path);
          const open = expanded.has(treeKey(project.id, entry.path));
          const note = entryNote(entry);
          return (
            <li key={entry.path}>
              <div
                className={`context-entry${entry.aiExcluded ? " excluded" : ""}`}
                style={{ paddingLeft: depth * 12 }}
              >
                {entry.directory ? (
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={`${open ? "Collapse" : "Expand"} ${entry.name}`}
                    aria-expanded={open}
                    onClick={() => toggle(project.id, entry.path)}
                  >
                    {open ? (
                      <ChevronDown size={13} aria-hidden />
                    ) : (
                      <ChevronRight size={13} aria-hidden />
                    )}
                  </button>
                ) : (
                  <span className="context-entry-spacer" />
                )}
                <input
                  type="checkbox"
                  aria-label={`Include ${label} ${entry.path}`}
                  checked={state.ticked}
                  disabled={state.includedBy !== undefined}
                  title={
                    state.includedBy !== undefined
                      ? `Already included by ${state.includedBy}`
                      : entry.aiExclusionReason
                  }
                  onChange={(event) =>
                    props.onChange(
                      false,
                      tickEntry(
                        selections,
                        {
                          projectId: project.id,
                          projectName: label,
                          path: entry.path,
                          directory: entry.directory,
                        },
                        event.target.checked,
                      ),
                    )
                  }
                />
                {entry.directory ? (
                  <Folder size={14} aria-hidden style={{ color: project.color || undefined }} />
                ) : (
                  <File size={14} aria-hidden />
                )}
                <span className="context-entry-name" title={entry.path}>
                  {entry.name}
                </span>
                {note && <span className="context-entry-note">{note}</span>}
              </div>
              {entry.directory && open && renderFolder(project, entry.path, depth + 1)}
            </li>
          );
        })}
      </ul>
    );
  };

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
              const key = treeKey(project.id, "");
              const shown = expanded.has(key);
              const inProject = selections.filter((item) => item.projectId === project.id).length;
              return (
                <div key={project.id} className="context-project">
                  <button
                    type="button"
                    className="context-project-row"
                    aria-expanded={shown}
                    disabled={!project.available}
                    title={project.path}
                    onClick={() => toggle(project.id, "")}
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
                  {shown && project.available && renderFolder(project, "", 1)}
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

export interface ContextChipsProps {
  includeAll: boolean;
  selections: GlobalSelection[];
  onChange: (includeAll: boolean, selections: GlobalSelection[]) => void;
}

/** The chips of the chosen global context in the composer's input box. */
export function ContextChips({ includeAll, selections, onChange }: ContextChipsProps) {
  if (!includeAll && selections.length === 0) return null;
  return (
    <div className="context-chips" role="region" aria-label="Included project context">
      {selections.length === 0 ? (
        <span className="context-chip">
          <Globe size={13} aria-hidden />
          <span>Relevant docs from all projects</span>
          <button
            type="button"
            className="icon-button"
            aria-label="Remove all project docs from context"
            onClick={() => onChange(false, [])}
          >
            <X size={12} aria-hidden />
          </button>
        </span>
      ) : (
        selections.map((item) => (
          <span
            key={`${item.projectId}:${item.path.toLowerCase()}`}
            className="context-chip"
            title={`${item.projectName} / ${item.path}`}
          >
            {item.directory ? <Folder size={13} aria-hidden /> : <File size={13} aria-hidden />}
            <span>
              {item.projectName} › {item.path}
            </span>
            <button
              type="button"
              className="icon-button"
              aria-label={`Remove ${item.projectName} ${item.path} from context`}
              onClick={() =>
                onChange(
                  includeAll,
                  selections.filter((other) => other !== item),
                )
              }
            >
              <X size={12} aria-hidden />
            </button>
          </span>
        ))
      )}
    </div>
  );
}
