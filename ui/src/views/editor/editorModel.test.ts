import { codeLanguage, csvRows, footerType, initialMode, lineCount, zoomStep } from "./editorModel";

describe("editor rules", () => {
  it.each<[number, 1 | -1, number]>([
    [15, 1, 16],
    [15, -1, 14],
    [13, 1, 14],
    [14, 1, 16],
    [46, 1, 46],
    [50, -1, 46],
    [9, -1, 9],
    [3, 1, 9],
  ])("zoom from %d by %d gives %d", (size, direction, next) => {
    expect(zoomStep(size, direction)).toBe(next);
  });

  it.each([
    ["notes/Makefile", "MAKEFILE"],
    ["README.MD", "Markdown"],
    ["src/app.tsx", "TSX"],
    ["archive.tar.gz", "GZ"],
    ["trailing.", "Plain text"],
  ])("footer type of %s is %s", (path, type) => {
    expect(footerType(path)).toBe(type);
  });

  it.each([
    ["", 1],
    ["one", 1],
    ["a\nb\n", 3],
    ["a\r\nb", 2],
  ])("%j has %d lines", (text, lines) => {
    expect(lineCount(text)).toBe(lines);
  });

  it.each([
    ["a.MDX", "markdown"],
    ["a.cjs", "javascript"],
    ["a.tsx", "typescript"],
    ["a.scss", "css"],
    ["a.hpp", "cpp"],
    ["a.cs", "csharp"],
    ["dir.py/README", "plain"],
    ["a.txt", "plain"],
  ])("%s is %s", (path, language) => {
    expect(codeLanguage(path)).toBe(language);
  });

  it.each([
    ["a.md", "split", true, "split"],
    ["a.md", "split", false, "preview"],
    ["a.md", "other", true, "preview"],
    ["a.txt", undefined, true, "edit"],
  ] as const)("mode of %s stored %s", (path, stored, remember, mode) => {
    expect(initialMode(path, stored, remember, "preview")).toBe(mode);
  });

  it("reads CSV records, skipping explanatory and malformed lines", () => {
    const content = [
      "CSV file with 3 records.",
      'Row 1: ["name","age","town"]',
      'Row 2: ["Ada","36","London","extra","more"]',
      'Row 3: ["x", 1]',
      'Row x: ["bad"]',
      'Row 4: ["not closed"',
      ' Row 5: ["indented"]',
      'Row 6: ["a\\nb"]',
    ].join("\n");
    expect(csvRows(content)).toEqual([
      { number: "1", cells: ["name", "age", "town"] },
      { number: "2", cells: ["Ada", "36", "London", "extra", "more"] },
      { number: "6", cells: ["a\nb"] },
    ]);
  });
});
