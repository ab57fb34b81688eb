// The pure rules of the library sidebar and the dashboard: the visible, pinned and recent lists,
// how many shortcuts fit and the dashboard's rows.
import type { Project, Source } from "../../api/records";
import { byLabel, compareNames, matchesFilter, projectLabel } from "../../state/projectNames";

/** Sources whose `connected` is not false. */
export function connectedSources(sources: Source[]): Source[] {
  return sources.filter((source) => source.connected !== false);
}

/** Projects that are not hidden and match the filter, in label order. */
export function visibleProjects(projects: Project[], filter: string): Project[] {
  return byLabel(projects.filter((project) => !project.hidden && matchesFilter(project, filter)));
}

/** The pinned projects among the visible ones, same order. */
export function pinnedList(visible: Project[]): Project[] {
  return visible.filter((project) => project.pinned);
}

export const RECENT_LIMIT = 5;

/** The visible projects opened at least once, newest first, at most five. */
export function recentList(visible: Project[]): Project[] {
  return visible
    .filter((project) => project.lastOpened !== 0)
    .sort((a, b) => b.lastOpened - a.lastOpened)
    .slice(0, RECENT_LIMIT);
}

/** How many shortcuts fit in a sidebar body of this height; 3 before the first measurement. */
export function shortcutCapacity(height: number | undefined): number {
  if (height === undefined) return 3;
  if (height >= 700) return 4;
  if (height >= 520) return 3;
  if (height >= 390) return 2;
  return 1;
}

/** The first `capacity` entries; a selected project beyond them takes the last shown place. */
export function shownShortcuts(
  list: Project[],
  capacity: number,
  selectedId: string | null,
): Project[] {
  const shown = list.slice(0, capacity);
  const selected = list.find((project) => project.id === selectedId);
  if (selected && !shown.includes(selected) && shown.length > 0) {
    shown[shown.length - 1] = selected;
  }
  return shown;
}

export type SortChoice = "recent" | "name" | "modified";

export interface DashboardFilters {
  filter: string;
  sourceId: string;
  includeHidden: boolean;
  sort: SortChoice;
}

/** The rows of the dashboard's project table under its filters and sort choice. */
export function dashboardRows(projects: Project[], filters: DashboardFilters): Project[] {
  const rows = projects.filter(
    (project) =>
      (filters.includeHidden || !project.hidden) &&
      (filters.sourceId === "" || project.sourceId === filters.sourceId) &&
      matchesFilter(project, filters.filter),
  );
  const label = (a: Project, b: Project) => compareNames(projectLabel(a), projectLabel(b));
  switch (filters.sort) {
    case "name":
      return rows.sort(label);
    case "modified":
      return rows.sort((a, b) => b.modifiedAt - a.modifiedAt);
    case "recent":
      return rows.sort((a, b) => b.lastOpened - a.lastOpened || label(a, b));
  }
}
