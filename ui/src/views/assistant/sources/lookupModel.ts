// What the path lookup lists for an open token. In a project: the folder part of the token's
// path is listed and filtered by its name part. In the global assistant the first path segment
// picks a project ("@label/…"); until it names one, the lookup offers matching projects.
import type { DirectoryEntry, Project } from "../../../api/records";
import { compareNames, projectLabel } from "../../../state/projectNames";
import { projectNamedBy } from "./globalContext";

export const LOOKUP_LIMIT = 30;

/** A lookup result: a directory entry, in the global scope with the project it belongs to. */
export interface LookupEntry extends DirectoryEntry {
  sourceProjectId?: string;
  sourceProjectName?: string;
  /** A project offered by the global lookup, chosen to continue inside it. */
  projectRoot?: boolean;
}

/** A path split at its last "/" (backslashes count as "/") into the folder and the name part. */
export function splitLookupPath(path: string): { folder: string; name: string } {
  const normal = path.replace(/\\/g, "/");
  const cut = normal.lastIndexOf("/");
  return cut < 0
    ? { folder: "", name: normal }
    : { folder: normal.slice(0, cut), name: normal.slice(cut + 1) };
}

/** The entries whose name contains the name part, folders first, then by name; at most 30. */
export function filterListing<T extends DirectoryEntry>(entries: T[], namePart: string): T[] {
  const wanted = namePart.toLowerCase();
  return entries
    .filter((entry) => entry.name.toLowerCase().includes(wanted))
    .sort((a, b) => Number(b.directory) - Number(a.directory) || compareNames(a.name, b.name))
    .slice(0, LOOKUP_LIMIT);
}

export type GlobalLookup =
  | { kind: "projects"; entries: LookupEntry[] }
  | { kind: "folder"; project: Project; folder: string; name: string };

/**
 * The global branch for a token path: the projects matching the first segment (until a "/"
 * follows a segment that names a project), else the folder to list inside that project.
 */
export function globalLookup(path: string, projects: Project[]): GlobalLookup {
  const normal = path.replace(/\\/g, "/");
  const slash = normal.indexOf("/");
  const projectPart = slash < 0 ? normal : normal.slice(0, slash);
  const named = slash < 0 ? undefined : projectNamedBy(projectPart, projects);
  if (named) {
    return { kind: "folder", project: named, ...splitLookupPath(normal.slice(slash + 1)) };
  }
  const wanted = projectPart.toLowerCase();
  const entries = projects
    .filter(
      (project) =>
        !project.hidden &&
        project.available &&
        [project.alias, project.name, project.path].join(" ").toLowerCase().includes(wanted),
    )
    .sort((a, b) => compareNames(projectLabel(a), projectLabel(b)))
    .slice(0, LOOKUP_LIMIT)
    .map((project): LookupEntry => {
      const label = projectLabel(project);
      return {
        name: label,
        path: label,
        directory: true,
        size: 0,
        modifiedAt: project.modifiedAt,
        aiExcluded: false,
        sourceProjectId: project.id,
        sourceProjectName: label,
        projectRoot: true,
      };
    });
  return { kind: "projects", entries };
}

/** The lookup's popup: above the input box, as wide as it, kept 8 px inside the window. */
export function lookupPlacement(
  input: { left: number; top: number; width: number },
  window: { width: number; height: number },
): { left: number; bottom: number; width: number } {
  return {
    left: Math.max(8, input.left),
    bottom: Math.max(8, window.height - input.top + 7),
    width: Math.min(input.width, window.width - 16),
  };
}

/** The context picker's popup: above the "+" button, at most 440 px wide, 8 px inside. */
export function pickerPlacement(
  button: { left: number; top: number },
  window: { width: number; height: number },
): { left: number; bottom: number; width: number } {
  const width = Math.min(440, window.width - 16);
  return {
    left: Math.max(8, Math.min(button.left, window.width - 8 - width)),
    bottom: Math.max(8, window.height - button.top + 8),
    width,
  };
}
