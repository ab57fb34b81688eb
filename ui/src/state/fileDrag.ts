// The drag data of project entries: the explorer writes the project's id and the entries' paths
// under FILE_DRAG_TYPE, and both the explorer (to move or copy) and the Assistant's composer (to
// attach) read them back with one reader, each under its own rules below: how it words a drop
// from another project, which malformed data it takes for that, and whether an empty path counts.
import type { DirectoryEntry } from "../api/records";

/** The drag data type of project entries: JSON {projectId, paths}. */
export const FILE_DRAG_TYPE = "application/x-quillet-files";

export const DROP_NOT_PROJECT_FILES = "These items are not project files.";
export const DROP_NO_PATHS = "No valid project paths were dropped.";

/** Writes the drag data of a set of entries: the project's JSON and the paths as plain text. */
export function writeDragData(
  transfer: DataTransfer,
  projectId: string,
  entries: DirectoryEntry[],
): void {
  const paths = entries.map((entry) => entry.path);
  transfer.effectAllowed = "copyMove";
  transfer.setData(FILE_DRAG_TYPE, JSON.stringify({ projectId, paths }));
  transfer.setData("text/plain", paths.join("\n"));
}

/** How one reader answers drag data that is not a drop of its own project's entries. */
export interface DropRules {
  /** The refusal of entries of another project. */
  otherProject: string;
  /**
   * True: JSON that is no object holding both `projectId` and `paths` is no project files.
   * False: any JSON is read for those two members, so without them it fails as another
   * project's entries (no `projectId`) or as no valid paths.
   */
  objectWithBothKeys: boolean;
  /** Whether an empty text counts as a path (false: it makes the list invalid). */
  emptyPaths: boolean;
}

/**
 * How the explorer reads a drop: only data that names the shown project moves or copies, so any
 * JSON without that id (null, a list, an object without `projectId`) is another project's; the
 * paths must then be a non-empty list of non-empty texts.
 */
export const EXPLORER_DROP_RULES: DropRules = {
  otherProject:
    "Move or copy files within the current project. Open its Files section to choose a destination.",
  objectWithBothKeys: false,
  emptyPaths: false,
};

/**
 * How the composer reads a drop of explorer entries: data other than an object with `projectId`
 * and `paths` is no project files. An empty path is passed on like any other text: the back end
 * refuses it as no relative path, so it never stands for the project folder.
 */
export const COMPOSER_DROP_RULES: DropRules = {
  otherProject:
    "Include files from the current project. Open the other project’s Assistant to use its files.",
  objectWithBothKeys: true,
  emptyPaths: true,
};

/**
 * The distinct paths of a drop of entries of the project `projectId`, or the sentence that
 * refuses it, in this order: DROP_NOT_PROJECT_FILES for text that is no JSON (and, by `rules`,
 * JSON of another shape), `rules.otherProject` for a `projectId` other than `projectId`, and
 * DROP_NO_PATHS for `paths` that is not a non-empty list of texts (non-empty by `rules`).
 */
export function readDroppedPaths(
  text: string,
  projectId: string,
  rules: DropRules,
): { paths: string[] } | { error: string } {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { error: DROP_NOT_PROJECT_FILES };
  }
  const record: Record<string, unknown> =
    typeof value === "object" && value !== null && !Array.isArray(value)
      ? (value as Record<string, unknown>)
      : {};
  if (rules.objectWithBothKeys && !("projectId" in record && "paths" in record)) {
    return { error: DROP_NOT_PROJECT_FILES };
  }
  if (record.projectId !== projectId) return { error: rules.otherProject };
  const paths = record.paths;
  if (
    !Array.isArray(paths) ||
    paths.length === 0 ||
    !paths.every((path) => typeof path === "string" && (rules.emptyPaths || path !== ""))
  ) {
    return { error: DROP_NO_PATHS };
  }
  return { paths: [...new Set(paths as string[])] };
}
