// The project trees of the global context picker: folders load on expansion (never twice at once)
// and list only includable entries, each with a tick that adds it to the selection list.
import { ChevronDown, ChevronRight, File, Folder } from "lucide-react";
import { useCallback, useRef, useState } from "react";
import type { DirectoryEntry, Project } from "../../../api/records";
import { errorText } from "../../../api/commands";
import { projectLabel } from "../../../state/projectNames";
import {
  entryNote,
  isIncludable,
  tickEntry,
  tickState,
  type GlobalSelection,
} from "./globalContext";

const treeKey = (projectId: string, path: string) => `${projectId}:${path}`;

/** The loaded folders of every project tree, and which of them are expanded. */
export interface ContextTreeState {
  isExpanded: (projectId: string, path: string) => boolean;
  /** Lists a folder unless it is loaded or loading; a failed listing can be asked again. */
  load: (projectId: string, path: string) => void;
  /** Expands or collapses a folder, loading it when it is not loaded yet. */
  toggle: (projectId: string, path: string) => void;
  loading: ReadonlySet<string>;
  errors: ReadonlyMap<string, string>;
  entries: ReadonlyMap<string, DirectoryEntry[]>;
}

export function useContextTree(
  listDirectory: (projectId: string, path: string) => Promise<DirectoryEntry[]>,
): ContextTreeState {
  const [expanded, setExpanded] = useState<ReadonlySet<string>>(new Set());
  const [entries, setEntries] = useState<ReadonlyMap<string, DirectoryEntry[]>>(new Map());
  const [loading, setLoading] = useState<ReadonlySet<string>>(new Set());
  const [errors, setErrors] = useState<ReadonlyMap<string, string>>(new Map());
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

  const isExpanded = (projectId: string, path: string) => expanded.has(treeKey(projectId, path));
  return { isExpanded, load, toggle, loading, errors, entries };
}

export interface ContextFolderProps {
  tree: ContextTreeState;
  project: Project;
  path: string;
  depth: number;
  selections: GlobalSelection[];
  onChange: (includeAll: boolean, selections: GlobalSelection[]) => void;
}

/** A loaded folder's includable entries; an expanded subfolder shows its own below its row. */
export function ContextFolder(props: ContextFolderProps) {
  const { tree, project, path, depth, selections } = props;
  const key = treeKey(project.id, path);
  if (tree.loading.has(key)) return <div className="context-tree-note">Loading project files…</div>;
  const failure = tree.errors.get(key);
  if (failure !== undefined) {
    return (
      <button
        type="button"
        className="context-tree-retry"
        onClick={() => tree.load(project.id, path)}
      >
        {failure} · Retry
      </button>
    );
  }
  const listed = tree.entries.get(key);
  if (!listed) return null;
  if (listed.length === 0) return <div className="context-tree-note">No includable files.</div>;
  const label = projectLabel(project);
  return (
    <ul className="context-tree">
      {listed.map((entry) => {
        const state = tickState(selections, project.id, entry.path);
        const open = tree.isExpanded(project.id, entry.path);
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
                  onClick={() => tree.toggle(project.id, entry.path)}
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
            {entry.directory && open && (
              <ContextFolder {...props} path={entry.path} depth={depth + 1} />
            )}
          </li>
        );
      })}
    </ul>
  );
}
