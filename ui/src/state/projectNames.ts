// How every screen names, orders and finds projects: the label, the order of names, the word
// filter and the relative time of the last opening.
import type { Project } from "../api/records";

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
