// One source in the sidebar's source view: a fold toggle with the source's name, path, offline
// badge and project count, and its visible projects when unfolded.
import type { ReactNode } from "react";
import { ChevronDown, ChevronRight, FolderTree } from "lucide-react";
import type { Project, Source } from "../../api/records";
import { useStoredFlag } from "../../state/storage";

export interface SourceGroupProps {
  source: Source;
  projects: Project[];
  renderEntry: (project: Project) => ReactNode;
}

export function SourceGroup({ source, projects, renderEntry }: SourceGroupProps) {
  const [folded, setFolded] = useStoredFlag(`quillet.source-folded.${source.id}`, false);
  const title = `${source.name}\n${source.path}${source.available ? "" : "\nSource offline"}`;
  const count = `${projects.length} ${projects.length === 1 ? "project" : "projects"}`;
  return (
    <div className="source-group">
      <button
        type="button"
        className="source-toggle"
        title={title}
        aria-expanded={!folded}
        onClick={() => setFolded((v) => !v)}
      >
        {folded ? <ChevronRight size={13} aria-hidden /> : <ChevronDown size={13} aria-hidden />}
        <FolderTree size={13} aria-hidden className="source-icon" />
        <span className="source-text">
          <span className="source-name">{source.name}</span>
          <span className="source-path">{source.path}</span>
        </span>
        {!source.available && (
          <span className="badge offline" title="Source offline">
            Offline
          </span>
        )}
        <span className="count" aria-label={count}>
          {projects.length}
        </span>
      </button>
      {!folded && (
        <div className="source-projects">
          {projects.length === 0 ? (
            <p className="sidebar-hint">No visible projects.</p>
          ) : (
            projects.map(renderEntry)
          )}
        </div>
      )}
    </div>
  );
}
