// The rules of the integration workspace view that do not depend on the page: how a project of
// the external app is matched to a library project, which groups and projects a filter keeps,
// the toolbar's counts and check time, and where a group's folded state is stored.
import type {
  IntegrationGroup,
  IntegrationProject,
  IntegrationWorkspace,
  Project,
} from "../../api/records";

/** A path as the match compares it: backslashes as "/", no trailing "/", lower case. */
export function normalisePath(path: string): string {
  return path.replaceAll("\\", "/").replace(/\/+$/, "").toLowerCase();
}

/** The library's projects by their normalised path; the first project of a path wins. */
export function indexLibrary(projects: readonly Project[]): Map<string, Project> {
  const index = new Map<string, Project>();
  for (const project of projects) {
    const key = normalisePath(project.path);
    if (!index.has(key)) index.set(key, project);
  }
  return index;
}

/** The library project whose folder is this integration project's folder, if any. */
export function matchingProject(
  library: ReadonlyMap<string, Project>,
  project: IntegrationProject,
): Project | undefined {
  return library.get(normalisePath(project.path));
}

/** The filter as it is compared: trimmed and lower-cased; empty means no filter. */
export function filterKey(filter: string): string {
  return filter.trim().toLowerCase();
}

/**
 * The groups a filter shows. Without a filter every group, empty ones too. With one, a group
 * whose name holds the filter keeps all its projects; any other keeps the projects whose name
 * and path hold it; groups left without projects are dropped.
 */
export function filterGroups(
  groups: readonly IntegrationGroup[],
  filter: string,
): IntegrationGroup[] {
  const key = filterKey(filter);
  if (key === "") return [...groups];
  const shown: IntegrationGroup[] = [];
  for (const group of groups) {
    if (group.name.toLowerCase().includes(key)) {
      if (group.projects.length > 0) shown.push(group);
      continue;
    }
    const projects = group.projects.filter((project) =>
      `${project.name} ${project.path}`.toLowerCase().includes(key),
    );
    if (projects.length > 0) shown.push({ ...group, projects });
  }
  return shown;
}

export const AVAILABLE = "available";

/** The toolbar's figures: "N projects · M groups", then " · K unavailable" when there are any. */
export function workspaceSummary(workspace: IntegrationWorkspace, format: (n: number) => string) {
  const projects = workspace.groups.flatMap((group) => group.projects);
  const unavailable = projects.filter((project) => project.pathStatus !== AVAILABLE).length;
  const counts = `${format(projects.length)} projects · ${format(workspace.groups.length)} groups`;
  return unavailable > 0 ? `${counts} · ${format(unavailable)} unavailable` : counts;
}

/** The check time as hours and minutes of the local clock, two digits each. */
export function checkedTime(checkedAt: number): string {
  const time = new Date(checkedAt);
  const two = (value: number) => String(value).padStart(2, "0");
  return `${two(time.getHours())}:${two(time.getMinutes())}`;
}

/** The local-storage key of a group's folded flag. */
export function foldKey(integrationId: string, groupId: string): string {
  return `quillet.integration.${integrationId}.group.${groupId}.folded`;
}

export const PREVIOUS_SNAPSHOT_NOTE =
  " Showing the previous snapshot; refresh successfully before opening projects.";
