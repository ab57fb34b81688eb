// The Word panel on a page with a scripted back end and PDF: a model change during a run stops
// it and forgets its progress, and saving writes the ".md" sibling once, then shows the back
// end's refusal while keeping the result.
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Settings, WordDocumentResult } from "../../api/records";
import type { LoadedPdf } from "./pdfPages";
import { STOPPED_SENTENCE } from "./wordModel";
import { fakeShell } from "../../test/fakeShell";

const SETTINGS: Settings = {
  tools: [],
  aiBaseUrl: "http://127.0.0.1:1234/v1",
  aiModel: "vision-a",
  aiHasKey: false,
  scanIntervalSeconds: 60,
};
const RESULT: WordDocumentResult = {
  path: "docs/Plan.DOCX",
  format: "docx",
  content: "# Plan",
  warnings: [],
};
const CONFLICT = "CONFLICT: This file was created on disk. Reload it before saving.";

async function loadPanel(answer: (command: string, args: Record<string, unknown>) => unknown) {
  vi.resetModules();
  const { calls } = fakeShell((command, args) => {
    if (command === "ai_preferences") {
      return Promise.resolve({ preferredLocalModels: [], selections: {} });
    }
    if (command === "ai_provider_catalog") {
      return Promise.resolve({ connection: "ready", models: [] });
    }
    return answer(command, args);
  }).install();
  const pdf: LoadedPdf = {
    pageCount: 3,
    renderPage: (page) =>
      Promise.resolve({ image: `data:image/jpeg;base64,${page}`, pageText: "[]" }),
    destroy: vi.fn(() => Promise.resolve()),
  };
  vi.doMock("./pdfPages", () => ({ loadPdf: () => Promise.resolve(pdf) }));
  const { default: WordParsingPanel } = await import("./WordParsingPanel");
  return { calls, pdf, WordParsingPanel };
}

describe("WordParsingPanel", () => {
  it("stops a run and clears its progress when the model changes", async () => {
    let release: () => void = () => {};
    const { calls, pdf, WordParsingPanel } = await loadPanel((command) => {
      if (command === "prepare_word_document") {
        return { id: "s1", pdf: "", renderer: "LibreOffice", completedPages: { "1": true } };
      }
      if (command === "parse_word_page") return new Promise<void>((done) => (release = done));
      throw new Error(`unexpected ${command}`);
    });
    const onBusy = vi.fn();
    const onResult = vi.fn();
    const props = {
      projectId: "p1",
      path: "docs/Plan.DOCX",
      enabled: true,
      result: null,
      onEnabled: () => {},
      onResult,
      onBusy,
      onSaved: () => {},
    };
    const view = render(<WordParsingPanel {...props} settings={SETTINGS} />);
    const parse = await screen.findByRole("button", { name: "Parse all pages" });
    await waitFor(() => expect(parse).toBeEnabled());
    await userEvent.click(parse);
    await screen.findByText("1 / 3 pages complete · Analysing page 2");
    expect(screen.getByRole("progressbar", { name: "Word parsing progress" })).toHaveAttribute(
      "value",
      "1",
    );

    view.rerender(<WordParsingPanel {...props} settings={{ ...SETTINGS, aiModel: "vision-b" }} />);
    expect(screen.queryByRole("progressbar")).toBeNull();
    // The page already sent is finished; the run then ends at its next check.
    await act(async () => release());
    await screen.findByText(STOPPED_SENTENCE);
    expect(screen.queryByRole("progressbar")).toBeNull();
    expect(screen.getByRole("button", { name: "Parse all pages" })).toBeEnabled();
    expect(calls.filter((call) => call.command === "parse_word_page")).toHaveLength(1);
    expect(calls.map((call) => call.command)).not.toContain("complete_word_document");
    expect(pdf.destroy).toHaveBeenCalledOnce();
    expect(onBusy.mock.calls).toEqual([[true], [false]]);
    expect(onResult).not.toHaveBeenCalledWith(expect.objectContaining({ content: "# Plan" }), "s1");
  });

  it("saves the result beside the document once, then shows the refusal and keeps it", async () => {
    let writes = 0;
    const { calls, WordParsingPanel } = await loadPanel((command) => {
      if (command !== "write_file") throw new Error(`unexpected ${command}`);
      writes += 1;
      return writes === 1 ? Promise.resolve(null) : Promise.reject(CONFLICT);
    });
    const onSaved = vi.fn();
    render(
      <WordParsingPanel
        projectId="p1"
        path="docs/Plan.DOCX"
        settings={SETTINGS}
        enabled
        result={RESULT}
        onEnabled={() => {}}
        onResult={() => {}}
        onBusy={() => {}}
        onSaved={onSaved}
      />,
    );
    const save = screen.getByRole("button", { name: "Save Markdown" });
    await userEvent.click(save);
    await screen.findByText("Saved docs/Plan.md");
    expect(onSaved.mock.calls).toEqual([["docs/Plan.md"]]);
    expect(calls.find((call) => call.command === "write_file")?.args).toEqual({
      projectId: "p1",
      path: "docs/Plan.md",
      content: "# Plan",
      revision: null,
      force: false,
    });

    await userEvent.click(save);
    expect(await screen.findByRole("alert")).toHaveTextContent(CONFLICT);
    expect(onSaved).toHaveBeenCalledOnce();
    expect(screen.getByRole("button", { name: "Save Markdown" })).toBeEnabled();
  });
});
