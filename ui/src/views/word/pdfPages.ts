// The rendered Word document in the PDF library: opening the Base64 PDF with the library's
// resources served from the program's own assets, and drawing one page to a JPEG with its text
// items. One page is held at a time; its canvas and resources are released before the next.
import workerUrl from "pdfjs-dist/build/pdf.worker.min.mjs?url";
import type { PDFDocumentProxy } from "pdfjs-dist";
import { canvasSize, JPEG_QUALITY, pageScale, pageTextItems, type RawTextItem } from "./wordModel";

/** One page ready to send: its JPEG data URL and the JSON text of its text items. */
export interface RenderedPage {
  image: string;
  pageText: string;
}

/** An opened document; `destroy` ends its loading task and worker and is safe to call twice. */
export interface LoadedPdf {
  pageCount: number;
  renderPage(page: number): Promise<RenderedPage>;
  destroy(): Promise<void>;
}

// The library's resource folders, copied under "/pdfjs/" by the build. Absolute, because the
// worker resolves them against its own address.
function resourceUrl(folder: string): string {
  return new URL(`/pdfjs/${folder}/`, document.baseURI).href;
}

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
  return bytes;
}

async function renderPage(document: PDFDocumentProxy, number: number): Promise<RenderedPage> {
  const page = await document.getPage(number);
  const canvas = window.document.createElement("canvas");
  try {
    const natural = page.getViewport({ scale: 1 });
    const viewport = page.getViewport({ scale: pageScale(natural.width, natural.height) });
    const size = canvasSize(natural.width, natural.height);
    canvas.width = size.width;
    canvas.height = size.height;
    await page.render({ canvas, viewport }).promise;
    const content = await page.getTextContent();
    const items = pageTextItems(content.items as RawTextItem[], content.styles);
    return { image: canvas.toDataURL("image/jpeg", JPEG_QUALITY), pageText: JSON.stringify(items) };
  } finally {
    // A zero-sized canvas gives its pixel memory back at once instead of at collection time.
    canvas.width = 0;
    canvas.height = 0;
    page.cleanup();
  }
}

/**
 * Opens the rendered PDF. Fails with the library's error when the document cannot be opened; the
 * loading task is destroyed first. The library itself is loaded on first use.
 */
export async function loadPdf(base64: string): Promise<LoadedPdf> {
  const pdfjs = await import("pdfjs-dist");
  pdfjs.GlobalWorkerOptions.workerSrc = workerUrl;
  const task = pdfjs.getDocument({
    data: decodeBase64(base64),
    useSystemFonts: true,
    stopAtErrors: true,
    // The page's content-security policy forbids eval; this also keeps embedded font programs
    // from being compiled into functions.
    isEvalSupported: false,
    cMapUrl: resourceUrl("cmaps"),
    cMapPacked: true,
    standardFontDataUrl: resourceUrl("standard_fonts"),
    wasmUrl: resourceUrl("wasm"),
    iccUrl: resourceUrl("iccs"),
  });
  let opened: PDFDocumentProxy;
  try {
    opened = await task.promise;
  } catch (failure) {
    await task.destroy();
    throw failure;
  }
  return {
    pageCount: opened.numPages,
    renderPage: (page) => renderPage(opened, page),
    destroy: () => task.destroy(),
  };
}
