// The shell's vocabulary: its views, the empty library snapshot shown until the first answer of
// `bootstrap`, the window events through which it reaches screens that own a control, and the
// pure rules for choosing what fills the main area.
import type {
  Integration,
  IntegrationProviderDescriptor,
  LibrarySnapshot,
  Project,
} from "../api/records";

export type View = "dashboard" | "project" | "search" | "assistant" | "settings" | "integration";

/** What the main area shows; "loading" until the first `bootstrap` has finished. */
export type MainScreen = "loading" | View;

/** Request to the project view to open a file or folder; every request has a new token. */
export interface OpenFileRequest {
  path: string;
  directory: boolean;
  token: number;
}

export const OFFLINE_PROJECT_MESSAGE =
  "This project is offline. Reconnect its drive and refresh your sources.";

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

/** The integrations shown as workspaces: enabled, with a provider offering "workspace". */
export function workspaceIntegrations(
  integrations: Integration[],
  catalog: IntegrationProviderDescriptor[],
): Integration[] {
  return integrations.filter(
    (integration) =>
      integration.enabled &&
      catalog.some(
        (provider) =>
          provider.id === integration.providerId && provider.capabilities.includes("workspace"),
      ),
  );
}

/** Chooses the screen of the main area; a project or integration that is gone shows the dashboard. */
export function chooseMainScreen(state: {
  loading: boolean;
  view: View;
  selectedProject: Project | undefined;
  selectedIntegration: Integration | undefined;
}): MainScreen {
  if (state.loading) return "loading";
  switch (state.view) {
    case "settings":
    case "assistant":
    case "search":
      return state.view;
    case "integration":
      return state.selectedIntegration ? "integration" : "dashboard";
    case "project":
      return state.selectedProject ? "project" : "dashboard";
    case "dashboard":
      return "dashboard";
  }
}

/** Replaces the project with the same id, or appends it when the snapshot has none. */
export function replaceProject(snapshot: LibrarySnapshot, project: Project): LibrarySnapshot {
  const known = snapshot.projects.some((entry) => entry.id === project.id);
  return {
    ...snapshot,
    projects: known
      ? snapshot.projects.map((entry) => (entry.id === project.id ? project : entry))
      : [...snapshot.projects, project],
  };
}

/** The label of a project: its alias without surrounding blanks, else its folder name. */
export function projectLabel(project: Project): string {
  const alias = project.alias.trim();
  return alias !== "" ? alias : project.name;
}
