// What the shell offers the screens below it: navigation that passes the before-navigate check,
// the error banner, the toast, and the replacement of a project or of the whole snapshot.
import { createContext, useContext } from "react";
import type { LibrarySnapshot, Project } from "../api/records";

export interface ShellActions {
  goTo: (view: "dashboard" | "search" | "assistant" | "settings") => Promise<void>;
  openProject: (project: Project, path?: string, directory?: boolean) => Promise<void>;
  openIntegration: (id: string) => Promise<void>;
  replaceProject: (project: Project) => void;
  /** Takes a snapshot a library command returned in place of the current one. */
  takeSnapshot: (snapshot: LibrarySnapshot) => void;
  showError: (failure: unknown) => void;
  showToast: (text: string) => void;
}

const unavailable = () => Promise.resolve();

export const ShellContext = createContext<ShellActions>({
  goTo: unavailable,
  openProject: unavailable,
  openIntegration: unavailable,
  replaceProject: () => {},
  takeSnapshot: () => {},
  showError: () => {},
  showToast: () => {},
});

/** The shell's actions; outside the shell they do nothing. */
export function useShell(): ShellActions {
  return useContext(ShellContext);
}
