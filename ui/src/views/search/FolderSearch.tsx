// The sidebar's folder search: while the filter holds text, the projects and folders down to
// three levels below each project root that match it, as a tree that opens a folder or its menu.
import { useMemo, useState } from "react";
import { ChevronDown, ChevronRight, Folder } from "lucide-react";
import { call } from "../../api/commands";
import type { IndexStatus, Project, SearchHit } from "../../api/records";
import { useShell } from "../../state/ShellContext";
import { usePausedCommand } from "../../state/useCommand";
import { Spinner } from "../../components/Spinner";
import { useProjectUi } from "../projects/ProjectUi";
import { buildFolderTree, shownFolderHits, type FolderNode } from "./folderTree";

export const FOLDER_SEARCH_DELAY_MS = 180;
export const FOLDER_HIT_CAP = 300;
const NO_HITS: SearchHit[] = [];

export interface FolderSearchProps {
  query: string;
  projects: Project[];
  indexStatus: IndexStatus;
}

export function FolderSearch({ query, projects, indexStatus }: FolderSearchProps) {
  const [collapsed, setCollapsed] = useState<Set<string>>(new Set());
  // Only the answer for the newest filter text and index state counts.
  const key = JSON.stringify([query, indexStatus.lastIndexed, indexStatus.running]);
  const search = usePausedCommand(key, FOLDER_SEARCH_DELAY_MS, () =>
    call("search_folders", { query: query.trim() }),
  );
  const loading = search.loading;
  const hits = search.value ?? NO_HITS;
  const error = search.error;

  const shown = useMemo(() => shownFolderHits(hits, projects, query), [hits, projects, query]);
  const tree = useMemo(() => buildFolderTree(shown), [shown]);
  const colours = new Map(projects.map((project) => [project.id, project.color]));

  const toggle = (key: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  return (
    <div className="folder-search">
      <div className="folder-search-title">
        <strong>Projects &amp; folders</strong>
        {loading ? <Spinner size={12} /> : <span className="count">{shown.length}</span>}
      </div>
      <div className="folder-search-hint">
        Project root + 3 folder levels
        <span className="depth-legend" aria-label="Folder depth legend">
          {["Root", "L1", "L2", "L3"].map((badge) => (
            <span key={badge} className={`depth-badge depth-${badge}`}>
              {badge}
            </span>
          ))}
        </span>
      </div>
      <ul className="folder-tree" role="tree" aria-label="Matching projects and folders">
        {tree.map((node) => (
          <TreeNode
            key={node.key}
            node={node}
            findProject={(id) => projects.find((project) => project.id === id)}
            colour={colours.get(node.hit.projectId) ?? ""}
            collapsed={collapsed}
            onToggle={toggle}
          />
        ))}
      </ul>
      {!loading && shown.length === 0 && (
        <p className="sidebar-hint">No matching projects or folders.</p>
      )}
      {error !== "" && (
        <p className="sidebar-hint" role="alert">
          Folder search unavailable: {error}
        </p>
      )}
      {indexStatus.running && (
        <p className="sidebar-hint" role="status">
          Indexing… more folders may appear.
        </p>
      )}
      {hits.length >= FOLDER_HIT_CAP && (
        <p className="sidebar-hint">
          Showing the first 300 folder matches. Narrow your search to see more.
        </p>
      )}
      {indexStatus.lastIndexed === 0 && !indexStatus.running && (
        <p className="sidebar-hint">Index your projects to include subfolders.</p>
      )}
    </div>
  );
}

interface TreeNodeProps {
  node: FolderNode;
  findProject: (id: string) => Project | undefined;
  colour: string;
  collapsed: Set<string>;
  onToggle: (key: string) => void;
}

function TreeNode({ node, findProject, colour, collapsed, onToggle }: TreeNodeProps) {
  const shell = useShell();
  const projectUi = useProjectUi();
  const { hit } = node;
  const expanded = !collapsed.has(node.key);
  const title = `${hit.projectName}${hit.path !== "" ? ` / ${hit.path}` : ""}${
    node.matched ? " · match" : " · parent folder"
  }`;
  const open = () => {
    const target = findProject(hit.projectId);
    if (!target) return;
    if (hit.path === "") void shell.openProject(target);
    else void shell.openProject(target, hit.path, hit.directory);
  };
  const menu = (event: Parameters<typeof projectUi.openMenu>[1]) => {
    const target = findProject(hit.projectId);
    if (target) projectUi.openMenu(target, event, false, hit.path === "" ? undefined : hit.path);
  };

  return (
    <li role="treeitem" aria-expanded={node.children.length > 0 ? expanded : undefined}>
      <div className="folder-row" onContextMenu={menu}>
        {node.children.length > 0 ? (
          <button
            type="button"
            className="icon-button fold"
            aria-label={`${expanded ? "Collapse" : "Expand"} ${node.name}`}
            onClick={() => onToggle(node.key)}
          >
            {expanded ? (
              <ChevronDown size={12} aria-hidden />
            ) : (
              <ChevronRight size={12} aria-hidden />
            )}
          </button>
        ) : (
          <span className="fold-space" />
        )}
        <button
          type="button"
          className="folder-open"
          title={title}
          onClick={open}
          onKeyDown={(event) => {
            if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) menu(event);
          }}
        >
          <Folder size={13} aria-hidden style={{ color: colour }} />
          <span className="entry-label">{node.name}</span>
          {node.matched &&
            (hit.depth === 0 ? (
              <span className="depth-badge depth-Root" aria-label="Project root">
                Root
              </span>
            ) : (
              <span className={`depth-badge depth-L${hit.depth}`} aria-label={`Depth ${hit.depth}`}>
                L{hit.depth}
              </span>
            ))}
        </button>
      </div>
      {expanded && node.children.length > 0 && (
        <ul role="group">
          {node.children.map((child) => (
            <TreeNode
              key={child.key}
              node={child}
              findProject={findProject}
              colour={colour}
              collapsed={collapsed}
              onToggle={onToggle}
            />
          ))}
        </ul>
      )}
    </li>
  );
}
