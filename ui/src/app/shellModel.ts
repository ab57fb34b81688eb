// The shell's own rules: what fills the main area, which integrations show as workspaces, and
// how a changed project replaces its entry in the snapshot. The vocabulary it shares with the
// screens lives in state/shellVocabulary.ts.
import type {
  Integration,
  IntegrationProviderDescriptor,
  LibrarySnapshot,
  Project,
} from "../api/records";
import type { View } from "../state/shellVocabulary";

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

// The JSON text of each snapshot compared so far, so the one on screen is written out only once.
const snapshotTexts = new WeakMap<LibrarySnapshot, string>();

function snapshotText(snapshot: LibrarySnapshot): string {
  let text = snapshotTexts.get(snapshot);
  if (text === undefined) {
    text = JSON.stringify(snapshot);
    snapshotTexts.set(snapshot, text);
  }
  return text;
}

/**
 * The snapshot to hold after a reload: `current` itself when `next` says the same (so nothing
 * redraws for a refresh that found no change), otherwise `next`.
 */
export function keepUnlessChanged(
  current: LibrarySnapshot,
  next: LibrarySnapshot,
): LibrarySnapshot {
  return current === next || snapshotText(current) === snapshotText(next) ? current : next;
}
