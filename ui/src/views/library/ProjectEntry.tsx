// One project in any list of the sidebar: its folder icon in the project colour, its label and an
// offline dot; a click opens it, the context-menu event opens the project menu.
import { memo } from "react";
import { Folder } from "lucide-react";
import type { Project } from "../../api/records";
import { useProjectUi } from "../projects/ProjectUi";
import { projectLabel } from "../../state/projectNames";

export interface ProjectEntryProps {
  project: Project;
  active: boolean;
  onOpen: (project: Project) => void;
}

// Drawn again only when its own props change: a library of a thousand projects would otherwise
// redraw every entry whenever anything in the snapshot changes.
export const ProjectEntry = memo(function ProjectEntry({
  project,
  active,
  onOpen,
}: ProjectEntryProps) {
  const projectUi = useProjectUi();
  const label = projectLabel(project);
  return (
    <button
      type="button"
      className={`project-entry${active ? " active" : ""}`}
      title={project.path}
      data-project-id={project.id}
      aria-current={active ? "true" : undefined}
      onClick={() => onOpen(project)}
      onContextMenu={(event) => projectUi.openMenu(project, event)}
      onKeyDown={(event) => {
        if (event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey)) {
          projectUi.openMenu(project, event);
        }
      }}
    >
      <Folder size={14} aria-hidden style={{ color: project.color }} />
      <span className="entry-label">{label}</span>
      {!project.available && <span className="offline-dot" title="Offline" />}
    </button>
  );
});
