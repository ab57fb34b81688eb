import { describe, expect, it } from "vitest";
import type { CompletionDiagnostics, InspectorContextView } from "../../api/records";
import {
  INITIAL_SCAN_FORM,
  accessButtonDisabled,
  budgetValue,
  canSave,
  excerptTitle,
  mainButton,
  responseLine,
  reviewLines,
  scanOptions,
  selectedProfileId,
  validBudget,
  type MainButtonInput,
  type SaveInput,
} from "./inspectorModel";

describe("the input budget", () => {
  it.each([
    ["", 0, false],
    ["  ", 0, false],
    ["3", 3, false],
    ["4", 4, true],
    ["32", 32, true],
    ["96", 96, true],
    ["97", 97, false],
    ["4.5", 4.5, false],
    ["-8", -8, false],
    ["1e1", 10, true],
  ])("%j is %d KiB, sendable: %s", (text, value, valid) => {
    expect(budgetValue(text)).toBe(value);
    expect(validBudget(budgetValue(text))).toBe(valid);
  });

  it("rejects a field the browser could not read as a number", () => {
    expect(validBudget(Number.NaN)).toBe(false);
  });
});

describe("scan options", () => {
  it("start at a standard 32 KiB scan with nothing else", () => {
    expect(scanOptions(INITIAL_SCAN_FORM)).toEqual({
      level: "standard",
      inputKib: 32,
      focus: "",
      additionalFile: "",
      excludePatterns: [],
    });
  });

  it("trim the paths and keep the exclusion lines as typed", () => {
    const options = scanOptions({
      level: "deep",
      budgetText: "8",
      focus: "  src/app \n",
      excludeText: " samples/\r\n**/notes*.md\n",
      additionalFile: "\tprivate/handover.md ",
    });
    expect(options).toEqual({
      level: "deep",
      inputKib: 8,
      focus: "src/app",
      additionalFile: "private/handover.md",
      excludePatterns: [" samples/", "**/notes*.md", ""],
    });
  });
});

describe("the selected prompt profile", () => {
  const inspector = {
    outputTokens: 4096,
    timeoutMinutes: 5,
    defaultProfileId: "standard",
    profiles: [
      { id: "standard", name: "Standard", prompt: "p", templates: [] },
      { id: "brief", name: "Brief", prompt: "p", templates: [] },
    ],
  };
  it.each([
    ["brief", "brief"],
    ["", "standard"],
    ["removed", "standard"],
  ])("a choice of %j sends %j", (choice, sent) => {
    expect(selectedProfileId(inspector, choice)).toBe(sent);
  });
  it("sends none without inspector settings", () => {
    expect(selectedProfileId(undefined, "brief")).toBeNull();
  });
});

function context(change: Partial<InspectorContextView> = {}): InspectorContextView {
  return {
    id: "c1",
    destination: "http://127.0.0.1:1234/v1 · qwen",
    inputBytes: 12_697,
    budgetBytes: 32_768,
    outputTokens: 4096,
    prompt: "prompt",
    systemPrompt: "system",
    tree: ["README.md", "src", "src/main.rs"],
    documents: [{ path: "README.md", content: "# Hi", truncated: false, approved: false }],
    coverage: {
      visited: 1520,
      excluded: 7,
      withheldDocuments: 2,
      redactedDocuments: 1,
      omittedDocuments: 0,
      omittedPaths: 0,
      traversalLimited: false,
    },
    ...change,
  };
}

describe("review lines", () => {
  const OUTPUT_NOTE =
    " The input budget measures UTF-8 bytes. Your model’s context window also needs room for the response.";

  it("count size, coverage and the requested output with locale separators", () => {
    expect(reviewLines(context(), "en-US")).toEqual({
      size: "12.4 of 32 KiB input · 3 paths · 1 excerpts",
      coverage:
        "1,520 entries visited · 7 excluded · 2 documents withheld · 1 documents with redactions",
      omissions: null,
      output: `Up to 4,096 output tokens requested.${OUTPUT_NOTE}`,
    });
  });

  it("show one decimal even for whole and tiny sizes", () => {
    expect(reviewLines(context({ inputBytes: 4096 }), "en-US").size).toMatch(/^4\.0 of 32 KiB/);
    expect(reviewLines(context({ inputBytes: 20 }), "en-US").size).toMatch(/^0\.0 of 32 KiB/);
  });

  it("leave the output limit to a command-line provider", () => {
    expect(reviewLines(context({ outputTokens: null }), "en-US").output).toBe(
      `The provider sets the output limit.${OUTPUT_NOTE}`,
    );
  });

  it.each([
    [
      "omitted paths",
      { omittedPaths: 1200, omittedDocuments: 0, traversalLimited: false },
      "1,200 eligible paths and 0 candidate documents omitted by limits. Focus on a folder for a more targeted scan.",
    ],
    [
      "omitted documents",
      { omittedPaths: 0, omittedDocuments: 3, traversalLimited: false },
      "0 eligible paths and 3 candidate documents omitted by limits. Focus on a folder for a more targeted scan.",
    ],
    [
      "a limited traversal alone",
      { omittedPaths: 0, omittedDocuments: 0, traversalLimited: true },
      "0 eligible paths and 0 candidate documents omitted by limits. Part of the tree was beyond the scan limits or could not be read. Focus on a folder for a more targeted scan.",
    ],
  ])("report %s", (_, coverage, line) => {
    const shown = context({ coverage: { ...context().coverage, ...coverage } });
    expect(reviewLines(shown, "en-US").omissions).toBe(line);
  });

  it.each([
    [false, false, "docs/a.md"],
    [true, false, "docs/a.md (compacted)"],
    [false, true, "docs/a.md (one-time approval)"],
    [true, true, "docs/a.md (compacted) (one-time approval)"],
  ])("title an excerpt truncated %s, approved %s as %j", (truncated, approved, title) => {
    expect(excerptTitle({ path: "docs/a.md", content: "", truncated, approved })).toBe(title);
  });
});

describe("the provider response line", () => {
  const base: CompletionDiagnostics = {
    status: 500,
    finishReason: null,
    completionTokens: null,
    tokenLimit: 4096,
    bodyExcerpt: "",
    truncated: false,
  };
  it.each([
    [{}, "HTTP 500 · Requested limit 4,096 tokens"],
    [
      { status: 200, finishReason: "length", completionTokens: 12_000 },
      "HTTP 200 · Finish reason length · 12,000 output tokens · Requested limit 4,096 tokens",
    ],
    [{ completionTokens: 0 }, "HTTP 500 · 0 output tokens · Requested limit 4,096 tokens"],
  ])("%j reads %j", (change, line) => {
    expect(responseLine({ ...base, ...change }, "en-US")).toBe(line);
  });
});

describe("the main button", () => {
  const idle: MainButtonInput = {
    step: "",
    available: true,
    prepared: false,
    approved: false,
    hasDraft: false,
    modelReady: true,
    preferencesSaving: false,
    inputKib: 32,
  };
  it.each<[string, Partial<MainButtonInput>, string, boolean, boolean]>([
    ["idle", {}, "Scan and review context", true, false],
    ["offline", { available: false }, "Scan and review context", true, true],
    ["without a ready model", { modelReady: false }, "Scan and review context", true, true],
    ["while preferences save", { preferencesSaving: true }, "Scan and review context", true, true],
    ["with a 3 KiB budget", { inputKib: 3 }, "Scan and review context", true, true],
    ["with a 97 KiB budget", { inputKib: 97 }, "Scan and review context", true, true],
    ["with a 4.5 KiB budget", { inputKib: 4.5 }, "Scan and review context", true, true],
    ["with an empty budget", { inputKib: 0 }, "Scan and review context", true, true],
    ["while scanning", { step: "scan" }, "Scanning locally…", true, true],
    ["while the access changes", { step: "access" }, "Scan and review context", true, true],
    ["after a draft", { hasDraft: true }, "Scan and review context", false, false],
    ["before approval", { prepared: true }, "Send approved context", true, true],
    [
      "approved, whatever the picker and budget say",
      { prepared: true, approved: true, modelReady: false, inputKib: 0 },
      "Send approved context",
      true,
      false,
    ],
    [
      "approved after a draft",
      { prepared: true, approved: true, hasDraft: true },
      "Send approved context",
      true,
      false,
    ],
    [
      "approved but offline",
      { prepared: true, approved: true, available: false },
      "Send approved context",
      true,
      true,
    ],
    ["while drafting", { prepared: true, approved: true, step: "draft" }, "Drafting…", true, true],
  ])("%s", (_, change, label, primary, disabled) => {
    expect(mainButton({ ...idle, ...change })).toEqual({ label, primary, disabled });
  });
});

describe("saving and the access button", () => {
  const ready: SaveInput = {
    step: "",
    available: true,
    access: true,
    writeBlocked: null,
    draftText: "# Project\n",
  };
  it.each<[string, Partial<SaveInput>, boolean]>([
    ["ready", {}, true],
    ["offline", { available: false }, false],
    ["read-only", { access: false }, false],
    ["access unknown", { access: undefined }, false],
    ["blocked by the scan", { writeBlocked: "PROJECT.md is too large to replace." }, false],
    ["with blank text", { draftText: " \n\t" }, false],
    ["while saving", { step: "save" }, false],
    ["while the access changes", { step: "access" }, false],
  ])("a draft %s can be saved: %s", (_, change, allowed) => {
    expect(canSave({ ...ready, ...change })).toBe(allowed);
  });

  it.each<[boolean | undefined, "" | "save", boolean, boolean]>([
    [undefined, "", true, true],
    [false, "", true, false],
    [true, "", true, false],
    [false, "save", true, true],
    [false, "", false, true],
    [true, "", false, false],
  ])("access %s, step %j, online %s: disabled %s", (access, step, available, disabled) => {
    expect(accessButtonDisabled(access, step, available)).toBe(disabled);
  });
});
