// What the shell and its screens both speak: the views, the empty library snapshot shown until
// the first answer of `bootstrap`, and the window events through which the shell reaches screens
// that own a control. Screens read these here because they never import the shell itself.
import type { LibrarySnapshot } from "../api/records";

export type View = "dashboard" | "project" | "search" | "assistant" | "settings" | "integration";

/** Asks the library sidebar to focus its project filter. */
export const FOCUS_PROJECT_FILTER_EVENT = "quillet:focus-project-filter";
/** Asks the project dialogs to open the new-project dialog. */
export const NEW_PROJECT_EVENT = "quillet:new-project";

export const EMPTY_SNAPSHOT: LibrarySnapshot = {
  sources: [],
  projects: [],
  templates: [],
  settings: {
    tools: [],
    aiBaseUrl: "http://127.0.0.1:1234/v1",
    aiModel: "",
    aiHasKey: false,
    scanIntervalSeconds: 60,
  },
  indexStatus: { running: false, files: 0, projects: 0, lastIndexed: 0, message: "" },
};
