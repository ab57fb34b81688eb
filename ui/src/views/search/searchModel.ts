// The search screen's wording rules: placeholders and help per mode, the summary line and the
// index age.
import type { SearchMode } from "../../api/records";
import { relativeTime } from "../../state/projectNames";

export const SEARCH_DELAY_MS = 220;
export const SEARCH_HIT_CAP = 150;

export const PLACEHOLDERS: Record<SearchMode, string> = {
  filename: "Search file and folder names…",
  folder: "Search folder names or paths…",
  content: "Search words inside text files…",
};

export function modeHelp(mode: SearchMode): string {
  return mode === "content"
    ? "Find words and word prefixes in supported text files. Archives and binary contents are not searched."
    : "Includes archives such as .zip, project roots and nested folders. Exclusion rules apply.";
}

/** The left side of the summary line. */
export function searchSummary(state: {
  searching: boolean;
  searched: boolean;
  hits: number;
  indexedFiles: number;
}): string {
  if (state.searching) return "Searching…";
  if (state.searched) {
    const count = `${state.hits} ${state.hits === 1 ? "result" : "results"}`;
    return state.hits >= SEARCH_HIT_CAP ? `${count} · refine your search for more` : count;
  }
  return `${state.indexedFiles.toLocaleString()} indexed files`;
}

/** The right side of the summary line: the index's age, or the call to build it. */
export function indexAge(lastIndexed: number, now = Date.now()): string {
  if (lastIndexed === 0) return "Build the index to search your files";
  return `Indexed ${relativeTime(lastIndexed, now).toLowerCase()}`;
}

/** The folder holding a file hit, one level up. */
export function parentFolder(path: string, depth: number): { path: string; depth: number } {
  const parts = path.split("/");
  parts.pop();
  return { path: parts.join("/"), depth: Math.max(0, depth - 1) };
}
