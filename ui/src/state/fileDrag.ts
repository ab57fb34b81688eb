// The drag data of project entries: the explorer writes the project's id and the entries' paths
// under FILE_DRAG_TYPE, and both the explorer (to move or copy) and the Assistant's composer (to
// attach) read them back. Each reader words a drop from another project its own way.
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

/**
 * The distinct paths of a drop of entries of the project `projectId`, or the sentence that
 * refuses it: DROP_NOT_PROJECT_FILES for data that is not an object with `projectId` and `paths`,
 * `otherProject` for entries of another project, DROP_NO_PATHS for a path list that is empty or
 * holds anything but non-empty texts.
 */
export function readDroppedPaths(
  text: string,
  projectId: string,
  otherProject: string,
): { paths: string[] } | { error: string } {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return { error: DROP_NOT_PROJECT_FILES };
  }
  if (
    typeof value !== "object" ||
    value === null ||
    Array.isArray(value) ||
    !("projectId" in value) ||
    !("paths" in value)
  ) {
    return { error: DROP_NOT_PROJECT_FILES };
  }
  if (value.projectId !== projectId) return { error: otherProject };
  const paths = value.paths;
  if (
    !Array.isArray(paths) ||
    paths.length === 0 ||
    !paths.every((path) => typeof path === "string" && path !== "")
  ) {
    return { error: DROP_NO_PATHS };
  }
  return { paths: [...new Set(paths as string[])] };
}
