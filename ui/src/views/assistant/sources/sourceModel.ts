// The attached sources of a composer: one prepared source per entry, tagged with its project.
// Paths compare case-insensitively after normalising separators, and a folder covers everything
// under it, so a folder attached after a file inside it replaces the file, while a file inside an
// attached folder adds nothing. Also the reader of permission requests.
import type { AssistantSource } from "../../../api/records";

/** A prepared source as the composer holds it: the back end's record plus its project. */
export interface AttachedSource extends AssistantSource {
  projectId: string;
  projectName: string;
}

/** Backslashes as "/", one leading "./" and the trailing "/" removed, lower case. */
export function normalizeSourcePath(path: string): string {
  return path.replace(/\\/g, "/").replace(/^\.\//, "").replace(/\/+$/, "").toLowerCase();
}

/**
 * True when the source covers the path: the same path, or the source is a folder that holds it
 * (an empty folder path is the project folder, which holds everything).
 */
export function covers(source: { path: string; directory: boolean }, path: string): boolean {
  const own = normalizeSourcePath(source.path);
  const other = normalizeSourcePath(path);
  if (own === other) return true;
  return source.directory && (own === "" || other.startsWith(`${own}/`));
}

/**
 * The paths a preparation still has to ask for: exact duplicates dropped and, unless a Word
 * result is prepared (which replaces whatever it covers), the paths an attached source of the
 * same project already covers.
 */
export function wantedPaths(
  paths: string[],
  attached: AttachedSource[],
  projectId: string,
  wordResult: boolean,
): string[] {
  const distinct = [...new Set(paths)];
  if (wordResult) return distinct;
  const own = attached.filter((source) => source.projectId === projectId);
  return distinct.filter((path) => !own.some((source) => covers(source, path)));
}

/**
 * The attached list after new sources of one project arrive: they replace every attached source
 * of their project that they cover (returned as `replaced`, for the caller to discard). A Word
 * result goes to the front; anything else goes to the end.
 */
export function mergeAttached(
  attached: AttachedSource[],
  added: AttachedSource[],
  placement: "front" | "end",
): { list: AttachedSource[]; replaced: AttachedSource[] } {
  const replaced: AttachedSource[] = [];
  const kept: AttachedSource[] = [];
  for (const source of attached) {
    const taken = added.some(
      (next) => next.projectId === source.projectId && covers(next, source.path),
    );
    (taken ? replaced : kept).push(source);
  }
  return { list: placement === "front" ? [...added, ...kept] : [...kept, ...added], replaced };
}

/** Source ids grouped by project, projects in order of first appearance. */
export function idsByProject(sources: AttachedSource[]): { projectId: string; ids: string[] }[] {
  const groups = new Map<string, string[]>();
  for (const source of sources) {
    const ids = groups.get(source.projectId) ?? [];
    ids.push(source.id);
    groups.set(source.projectId, ids);
  }
  return [...groups].map(([projectId, ids]) => ({ projectId, ids }));
}

/** The distinct project ids of the attached sources, in order of first appearance. */
export function sourceProjectIds(sources: AttachedSource[]): string[] {
  return [...new Set(sources.map((source) => source.projectId))];
}

/** The summary line of a source: its file count, and its warning count when it has warnings. */
export function sourceCountText(source: { fileCount: number; warnings: string[] }): string {
  const files = `${source.fileCount} ${source.fileCount === 1 ? "file" : "files"}`;
  return source.warnings.length > 0 ? `${files} · ${source.warnings.length} warnings` : files;
}

/**
 * The paths of a permission request grouped by parent folder, groups in order of first
 * appearance; "" is the project's top level, and a path without a name is the project folder.
 */
export function groupApprovalPaths(paths: string[]): { folder: string; names: string[] }[] {
  const groups = new Map<string, string[]>();
  for (const raw of paths) {
    const path = raw.replace(/\\/g, "/").replace(/\/+$/, "");
    const cut = path.lastIndexOf("/");
    const folder = cut < 0 ? "" : path.slice(0, cut);
    const names = groups.get(folder) ?? [];
    names.push(path.slice(cut + 1));
    groups.set(folder, names);
  }
  return [...groups].map(([folder, names]) => ({ folder, names }));
}

/** The count line of a permission request, with the part that was not listed when it was cut. */
export function approvalCountLine(approval: {
  kind: "excluded" | "credentials";
  paths: string[];
  totalPaths: number;
}): string {
  const what =
    approval.kind === "credentials" ? "files with detected sensitive content" : "excluded paths";
  const listed = approval.paths.length;
  const more =
    approval.totalPaths > listed
      ? ` · Showing ${listed}; ${approval.totalPaths - listed} more require the same permission`
      : "";
  return `${approval.totalPaths} ${what}${more}.`;
}
