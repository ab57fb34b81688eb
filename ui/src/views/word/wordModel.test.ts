// The page arithmetic and texts of visual Word parsing: the drawing scale and canvas size, the
// text items sent with a page, the pages a session holds, and the saved Markdown's name.
import { describe, expect, it } from "vitest";
import {
  canvasSize,
  completedCount,
  markdownTarget,
  pageTextItems,
  runningStatus,
} from "./wordModel";

describe("page scale and canvas", () => {
  it.each([
    // [width, height] in points → canvas pixels
    ["US Letter at twice its size", 612, 792, 1224, 1584],
    ["A0 portrait, longer side at the limit", 2384, 3370, 1274, 1800],
    ["A0 landscape", 3370, 2384, 1800, 1274],
    ["a square that reaches the limit exactly", 900, 900, 1800, 1800],
    ["a small label, never above twice", 100, 50, 200, 100],
    ["fractional points round up", 595.28, 841.89, 1191, 1684],
  ])("%s", (_, width, height, canvasWidth, canvasHeight) => {
    expect(canvasSize(width, height)).toEqual({ width: canvasWidth, height: canvasHeight });
  });

  it("draws the longer side of any large page at exactly 1,800 pixels", () => {
    for (let height = 900; height <= 20_000; height += 7.3) {
      const size = canvasSize(height * 0.7, height);
      expect(size.height).toBe(1800);
    }
  });
});

describe("page text items", () => {
  it("keeps strings with font, size and position, and skips items without a string", () => {
    const items = pageTextItems(
      [
        { str: "Title", fontName: "g_d0_f1", transform: [18, 0, 0, 18, 72.5, 700.4], hasEOL: true },
        { type: "beginMarkedContent" } as never,
        { str: "", fontName: "g_d0_f2", transform: [11, 0, 0, 11, 72, 680], hasEOL: true },
        // Rotated text: the size is the length of the second column, not its y element.
        { str: "Side", fontName: "g_d0_f9", transform: [0, 12, -3, 4, -0.4, 99.49] },
      ],
      { g_d0_f1: { fontFamily: "serif" }, g_d0_f2: { fontFamily: "" } },
    );
    expect(items).toEqual([
      { text: "Title", font: "serif", sizePt: 18, x: 73, y: 700, endOfLine: true },
      { text: "", font: "g_d0_f2", sizePt: 11, x: 72, y: 680, endOfLine: true },
      { text: "Side", font: "g_d0_f9", sizePt: 5, x: 0, y: 99, endOfLine: false },
    ]);
    // A position that rounds to zero from below is written as 0, not -0.
    expect(JSON.stringify(items[2])).toContain('"x":0,');
  });

  it.each([
    [[10.04, 0, 0, 10.04], 10],
    [[0, 0, 7.25, 7.25], 10.3],
    [[1, 0, 0, 0.05], 0.1],
  ])("rounds the size of %j to one decimal", (matrix, size) => {
    const [item] = pageTextItems([{ str: "x", fontName: "f", transform: [...matrix, 0, 0] }], {});
    expect(item?.sizePt).toBe(size);
  });
});

describe("completed pages", () => {
  it("counts only keys that are page numbers of this document", () => {
    const pages = { "1": {}, "3": {}, "7": {}, "0": {}, "02": {}, x: {} };
    expect(completedCount(pages, 3)).toBe(2);
    expect(completedCount(pages, 7)).toBe(3);
    expect(completedCount({}, 500)).toBe(0);
  });
});

describe("the saved Markdown file", () => {
  it.each([
    ["Report.docx", "Report.md"],
    ["docs/Plan.DOCX", "docs/Plan.md"],
    ["a.DocX", "a.md"],
    ["drafts.docx/notes.docx", "drafts.docx/notes.md"],
    ["minutes.docx.docx", "minutes.docx.md"],
  ])("%s is saved as %s", (path, target) => {
    expect(markdownTarget(path)).toBe(target);
  });
});

describe("running status", () => {
  it.each([
    [undefined, "Rendering Word document…"],
    [{ completed: 1, total: 3, renderer: "LibreOffice" }, "1 / 3 pages complete"],
    [
      { completed: 1, total: 3, page: 3, renderer: "LibreOffice" },
      "1 / 3 pages complete · Analysing page 3",
    ],
  ])("%j reads %s", (progress, text) => {
    expect(runningStatus(progress)).toBe(text);
  });
});
