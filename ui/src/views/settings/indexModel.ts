// The rules of the search and indexing section: status labels, filtering and sorting of the
// per-project statistics, the sort a header click chooses, and the cleaning of exclusion rules
// before they are saved.
import type { ExclusionProfile, IndexSettings, ProjectIndexStats } from "../../api/records";

export type StatKey = Exclude<keyof ProjectIndexStats, "projectId" | "message">;

export interface StatColumn {
  key: StatKey;
  label: string;
  numeric: boolean;
  help?: string;
}

export const STAT_COLUMNS: readonly StatColumn[] = [
  { key: "projectName", label: "Project", numeric: false },
  { key: "status", label: "Status", numeric: false },
  { key: "files", label: "Files", numeric: true },
  { key: "folders", label: "Folders", numeric: true, help: "Includes the project root" },
  { key: "contentFiles", label: "With content", numeric: true },
  {
    key: "excludedEntries",
    label: "Excluded",
    numeric: true,
    help: "Encountered excluded entries; pruned descendants and .gitignore omissions are not counted",
  },
  {
    key: "skippedFiles",
    label: "Names only",
    numeric: true,
    help: "Files searchable by name with no indexed text",
  },
  {
    key: "truncatedFiles",
    label: "Truncated",
    numeric: true,
    help: "Text files indexed only up to the content limit",
  },
  { key: "lastIndexed", label: "Updated", numeric: false },
  { key: "durationMs", label: "Duration", numeric: true },
];

const STATUS_LABELS: Record<string, string> = {
  neverIndexed: "Not indexed",
  indexed: "Indexed",
  running: "Indexing…",
  error: "Error",
  cleared: "Cleared",
  unavailable: "Unavailable",
  stale: "Out of date",
};

export function statusLabel(status: string): string {
  return STATUS_LABELS[status] ?? status;
}

export interface StatSort {
  key: StatKey;
  descending: boolean;
}

export const INITIAL_SORT: StatSort = { key: "projectName", descending: false };

/** A click on a header: the same key toggles; a new key starts ascending only for text keys. */
export function nextSort(current: StatSort, key: StatKey): StatSort {
  if (current.key === key) return { key, descending: !current.descending };
  return { key, descending: key !== "projectName" && key !== "status" };
}

const nameCollator = new Intl.Collator(undefined, { numeric: true, sensitivity: "base" });
const textCollator = new Intl.Collator();

function primary(key: StatKey, a: ProjectIndexStats, b: ProjectIndexStats): number {
  if (key === "projectName") return nameCollator.compare(a.projectName, b.projectName);
  if (key === "status") return textCollator.compare(statusLabel(a.status), statusLabel(b.status));
  return a[key] - b[key];
}

export interface StatFilter {
  text: string;
  status: string;
}

/** The rows that pass the filters, sorted; ties always by name, then id, ascending. */
export function visibleRows(
  rows: readonly ProjectIndexStats[],
  filter: StatFilter,
  sort: StatSort,
): ProjectIndexStats[] {
  const needle = filter.text.trim().toLocaleLowerCase();
  const kept = rows.filter(
    (row) =>
      row.projectName.toLocaleLowerCase().includes(needle) &&
      (filter.status === "" || row.status === filter.status),
  );
  const direction = sort.descending ? -1 : 1;
  return kept.sort(
    (a, b) =>
      direction * primary(sort.key, a, b) ||
      nameCollator.compare(a.projectName, b.projectName) ||
      textCollator.compare(a.projectId, b.projectId),
  );
}

/** The statuses offered by the status filter: those present plus the chosen one, by label. */
export function statusOptions(rows: readonly ProjectIndexStats[], chosen: string): string[] {
  const statuses = new Set<string>(rows.map((row) => row.status));
  if (chosen !== "") statuses.add(chosen);
  return Array.from(statuses).sort((a, b) => textCollator.compare(statusLabel(a), statusLabel(b)));
}

/** The rules a list holds as typed: non-empty entries of both pattern lists. */
export function ruleCount(lists: { folderPatterns: string[]; filePatterns: string[] }): number {
  return [...lists.folderPatterns, ...lists.filePatterns].filter((entry) => entry !== "").length;
}

function cleanPatterns(patterns: string[]): string[] {
  return Array.from(new Set(patterns.map((entry) => entry.trim()).filter((entry) => entry !== "")));
}

/** The rules as saved: trimmed, non-empty, first of repeats; trimmed list names. */
export function cleanIndexing(indexing: IndexSettings): IndexSettings {
  return {
    ...indexing,
    folderPatterns: cleanPatterns(indexing.folderPatterns),
    filePatterns: cleanPatterns(indexing.filePatterns),
    profiles: indexing.profiles.map((profile) => ({
      ...profile,
      name: profile.name.trim(),
      folderPatterns: cleanPatterns(profile.folderPatterns),
      filePatterns: cleanPatterns(profile.filePatterns),
    })),
  };
}

export function newCustomList(id: string): ExclusionProfile {
  return {
    id: `custom-${id}`,
    name: "Custom exclusions",
    description: "Your own reusable exclusion list",
    enabled: true,
    folderPatterns: [],
    filePatterns: [],
  };
}

/** Splits a pattern field's text into its list, keeping blank and untrimmed lines. */
export function patternLines(text: string): string[] {
  return text === "" ? [] : text.split("\n");
}
