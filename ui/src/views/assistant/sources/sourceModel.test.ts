// Path comparison and the attached list: which paths an attached source already covers, what a
// new source replaces and where it goes, and the reader of permission requests.
import { describe, expect, it } from "vitest";
import {
  approvalCountLine,
  covers,
  groupApprovalPaths,
  idsByProject,
  mergeAttached,
  normalizeSourcePath,
  wantedPaths,
  type AttachedSource,
} from "./sourceModel";

function attached(id: string, path: string, directory = false, projectId = "p1"): AttachedSource {
  return {
    id,
    path,
    directory,
    fileCount: 1,
    files: [],
    warnings: [],
    projectId,
    projectName: projectId,
  };
}

describe("path comparison", () => {
  it.each([
    ["./Docs/", "docs"],
    ["src\\Main.rs", "src/main.rs"],
    ["././a", "./a"],
    ["a//", "a"],
  ])("normalises %s to %s", (path, normal) => {
    expect(normalizeSourcePath(path)).toBe(normal);
  });

  it.each([
    ["the same file in another case", attached("s", "Docs/A.md"), "docs/a.md", true],
    ["a file under a folder", attached("s", "docs", true), "DOCS\\guide\\a.md", true],
    ["the project folder covers all", attached("s", "", true), "any/thing", true],
    ["a sibling with the same prefix", attached("s", "doc", true), "docs/a.md", false],
    ["a file is not a folder", attached("s", "docs"), "docs/a.md", false],
    ["a folder does not cover its parent", attached("s", "docs/api", true), "docs", false],
  ])("%s", (_name, source, path, expected) => {
    expect(covers(source, path)).toBe(expected);
  });
});

describe("wantedPaths", () => {
  const list = [attached("f", "docs", true), attached("g", "notes.md", false, "p2")];

  it("drops duplicates and paths covered by a source of the same project", () => {
    expect(
      wantedPaths(["docs/a.md", "notes.md", "notes.md", "src", "./DOCS/"], list, "p1", false),
    ).toEqual(["notes.md", "src"]);
  });

  it("keeps covered paths for a Word result, which replaces what it covers", () => {
    expect(wantedPaths(["docs/a.docx"], list, "p1", true)).toEqual(["docs/a.docx"]);
  });
});

describe("mergeAttached", () => {
  it("a folder after a file inside it replaces the file, at the end of the list", () => {
    const file = attached("f", "docs/a.md");
    const other = attached("o", "notes.md");
    const foreign = attached("x", "docs/a.md", false, "p2");
    const folder = attached("d", "docs", true);
    expect(mergeAttached([file, other, foreign], [folder], "end")).toEqual({
      list: [other, foreign, folder],
      replaced: [file],
    });
  });

  it("a Word result replaces the source with its path and goes to the front", () => {
    const first = attached("a", "a.md");
    const old = attached("w1", "Report.docx");
    const result = attached("w2", "report.docx");
    expect(mergeAttached([first, old], [result], "front")).toEqual({
      list: [result, first],
      replaced: [old],
    });
  });
});

it("groups source ids by project in order of first appearance", () => {
  const list = [
    attached("a", "x", false, "p2"),
    attached("b", "y"),
    attached("c", "z", false, "p2"),
  ];
  expect(idsByProject(list)).toEqual([
    { projectId: "p2", ids: ["a", "c"] },
    { projectId: "p1", ids: ["b"] },
  ]);
});

describe("permission requests", () => {
  it("groups paths by parent folder in order of first appearance", () => {
    expect(
      groupApprovalPaths([".env", "config/keys.pem", "", "config/db/.env", "config/a"]),
    ).toEqual([
      { folder: "", names: [".env", ""] },
      { folder: "config", names: ["keys.pem", "a"] },
      { folder: "config/db", names: [".env"] },
    ]);
  });

  it.each([
    ["excluded", ["a", "b"], 2, "2 excluded paths."],
    ["credentials", ["a"], 1, "1 files with detected sensitive content."],
    [
      "excluded",
      ["a", "b"],
      7,
      "7 excluded paths · Showing 2; 5 more require the same permission.",
    ],
  ] as const)("counts %s paths", (kind, paths, totalPaths, line) => {
    expect(approvalCountLine({ kind, paths: [...paths], totalPaths })).toBe(line);
  });
});
