// One project in any list of the sidebar: its folder icon in the project colour, its label and an
// offline dot; a click opens it, the context-menu event opens the project menu.
import { Folder } from "lucide-react";
import type { Project } from "../../api/records";
import { useProjectUi } from "../projects/ProjectUi";
import { projectLabel } from "./libraryModel";

export interface ProjectEntryProps {
  project: Project;
  active: boolean;
  onOpen: (project: Project) => void;
}

export function ProjectEntry({ project, active, onOpen }: ProjectEntryProps) {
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
      <span className="entry-label" title={label}>
        {label}
      </span>
      {!project.available && <span className="offline-dot" title="Offline" />}
    </button>
  );
}
