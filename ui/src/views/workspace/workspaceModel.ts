// The project view's pure rules: the workspace session kept per project in local storage, the
// width of the docked Assistant and the narrow layouts, and how the paths the view holds follow a
// completed move or delete.
import type { AssistantSourceRequest } from "../assistant/Assistant";
import type {
  DirectoryEntry,
  FileOperationRequest,
  FileOperationResult,
  FileSettings,
} from "../../api/records";

export const WORKSPACE_TABS = ["overview", "files", "git", "assistant"] as const;
export type WorkspaceTab = (typeof WORKSPACE_TABS)[number];

export interface WorkspaceSession {
  tab: WorkspaceTab;
  directory: string;
  openFiles: string[];
  activeFile: string;
  expandedFolders: string[];
  explorerVisible: boolean;
}

export const EMPTY_SESSION: WorkspaceSession = {
  tab: "overview",
  directory: "",
  openFiles: [],
  activeFile: "",
  expandedFolders: [],
  explorerVisible: true,
};

/** The local-storage key of a project's session. */
export function sessionKey(projectId: string): string {
  return `quillet:workspace:${projectId}`;
}

/** A stored list with non-text and empty entries dropped and later duplicates removed. */
function cleanList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const list: string[] = [];
  for (const item of value) {
    if (typeof item === "string" && item !== "" && !list.includes(item)) list.push(item);
  }
  return list;
}

/** The session as the view starts it from the stored text (undefined when absent). */
export function readSession(stored: string | undefined, files: FileSettings): WorkspaceSession {
  if (!files.rememberSession || stored === undefined) return EMPTY_SESSION;
  let value: unknown;
  try {
    value = JSON.parse(stored);
  } catch {
    return EMPTY_SESSION;
  }
  if (typeof value !== "object" || value === null || Array.isArray(value)) return EMPTY_SESSION;
  const record = value as Record<string, unknown>;
  const openFiles = files.restoreOpenFiles ? cleanList(record.openFiles) : [];
  const tab = WORKSPACE_TABS.find((name) => name === record.tab) ?? "overview";
  const active = record.activeFile;
  return {
    tab,
    directory: typeof record.directory === "string" ? record.directory : "",
    openFiles,
    activeFile:
      typeof active === "string" && openFiles.includes(active) ? active : (openFiles[0] ?? ""),
    expandedFolders: cleanList(record.expandedFolders),
    explorerVisible: record.explorerVisible !== false,
  };
}

/** The text written to the session key after a change. */
export function sessionText(session: WorkspaceSession, files: FileSettings): string {
  if (!files.rememberSession) return "null";
  const kept = files.restoreOpenFiles ? session : { ...session, openFiles: [], activeFile: "" };
  return JSON.stringify(kept);
}

/** Opens a path: it becomes active and joins the tabs when it is not there yet. */
export function openPath(session: WorkspaceSession, path: string): WorkspaceSession {
  const openFiles = session.openFiles.includes(path)
    ? session.openFiles
    : [...session.openFiles, path];
  return { ...session, openFiles, activeFile: path };
}

/**
 * Closes a tab. When it was active, the tab now at its position becomes active, else the last
 * tab, else none.
 */
export function closePath(session: WorkspaceSession, path: string): WorkspaceSession {
  const index = session.openFiles.indexOf(path);
  if (index < 0) return session;
  const openFiles = session.openFiles.filter((file) => file !== path);
  const activeFile =
    session.activeFile !== path
      ? session.activeFile
      : (openFiles[index] ?? openFiles[openFiles.length - 1] ?? "");
  return { ...session, openFiles, activeFile };
}

/** Shows another image in place of the active tab, or activates it when it is open already. */
export function replaceActive(session: WorkspaceSession, path: string): WorkspaceSession {
  if (session.openFiles.includes(path)) return { ...session, activeFile: path };
  const index = session.openFiles.indexOf(session.activeFile);
  if (index < 0) return openPath(session, path);
  const openFiles = [...session.openFiles];
  openFiles[index] = path;
  return { ...session, openFiles, activeFile: path };
}

/** The parent folder of a project-relative path; "" for an entry of the root. */
export function parentOf(path: string): string {
  const index = path.lastIndexOf("/");
  return index < 0 ? "" : path.slice(0, index);
}

/** The last segment of a path. */
export function baseName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

// The docked Assistant is never narrower than this, and leaves at least this much to the body.
/** Where the project view shows its Assistant: filling the Assistant tab, or docked beside another. */
export type AssistantPlacement = "tab" | "dock";

/** The source request after `previous`: a token one higher, so the Assistant handles it anew. */
export function nextSourceRequest(
  previous: AssistantSourceRequest | undefined,
  paths: readonly string[],
  wordResultId?: string,
): AssistantSourceRequest {
  const request: AssistantSourceRequest = { token: (previous?.token ?? 0) + 1, paths: [...paths] };
  if (wordResultId !== undefined) request.wordResultId = wordResultId;
  return request;
}

export const ASSISTANT_MIN_WIDTH = 150;
export const ASSISTANT_DEFAULT_WIDTH = 420;

/** The shown width of the docked Assistant in a body of `body` pixels. */
export function dockedAssistantWidth(body: number, stored: number, resized: boolean): number {
  const maximum = Math.max(ASSISTANT_MIN_WIDTH, body - ASSISTANT_MIN_WIDTH);
  const wanted = resized ? stored : Math.min(stored, body * 0.55);
  return Math.max(ASSISTANT_MIN_WIDTH, Math.min(wanted, maximum));
}

export interface NarrowLayout {
  /** The explorer's largest share of the files area, or null when it is not limited. */
  explorerShare: number | null;
  /** The docked Assistant sits below the tab content, 48 % of the height, without a handle. */
  assistantBelow: boolean;
}

/** The layout rules that depend on the workspace's own width. */
export function narrowLayout(width: number, docked: boolean): NarrowLayout {
  return {
    explorerShare: docked && width <= 850 ? 0.38 : null,
    assistantBelow: docked && width <= 600,
  };
}

/**
 * The explorer column's width: the stored width, and in a narrow layout at most its share of the
 * files area, which is the body less the docked Assistant (`dock` pixels) when it stands beside.
 */
export function explorerColumnWidth(
  stored: number,
  body: number,
  docked: boolean,
  dock: number,
): number {
  const layout = narrowLayout(body, docked);
  if (layout.explorerShare === null) return stored;
  const files = layout.assistantBelow ? body : body - dock;
  return Math.min(stored, Math.floor(files * layout.explorerShare));
}

function comparable(path: string): string {
  return path.replace(/\\/g, "/").toLowerCase();
}

/** True when `outer` is `inner` or one of its folders, ignoring case and the separator. */
export function containsPath(outer: string, inner: string): boolean {
  const a = comparable(outer);
  const b = comparable(inner);
  return b === a || b.startsWith(`${a}/`);
}

/**
 * Where a path the view holds goes after a completed move or delete: below the destination of
 * the first completed item whose source contains it, or null when it is gone. Copies leave it.
 */
export function followPath(
  path: string,
  request: FileOperationRequest,
  result: FileOperationResult,
): string | null {
  if (request.kind === "copy") return path;
  for (const item of result.completed) {
    if (!containsPath(item.source, path)) continue;
    if (item.destination === null || item.destination === undefined) return null;
    return item.destination + path.slice(item.source.length);
  }
  if (request.kind === "delete" && request.paths.some((gone) => containsPath(gone, path))) {
    return null;
  }
  return path;
}

/** The session after a completed operation: tabs, active file, expanded and shown folders. */
export function sessionAfterOperation(
  session: WorkspaceSession,
  request: FileOperationRequest,
  result: FileOperationResult,
): WorkspaceSession {
  if (request.kind === "copy") return session;
  const follow = (path: string) => followPath(path, request, result);
  const kept = (paths: string[]) => {
    const list: string[] = [];
    for (const path of paths) {
      const next = follow(path);
      if (next !== null && !list.includes(next)) list.push(next);
    }
    return list;
  };
  const openFiles = kept(session.openFiles);
  const followed = session.activeFile === "" ? "" : follow(session.activeFile);
  const activeFile =
    followed !== null && openFiles.includes(followed) ? followed : (openFiles[0] ?? "");
  let directory = session.directory === "" ? "" : follow(session.directory);
  if (directory === null) {
    const container = request.paths.find((path) => containsPath(path, session.directory));
    directory = container === undefined ? "" : parentOf(container);
  }
  return {
    ...session,
    openFiles,
    activeFile,
    directory,
    expandedFolders: kept(session.expandedFolders),
  };
}

export interface FileClipboard {
  kind: "move" | "copy";
  paths: string[];
}

/** The file clipboard after a completed operation; null when it holds nothing any more. */
export function clipboardAfter(
  clipboard: FileClipboard | null,
  request: FileOperationRequest,
  result: FileOperationResult,
): FileClipboard | null {
  if (!clipboard || request.kind === "copy") return clipboard;
  const paths: string[] = [];
  for (const path of clipboard.paths) {
    const item = result.completed.find((done) => containsPath(done.source, path));
    if (!item) paths.push(path);
    else if (request.kind === "move" && clipboard.kind === "copy" && item.destination) {
      paths.push(item.destination + path.slice(item.source.length));
    }
  }
  return paths.length === 0 ? null : { ...clipboard, paths };
}

/** A size as the explorer shows it: " MB" with one decimal, whole " KB", or " B". */
export function formatSize(bytes: number): string {
  if (bytes >= 1_048_576) return `${(bytes / 1_048_576).toFixed(1)} MB`;
  if (bytes >= 1024) return `${Math.round(bytes / 1024)} KB`;
  return `${bytes} B`;
}

export type EntryIcon = "folder" | "text" | "image" | "code" | "file";

const ICONS: [EntryIcon, string[]][] = [
  ["text", ["md", "txt", "log", "csv", "xlsx", "docx"]],
  ["image", ["png", "jpg", "jpeg", "gif", "svg", "webp", "ico"]],
  [
    "code",
    [
      "js",
      "jsx",
      "ts",
      "tsx",
      "json",
      "css",
      "html",
      "rs",
      "py",
      "c",
      "cpp",
      "cs",
      "yml",
      "yaml",
      "toml",
    ],
  ],
];

/** The icon of an entry by its kind and the extension of its name. */
export function entryIcon(entry: Pick<DirectoryEntry, "name" | "directory">): EntryIcon {
  if (entry.directory) return "folder";
  const dot = entry.name.lastIndexOf(".");
  const extension = dot < 0 ? "" : entry.name.slice(dot + 1).toLowerCase();
  return ICONS.find(([, extensions]) => extensions.includes(extension))?.[0] ?? "file";
}

/** Which panel shows a file, by its name. */
export function filePanel(path: string): "image" | "document" | "editor" {
  const name = path.toLowerCase();
  if (/\.(png|jpe?g)$/.test(name)) return "image";
  if (/\.(csv|xlsx|docx)$/.test(name)) return "document";
  return "editor";
}

/** Per-file refresh counters, keyed by the lower-cased project-relative path. */
export type FileVersions = ReadonlyMap<string, number>;

/** The counters after a report of changed files: each reported file's counter grows once. */
export function bumpFileVersions(versions: FileVersions, paths: readonly string[]): FileVersions {
  const next = new Map(versions);
  for (const key of new Set(paths.map((path) => path.toLowerCase()))) {
    next.set(key, (next.get(key) ?? 0) + 1);
  }
  return next;
}

export function fileVersion(versions: FileVersions, path: string): number {
  return versions.get(path.toLowerCase()) ?? 0;
}
