// One visual parsing run: prepare the session, open its PDF, send every page the session does not
// yet hold (one page at a time), then assemble the result. The run checks its stop signal between
// steps only, so a page request already sent is finished and kept by the back end.
import type { WordDocumentResult, WordParseSession } from "../../api/records";
import type { LoadedPdf } from "./pdfPages";
import {
  completedCount,
  PAGE_COUNT_SENTENCE,
  pageCompleted,
  pageCountRefused,
  STOPPED_SENTENCE,
  type WordProgress,
} from "./wordModel";

/** What a run needs from the back end and the PDF library. */
export interface WordRunSteps {
  prepare(): Promise<WordParseSession>;
  load(pdf: string): Promise<LoadedPdf>;
  parsePage(
    id: string,
    page: number,
    totalPages: number,
    pageText: string,
    image: string,
  ): Promise<unknown>;
  complete(id: string, totalPages: number): Promise<WordDocumentResult>;
}

export interface WordRunOutcome {
  result: WordDocumentResult;
  sessionId: string;
}

/**
 * Runs a parse to its end. Fails with the first failing step's error, with the page-count
 * sentence, or with the stop sentence at a check after `signal` was raised. The opened document
 * is destroyed on every path out. `onProgress` receives every change of progress.
 */
export async function runWordParse(
  steps: WordRunSteps,
  signal: AbortSignal,
  onProgress: (progress: WordProgress) => void,
): Promise<WordRunOutcome> {
  const check = () => {
    if (signal.aborted) throw new Error(STOPPED_SENTENCE);
  };
  check();
  const session = await steps.prepare();
  check();
  const pdf = await steps.load(session.pdf);
  try {
    const total = pdf.pageCount;
    if (pageCountRefused(total)) throw new Error(PAGE_COUNT_SENTENCE);
    const renderer = session.renderer;
    let completed = completedCount(session.completedPages, total);
    onProgress({ completed, total, renderer });
    for (let page = 1; page <= total; page += 1) {
      check();
      if (pageCompleted(session.completedPages, page)) continue;
      onProgress({ completed, total, page, renderer });
      const rendered = await pdf.renderPage(page);
      check();
      onProgress({ completed, total, page, image: rendered.image, renderer });
      await steps.parsePage(session.id, page, total, rendered.pageText, rendered.image);
      completed += 1;
      onProgress({ completed, total, renderer });
      check();
    }
    check();
    const result = await steps.complete(session.id, total);
    check();
    return { result, sessionId: session.id };
  } finally {
    // Tearing down the library's worker must not hide the run's own outcome.
    await pdf.destroy().catch(() => undefined);
  }
}
