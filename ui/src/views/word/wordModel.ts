// The arithmetic and texts of visual Word parsing: the scale and canvas size a page is drawn at,
// the positioned text items sent with each page image, which pages a session already holds, and
// the name of the Markdown file saved beside the document. Pure functions, no PDF library.

/** The longest side, in pixels, of a rendered page image. */
export const MAX_PAGE_PIXELS = 1800;
/** No page is drawn at more than twice its natural size. */
export const MAX_PAGE_SCALE = 2;
/** The most pages one document may have. */
export const MAX_PAGES = 500;
export const JPEG_QUALITY = 0.88;

export const PAGE_COUNT_SENTENCE =
  "Visual parsing supports 1 to 500 pages. Split larger Word documents before parsing.";
export const STOPPED_SENTENCE = "Parsing stopped. Completed pages are retained; resume when ready.";
export const STOPPING_STATUS = "Stopping after the current page; its result will be cached.";
export const FINISHED_STATUS =
  "All pages parsed. Review the Markdown, then save it or include it in Assistant.";

/** Where a run stands; `image` is present only while that page is being sent. */
export interface WordProgress {
  completed: number;
  total: number;
  page?: number;
  image?: string;
  renderer: string;
}

/** One positioned text item of a page, as the vision request receives it. */
export interface PageTextItem {
  text: string;
  font: string;
  sizePt: number;
  x: number;
  y: number;
  endOfLine: boolean;
}

/** The scale at which a page of `width` × `height` points is drawn. */
export function pageScale(width: number, height: number): number {
  return Math.min(MAX_PAGE_SCALE, MAX_PAGE_PIXELS / Math.max(width, height));
}

/**
 * The canvas size for a page drawn at `pageScale`: the scaled sizes rounded up. A product that
 * lands a hair above a whole number through floating-point error (1800 / h × h) counts as that
 * whole number, so the longer side never exceeds the limit.
 */
export function canvasSize(width: number, height: number): { width: number; height: number } {
  const scale = pageScale(width, height);
  const roundUp = (value: number) => Math.ceil(value - 1e-6);
  return { width: roundUp(width * scale), height: roundUp(height * scale) };
}

/** A text-content item as the PDF library gives it; marked-content entries carry no `str`. */
export interface RawTextItem {
  str?: unknown;
  fontName?: string;
  transform?: number[];
  hasEOL?: boolean;
}

/**
 * The page's text items: the font family the styles give for the item's font, else the font's
 * name; the size is the length of the matrix's second column to one decimal; the position is
 * the matrix's translation in whole points (y grows upwards). Items without a string are skipped.
 */
export function pageTextItems(
  items: readonly RawTextItem[],
  styles: Readonly<Record<string, { fontFamily?: string } | undefined>>,
): PageTextItem[] {
  const result: PageTextItem[] = [];
  for (const item of items) {
    if (typeof item.str !== "string") continue;
    const matrix = item.transform ?? [];
    const at = (index: number) => matrix[index] ?? 0;
    const fontName = item.fontName ?? "";
    result.push({
      text: item.str,
      font: styles[fontName]?.fontFamily || fontName,
      sizePt: Math.round(Math.hypot(at(2), at(3)) * 10) / 10,
      x: Math.round(at(4)) + 0,
      y: Math.round(at(5)) + 0,
      endOfLine: item.hasEOL === true,
    });
  }
  return result;
}

/** Whether a page number is outside what one visual parse supports. */
export function pageCountRefused(pages: number): boolean {
  return !Number.isInteger(pages) || pages < 1 || pages > MAX_PAGES;
}

/** Whether the session already holds `page`. */
export function pageCompleted(completedPages: Record<string, unknown>, page: number): boolean {
  return Object.hasOwn(completedPages, String(page));
}

/** How many of the session's keys are page numbers of this document. */
export function completedCount(completedPages: Record<string, unknown>, total: number): number {
  let count = 0;
  for (let page = 1; page <= total; page += 1) {
    if (pageCompleted(completedPages, page)) count += 1;
  }
  return count;
}

/** The Markdown file saved beside a document: a final ".docx" in any letter case becomes ".md". */
export function markdownTarget(path: string): string {
  return path.replace(/\.docx$/i, ".md");
}

/** The running status line; `undefined` progress means the document is still being rendered. */
export function runningStatus(progress: WordProgress | undefined): string {
  if (!progress) return "Rendering Word document…";
  const done = `${progress.completed.toLocaleString()} / ${progress.total.toLocaleString()} pages complete`;
  return progress.page === undefined
    ? done
    : `${done} · Analysing page ${progress.page.toLocaleString()}`;
}
