// The global assistant's context: the exact files and folders chosen in the picker (selections,
// keyed by project and lower-cased path), which entries the picker offers, the tick rules (a
// ticked folder absorbs the selections inside it) and how a question's selections and
// project-naming tokens become one preparation per project before it is sent.
import type { DirectoryEntry, Project } from "../../../api/records";
import { projectLabel } from "../../../state/projectNames";
import { normalizeSourcePath, type AttachedSource } from "./sourceModel";

export interface GlobalSelection {
  projectId: string;
  projectName: string;
  /** Project-relative, never empty. */
  path: string;
  directory: boolean;
}

/** The project id, ":" and the lower-cased path. */
export function selectionKey(item: { projectId: string; path: string }): string {
  return `${item.projectId}:${item.path.toLowerCase()}`;
}

const INCLUDABLE_NAMES = new Set([
  "dockerfile",
  "makefile",
  "license",
  "readme",
  ".gitignore",
  ".inspectorignore",
  ".ignore",
]);

// prettier-ignore
const INCLUDABLE_EXTENSIONS = new Set([
  "md", "mdx", "markdown", "txt", "rst", "adoc", "csv", "tsv", "xlsx", "docx", "json", "jsonc",
  "jsonl", "ndjson", "xml", "yaml", "yml", "toml", "ini", "cfg", "conf", "js", "jsx", "ts", "tsx",
  "mjs", "cjs", "html", "css", "scss", "less", "rs", "py", "c", "h", "cpp", "hpp", "cs", "java",
  "kt", "go", "rb", "php", "swift", "sh", "ps1", "bat", "sql", "log", "env", "key", "pem", "lock",
]);

/** True for every folder and for the files the picker offers (by name or extension). */
export function isIncludable(entry: { name: string; directory: boolean }): boolean {
  if (entry.directory) return true;
  const name = entry.name.toLowerCase();
  if (INCLUDABLE_NAMES.has(name)) return true;
  const dot = name.lastIndexOf(".");
  return dot >= 0 && INCLUDABLE_EXTENSIONS.has(name.slice(dot + 1));
}

/** The selected folder of the same project that holds the path, if any. */
export function coveringFolder(
  selections: GlobalSelection[],
  projectId: string,
  path: string,
): GlobalSelection | undefined {
  const wanted = path.toLowerCase();
  return selections.find(
    (selection) =>
      selection.projectId === projectId &&
      selection.directory &&
      wanted.startsWith(`${selection.path.toLowerCase()}/`),
  );
}

/** How an entry's tick box shows: ticked, and the folder that holds it (then it is disabled). */
export function tickState(
  selections: GlobalSelection[],
  projectId: string,
  path: string,
): { ticked: boolean; includedBy?: string } {
  const folder = coveringFolder(selections, projectId, path);
  if (folder) return { ticked: true, includedBy: folder.path };
  const key = selectionKey({ projectId, path });
  return { ticked: selections.some((selection) => selectionKey(selection) === key) };
}

/**
 * The selections after ticking or unticking an entry: every selection of the project equal to
 * the entry (or, for a folder, under it) goes; a tick then adds the entry.
 */
export function tickEntry(
  selections: GlobalSelection[],
  item: GlobalSelection,
  ticked: boolean,
): GlobalSelection[] {
  const path = item.path.toLowerCase();
  const kept = selections.filter((selection) => {
    if (selection.projectId !== item.projectId) return true;
    const other = selection.path.toLowerCase();
    return !(other === path || (item.directory && other.startsWith(`${path}/`)));
  });
  return ticked ? [...kept, item] : kept;
}

/** The selections with an item added, replacing one with the same key. */
export function withSelection(
  selections: GlobalSelection[],
  item: GlobalSelection,
): GlobalSelection[] {
  const key = selectionKey(item);
  const index = selections.findIndex((selection) => selectionKey(selection) === key);
  if (index < 0) return [...selections, item];
  return selections.map((selection, at) => (at === index ? item : selection));
}

/** The note of a picker entry: overview files and docs folders at the top level, exclusions. */
export function entryNote(entry: DirectoryEntry): string | undefined {
  const topLevel = !entry.path.replace(/\\/g, "/").includes("/");
  const name = entry.name.toLowerCase();
  const stem = (word: string) => name === word || name.startsWith(`${word}.`);
  if (topLevel && (stem("project") || stem("readme"))) return "Project overview";
  if (topLevel && ["docs", "documentation", "doc"].includes(name)) return "Documentation folder";
  if (entry.aiExcluded) return "Permission required";
  return undefined;
}

/** The project a label names: trimmed and lower-cased, the alias or name of a visible project. */
export function projectNamedBy(label: string, projects: Project[]): Project | undefined {
  const wanted = label.trim().toLowerCase();
  if (wanted === "") return undefined;
  return projects.find(
    (project) =>
      !project.hidden &&
      (project.alias.toLowerCase() === wanted || project.name.toLowerCase() === wanted),
  );
}

/** The attached sources that no selection keeps (to discard when the selections change). */
export function unselectedSources(
  attached: AttachedSource[],
  selections: GlobalSelection[],
): AttachedSource[] {
  const keys = new Set(
    selections.map((item) => `${item.projectId}:${normalizeSourcePath(item.path)}`),
  );
  return attached.filter(
    (source) => !keys.has(`${source.projectId}:${normalizeSourcePath(source.path)}`),
  );
}

export interface GlobalSendPlan {
  /** One preparation per project, projects in order of first appearance. */
  preparations: { projectId: string; paths: string[] }[];
  /** The new selections when the question's tokens became them, else undefined. */
  adopted?: GlobalSelection[];
}

/**
 * What a global question prepares: the selections, plus every token "@label/path" that names a
 * visible project with a non-empty path (a token naming no project is ignored). When nothing was
 * selected before, the tokens' entries become the selections.
 */
export function globalSendPlan(
  selections: GlobalSelection[],
  tokenPaths: string[],
  projects: Project[],
): GlobalSendPlan {
  let entries = [...selections];
  for (const raw of tokenPaths) {
    const path = raw.replace(/\\/g, "/");
    const slash = path.indexOf("/");
    if (slash < 1) continue;
    const project = projectNamedBy(path.slice(0, slash), projects);
    const rest = path.slice(slash + 1).replace(/^\/+/, "");
    if (!project || rest === "") continue;
    entries = withSelection(entries, {
      projectId: project.id,
      projectName: projectLabel(project),
      path: rest,
      directory: false,
    });
  }
  const groups = new Map<string, string[]>();
  for (const entry of entries) {
    groups.set(entry.projectId, [...(groups.get(entry.projectId) ?? []), entry.path]);
  }
  return {
    preparations: [...groups].map(([projectId, paths]) => ({ projectId, paths })),
    adopted: selections.length === 0 && entries.length > 0 ? entries : undefined,
  };
}
