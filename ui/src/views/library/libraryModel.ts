// The pure rules of the library sidebar and the dashboard: labels, the word filter, the visible,
// pinned and recent lists, how many shortcuts fit, relative times and the dashboard's rows.
import type { Project, Source } from "../../api/records";

/** The label of a project: its alias without surrounding blanks, else its folder name. */
export function projectLabel(project: Project): string {
  const alias = project.alias.trim();
  return alias !== "" ? alias : project.name;
}

/**
 * The user's language for ordering names. The C and POSIX locales (the usual ones of containers
 * and minimal installs) order by code point, which puts every capital before every small letter;
 * they order like English instead.
 */
export function collationLocale(resolved: string): string {
  return /^(c|posix)$|-posix\b/i.test(resolved) ? "en" : resolved;
}

const COLLATOR = new Intl.Collator(collationLocale(new Intl.Collator().resolvedOptions().locale), {
  sensitivity: "base",
  numeric: true,
});

/** Compares two names the way every list of the library orders them: letters before case, 2 before 10. */
export function compareNames(a: string, b: string): number {
  return COLLATOR.compare(a, b);
}

/** Orders projects by label; returns a new list. */
export function byLabel(projects: Project[]): Project[] {
  return [...projects].sort((a, b) => compareNames(projectLabel(a), projectLabel(b)));
}

/** True when every word of the filter occurs in the project's alias, name, client, path or tags. */
export function matchesFilter(project: Project, filter: string): boolean {
  const words = filter.toLowerCase().trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return true;
  const text = [project.alias, project.name, project.client, project.path, ...project.tags]
    .join(" ")
    .toLowerCase();
  return words.every((word) => text.includes(word));
}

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

/** The relative time of a `lastOpened` value in milliseconds; 0 is "Not opened". */
export function relativeTime(value: number, now = Date.now()): string {
  if (value === 0) return "Not opened";
  const seconds = Math.max(0, Math.floor((now - value) / 1000));
  if (seconds < 60) return "Just now";
  if (seconds < 3600) return `${Math.floor(seconds / 60)}m ago`;
  if (seconds < 86400) return `${Math.floor(seconds / 3600)}h ago`;
  if (seconds < 604800) return `${Math.floor(seconds / 86400)}d ago`;
  return new Date(value).toLocaleDateString();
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
