// Holds the project context menu and the three project dialogs for the whole shell: any screen
// asks through `useProjectUi` to open the menu at an event or the new-project dialog, and the
// results go back to the shell's snapshot, toast and error banner.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
  type MouseEvent as ReactMouseEvent,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
} from "react";
import type { LibrarySnapshot, Project } from "../../api/records";
import { useShell } from "../../state/ShellContext";
import { NEW_PROJECT_EVENT } from "../../state/shellVocabulary";
import { NewProjectDialog } from "./NewProjectDialog";
import { DetailsDialog, RenameDialog } from "./ProjectDialogs";
import { ProjectMenu, type MenuAnchor } from "./ProjectMenu";

type TriggerEvent = ReactMouseEvent<HTMLElement> | ReactKeyboardEvent<HTMLElement>;

export interface ProjectUi {
  /** Opens the menu for a project (or one of its folders) at the event or below its button. */
  openMenu: (
    project: Project,
    event: TriggerEvent,
    fromButton?: boolean,
    folderPath?: string,
  ) => void;
  /** The project whose menu is open, if any. */
  menuProjectId: string | null;
  openNewProject: () => void;
}

const ProjectUiContext = createContext<ProjectUi>({
  openMenu: () => {},
  menuProjectId: null,
  openNewProject: () => {},
});

export function useProjectUi(): ProjectUi {
  return useContext(ProjectUiContext);
}

export interface ProjectUiProviderProps {
  snapshot: LibrarySnapshot;
  /** Reloads the library after a project was created; a failure is ignored. */
  reload: () => Promise<void>;
  children: ReactNode;
}

/** The position of the menu: below the trigger for buttons and keyboard events, else the pointer. */
function anchorOf(
  event: TriggerEvent,
  fromButton: boolean,
  projectId: string,
  folderPath?: string,
): MenuAnchor {
  const element = event.currentTarget;
  const trigger =
    element instanceof HTMLButtonElement
      ? element
      : (element.querySelector<HTMLElement>(".folder-open") ?? element);
  const pointer = "clientX" in event ? { x: event.clientX, y: event.clientY } : { x: 0, y: 0 };
  if (fromButton || (pointer.x === 0 && pointer.y === 0)) {
    const box = trigger.getBoundingClientRect();
    return { projectId, folderPath, x: box.left, y: box.bottom + 4, trigger };
  }
  return { projectId, folderPath, ...pointer, trigger };
}

export function ProjectUiProvider({ snapshot, reload, children }: ProjectUiProviderProps) {
  const shell = useShell();
  const [anchor, setAnchor] = useState<MenuAnchor | null>(null);
  const [renaming, setRenaming] = useState<Project | null>(null);
  const [detailing, setDetailing] = useState<Project | null>(null);
  const [creating, setCreating] = useState(false);

  const openMenu = useCallback<ProjectUi["openMenu"]>(
    (project, event, fromButton = false, folderPath) => {
      event.preventDefault();
      event.stopPropagation();
      setAnchor(anchorOf(event, fromButton, project.id, folderPath));
    },
    [],
  );
  const openNewProject = useCallback(() => setCreating(true), []);
  const closeMenu = useCallback(() => setAnchor(null), []);

  useEffect(() => {
    window.addEventListener(NEW_PROJECT_EVENT, openNewProject);
    return () => window.removeEventListener(NEW_PROJECT_EVENT, openNewProject);
  }, [openNewProject]);

  const value = useMemo(
    () => ({ openMenu, openNewProject, menuProjectId: anchor?.projectId ?? null }),
    [openMenu, openNewProject, anchor],
  );
  const menuProject = snapshot.projects.find((project) => project.id === anchor?.projectId);
  const saved = (project: Project, toast: string) => {
    shell.replaceProject(project);
    setRenaming(null);
    setDetailing(null);
    shell.showToast(toast);
  };

  return (
    <ProjectUiContext.Provider value={value}>
      {children}
      {anchor && menuProject && (
        <ProjectMenu
          key={`${anchor.projectId}:${anchor.folderPath ?? ""}:${anchor.x}:${anchor.y}`}
          anchor={anchor}
          project={menuProject}
          settings={snapshot.settings}
          onClose={closeMenu}
          onOpenFolder={(project, path) => void shell.openProject(project, path, true)}
          onRename={setRenaming}
          onDetails={setDetailing}
          onUpdated={shell.replaceProject}
          onToast={shell.showToast}
          onError={shell.showError}
        />
      )}
      {renaming && (
        <RenameDialog project={renaming} onClose={() => setRenaming(null)} onSaved={saved} />
      )}
      {detailing && (
        <DetailsDialog project={detailing} onClose={() => setDetailing(null)} onSaved={saved} />
      )}
      {creating && (
        <NewProjectDialog
          snapshot={snapshot}
          onClose={() => setCreating(false)}
          onOpenSettings={() => void shell.goTo("settings")}
          onCreated={(project) => {
            shell.replaceProject(project);
            setCreating(false);
            void reload()
              .catch(() => {
                // The created project is already in the snapshot; the next refresh catches up.
              })
              .then(() => shell.openProject(project))
              .then(() => shell.showToast("Project created"));
          }}
        />
      )}
    </ProjectUiContext.Provider>
  );
}
