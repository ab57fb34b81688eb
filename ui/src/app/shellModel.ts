// The shell's own rules: what fills the main area and what the top bar calls it, which
// integrations show as workspaces, and how a changed project replaces its entry in the snapshot.
// The vocabulary it shares with the screens lives in state/shellVocabulary.ts.
import type {
  Integration,
  IntegrationProviderDescriptor,
  LibrarySnapshot,
  Project,
} from "../api/records";
import { projectLabel } from "../state/projectNames";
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

/** The name of the shown place in the top bar: the project's label, the workspace's name, or the screen's. */
export function placeName(
  screen: MainScreen,
  project: Project | undefined,
  integration: Integration | undefined,
): string {
  if (screen === "project" && project) return projectLabel(project);
  if (screen === "integration" && integration) return integration.name;
  switch (screen) {
    case "settings":
      return "Settings";
    case "search":
      return "Search";
    case "assistant":
      return "Assistant";
    default:
      return "Projects";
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

// The JSON text of each part of a snapshot compared so far, so the parts on screen are written out
// only once.
const partTexts = new WeakMap<object, string>();

function partText(part: object): string {
  let text = partTexts.get(part);
  if (text === undefined) {
    text = JSON.stringify(part);
    partTexts.set(part, text);
  }
  return text;
}

function keepPart<T extends object>(held: T, next: T): T {
  return held === next || partText(held) === partText(next) ? held : next;
}

/**
 * The held project objects that a reload left as they were, the reloaded ones otherwise. A list
 * made wholly of one side's objects is that side's own list, so the next reload that brings the
 * same list again is decided at once.
 */
function keepProjects(held: Project[], next: Project[]): Project[] {
  if (held === next) return held;
  const byId = new Map(held.map((project) => [project.id, project]));
  const kept = next.map((project) => {
    const before = byId.get(project.id);
    return before === undefined ? project : keepPart(before, project);
  });
  if (kept.length === held.length && kept.every((project, at) => project === held[at])) return held;
  return kept.every((project, at) => project === next[at]) ? next : kept;
}

/**
 * The snapshot to hold after a reload: `current` itself when `next` says the same (so nothing
 * redraws for a refresh that found no change); otherwise `next` with every part, and every
 * project, that did not change taken from `current`, so that only what changed is drawn again
 * (a finished index pass changes the index status alone).
 */
export function keepUnlessChanged(
  current: LibrarySnapshot,
  next: LibrarySnapshot,
): LibrarySnapshot {
  if (current === next) return current;
  const kept: LibrarySnapshot = {
    ...next,
    sources: keepPart(current.sources, next.sources),
    projects: keepProjects(current.projects, next.projects),
    templates: keepPart(current.templates, next.templates),
    settings: keepPart(current.settings, next.settings),
    indexStatus: keepPart(current.indexStatus, next.indexStatus),
  };
  const unchanged = (Object.keys(kept) as (keyof LibrarySnapshot)[]).every(
    (key) => kept[key] === current[key],
  );
  return unchanged ? current : kept;
}
