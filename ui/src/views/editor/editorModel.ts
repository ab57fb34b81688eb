// The editor's pure rules: the defaults of the file preferences, the font-size steps, the Markdown
// modes, the footer's file type and line count, the code surface's language, the stored draft
// and the CSV records of a document extraction.
import type { FileSettings, Settings } from "../../api/records";

export const FILE_SETTING_DEFAULTS: FileSettings = {
  rememberSession: true,
  restoreOpenFiles: true,
  rememberPositions: true,
  defaultMode: "preview",
  wrapLines: true,
  lineNumbers: true,
  previewLayout: "boxed",
  previewWidth: 960,
  fullWidthPadding: 16,
  editorFontSize: 12,
  previewFontSize: 13,
};

/** The file preferences of the settings, each missing key taking its default. */
export function fileSettings(settings: Pick<Settings, "files">): FileSettings {
  return { ...FILE_SETTING_DEFAULTS, ...(settings.files ?? {}) };
}

export const ZOOM_STEPS = [9, 10, 11, 12, 13, 14, 16, 18, 20, 22, 24, 26, 28, 32, 36, 40, 46];
export const ZOOM_MIN = 9;
export const ZOOM_MAX = 46;

/** The next step above (+1) or below (−1) a size; a size between steps moves to its neighbour. */
export function zoomStep(size: number, direction: 1 | -1): number {
  if (direction > 0) return ZOOM_STEPS.find((step) => step > size) ?? ZOOM_MAX;
  return [...ZOOM_STEPS].reverse().find((step) => step < size) ?? ZOOM_MIN;
}

export type MarkdownMode = "edit" | "preview" | "split";

export function isMarkdownPath(path: string): boolean {
  return /\.(md|mdx|markdown)$/i.test(path);
}

/** The file state key of a file: its mode, scroll positions and selection hang below it. */
export function fileStateKey(projectId: string, path: string): string {
  return `quillet:workspace:${projectId}:file:${path}`;
}

/** The initial mode: the remembered one, else the default for Markdown, else "edit". */
export function initialMode(
  path: string,
  stored: string | undefined,
  remember: boolean,
  defaultMode: MarkdownMode,
): MarkdownMode {
  if (remember && (stored === "edit" || stored === "preview" || stored === "split")) return stored;
  return isMarkdownPath(path) ? defaultMode : "edit";
}

/** The footer's file type: "Markdown", the upper-cased extension or name, or "Plain text". */
export function footerType(path: string): string {
  if (isMarkdownPath(path)) return "Markdown";
  const name = path.slice(path.lastIndexOf("/") + 1);
  const type = name.slice(name.lastIndexOf(".") + 1).toUpperCase();
  return type === "" ? "Plain text" : type;
}

/** The number of lines of a text: its line breaks plus one. */
export function lineCount(text: string): number {
  let count = 1;
  for (const char of text) if (char === "\n") count += 1;
  return count;
}

export type CodeLanguage =
  | "markdown"
  | "javascript"
  | "typescript"
  | "json"
  | "html"
  | "css"
  | "rust"
  | "python"
  | "csharp"
  | "cpp"
  | "plain";

const LANGUAGES: [CodeLanguage, string[]][] = [
  ["markdown", ["md", "mdx", "markdown"]],
  ["javascript", ["js", "jsx", "mjs", "cjs"]],
  ["typescript", ["ts", "tsx"]],
  ["json", ["json"]],
  ["html", ["html", "htm"]],
  ["css", ["css", "scss"]],
  ["rust", ["rs"]],
  ["python", ["py"]],
  ["csharp", ["cs"]],
  ["cpp", ["c", "h", "cpp", "hpp", "cc"]],
];

/** The code surface's language, by the lower-cased text after the path's last ".". */
export function codeLanguage(path: string): CodeLanguage {
  const dot = path.lastIndexOf(".");
  if (dot < 0 || dot < path.lastIndexOf("/")) return "plain";
  const extension = path.slice(dot + 1).toLowerCase();
  return LANGUAGES.find(([, extensions]) => extensions.includes(extension))?.[0] ?? "plain";
}

export interface StoredDraft {
  content: string;
  revision: string | null;
  savedAt: number;
}

/** The local-storage key of a file's unsaved draft. */
export function draftKey(projectId: string, path: string): string {
  return `quillet:draft:${projectId}:${path}`;
}

/** A stored draft, or null when the text is absent or not a draft. */
export function parseDraft(text: string | undefined): StoredDraft | null {
  if (text === undefined) return null;
  try {
    const value = JSON.parse(text) as Partial<StoredDraft> | null;
    if (!value || typeof value.content !== "string") return null;
    return {
      content: value.content,
      revision: typeof value.revision === "string" ? value.revision : null,
      savedAt: typeof value.savedAt === "number" ? value.savedAt : 0,
    };
  } catch {
    return null;
  }
}

export interface CsvRow {
  number: string;
  cells: string[];
}

const ROW_LINE = /^Row (\d+): (\[.*\])$/;

/** The records of a CSV extraction: the lines "Row N: [texts]" whose list holds only texts. */
export function csvRows(content: string): CsvRow[] {
  const rows: CsvRow[] = [];
  for (const line of content.split(/\r?\n/)) {
    const match = ROW_LINE.exec(line);
    if (!match) continue;
    try {
      const cells: unknown = JSON.parse(match[2] ?? "");
      if (Array.isArray(cells) && cells.every((cell) => typeof cell === "string")) {
        rows.push({ number: match[1] ?? "", cells: cells as string[] });
      }
    } catch {
      // A line that only looks like a record is explanatory text.
    }
  }
  return rows;
}
