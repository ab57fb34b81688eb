// A parsing run against scripted steps: which pages are rendered and sent, the progress it
// reports, where a stop takes effect, and that the opened document is destroyed on every path.
import { describe, expect, it } from "vitest";
import type { WordParseSession } from "../../api/records";
import type { LoadedPdf } from "./pdfPages";
import { PAGE_COUNT_SENTENCE, STOPPED_SENTENCE, type WordProgress } from "./wordModel";
import { runWordParse, type WordRunSteps } from "./wordRun";

interface Script {
  pages: number;
  completedPages?: Record<string, unknown>;
  /** Called while page `n` is being sent, before its request finishes. */
  whileSending?: (page: number) => void;
  failRender?: number;
}

function scripted(script: Script) {
  const log: string[] = [];
  const progress: WordProgress[] = [];
  const controller = new AbortController();
  const session: WordParseSession = {
    id: "s1",
    pdf: "JVBERi0=",
    renderer: "LibreOffice",
    completedPages: script.completedPages ?? {},
  };
  const pdf: LoadedPdf = {
    pageCount: script.pages,
    renderPage: (page) => {
      log.push(`render ${page}`);
      if (page === script.failRender) return Promise.reject(new Error("Bad page"));
      return Promise.resolve({ image: `data:image/jpeg;base64,${page}`, pageText: "[]" });
    },
    destroy: () => {
      log.push("destroy");
      return Promise.resolve();
    },
  };
  const steps: WordRunSteps = {
    prepare: () => {
      log.push("prepare");
      return Promise.resolve(session);
    },
    load: (base64) => {
      log.push(`load ${base64}`);
      return Promise.resolve(pdf);
    },
    parsePage: (id, page, total, _text, image) => {
      log.push(`send ${id} ${page}/${total} ${image}`);
      script.whileSending?.(page);
      return Promise.resolve("");
    },
    complete: (id, total) => {
      log.push(`complete ${id} ${total}`);
      return Promise.resolve({ path: "a.docx", format: "docx", content: "# A", warnings: [] });
    },
  };
  const run = () => runWordParse(steps, controller.signal, (next) => progress.push(next));
  return { log, progress, controller, run };
}

describe("runWordParse", () => {
  it("sends only the pages the session lacks and starts its progress at those it holds", async () => {
    const { log, progress, run } = scripted({ pages: 3, completedPages: { "2": true } });
    await expect(run()).resolves.toEqual({
      result: { path: "a.docx", format: "docx", content: "# A", warnings: [] },
      sessionId: "s1",
    });
    expect(log).toEqual([
      "prepare",
      "load JVBERi0=",
      "render 1",
      "send s1 1/3 data:image/jpeg;base64,1",
      "render 3",
      "send s1 3/3 data:image/jpeg;base64,3",
      "complete s1 3",
      "destroy",
    ]);
    expect(progress[0]).toEqual({ completed: 1, total: 3, renderer: "LibreOffice" });
    expect(progress).toContainEqual({
      completed: 2,
      total: 3,
      page: 3,
      image: "data:image/jpeg;base64,3",
      renderer: "LibreOffice",
    });
    expect(progress.at(-1)).toEqual({ completed: 3, total: 3, renderer: "LibreOffice" });
  });

  it.each([0, 501])("refuses a document of %i pages before sending any", async (pages) => {
    const { log, run } = scripted({ pages });
    await expect(run()).rejects.toThrow(PAGE_COUNT_SENTENCE);
    expect(log).toEqual(["prepare", "load JVBERi0=", "destroy"]);
  });

  it("finishes and keeps the page being sent when stopped, then stops before the next", async () => {
    const script: Script = { pages: 5 };
    const { log, progress, controller, run } = scripted(script);
    script.whileSending = (page) => page === 4 && controller.abort();
    await expect(run()).rejects.toThrow(STOPPED_SENTENCE);
    expect(log.slice(-3)).toEqual(["render 4", "send s1 4/5 data:image/jpeg;base64,4", "destroy"]);
    expect(progress.at(-1)).toEqual({ completed: 4, total: 5, renderer: "LibreOffice" });
  });

  it("prepares nothing when stopped before it starts", async () => {
    const { log, controller, run } = scripted({ pages: 2 });
    controller.abort();
    await expect(run()).rejects.toThrow(STOPPED_SENTENCE);
    expect(log).toEqual([]);
  });

  it("passes a page's failure on and still destroys the document", async () => {
    const { log, run } = scripted({ pages: 3, failRender: 2 });
    await expect(run()).rejects.toThrow("Bad page");
    expect(log.slice(-2)).toEqual(["render 2", "destroy"]);
  });
});
