import type { FileOperationRequest, FileOperationResult } from "../../api/records";
import { FILE_SETTING_DEFAULTS } from "../editor/editorModel";
import {
  EMPTY_SESSION,
  bumpFileVersions,
  clipboardAfter,
  closePath,
  containsPath,
  dockedAssistantWidth,
  fileVersion,
  formatSize,
  explorerColumnWidth,
  narrowLayout,
  readSession,
  sessionAfterOperation,
  sessionText,
  type WorkspaceSession,
} from "./workspaceModel";

const files = FILE_SETTING_DEFAULTS;
const noTabs = { ...files, restoreOpenFiles: false };
const forget = { ...files, rememberSession: false };

describe("workspace session", () => {
  it.each<[string, string | undefined, typeof files, Partial<WorkspaceSession>]>([
    ["absent", undefined, files, {}],
    ["not JSON", "{oops", files, {}],
    ["a list", "[1]", files, {}],
    ["not remembered", '{"tab":"files"}', forget, {}],
    ["an unknown tab", '{"tab":"settings"}', files, { tab: "overview" }],
    [
      "cleaned lists",
      '{"openFiles":["a.md","",3,"a.md","b.md"],"expandedFolders":["x","x",null]}',
      files,
      { openFiles: ["a.md", "b.md"], activeFile: "a.md", expandedFolders: ["x"] },
    ],
    [
      "an active file outside the tabs",
      '{"openFiles":["a.md","b.md"],"activeFile":"c.md"}',
      files,
      { openFiles: ["a.md", "b.md"], activeFile: "a.md" },
    ],
    [
      "tabs not restored",
      '{"tab":"files","openFiles":["a.md"],"activeFile":"a.md","expandedFolders":["d"]}',
      noTabs,
      { tab: "files", expandedFolders: ["d"] },
    ],
    [
      "a hidden explorer and a folder",
      '{"explorerVisible":false,"directory":"docs"}',
      files,
      { explorerVisible: false, directory: "docs" },
    ],
    ["a falsy explorer flag", '{"explorerVisible":0,"directory":7}', files, {}],
  ])("reads %s", (_name, stored, settings, expected) => {
    expect(readSession(stored, settings)).toEqual({ ...EMPTY_SESSION, ...expected });
  });

  it("writes null when not remembered and no tabs when they are not restored", () => {
    const session = { ...EMPTY_SESSION, tab: "files" as const, openFiles: ["a"], activeFile: "a" };
    expect(sessionText(session, forget)).toBe("null");
    expect(JSON.parse(sessionText(session, noTabs))).toMatchObject({
      tab: "files",
      openFiles: [],
      activeFile: "",
    });
    expect(readSession(sessionText(session, files), files)).toEqual(session);
  });

  it.each([
    ["the active middle tab", ["a", "b", "c"], "b", "b", "c"],
    ["the active last tab", ["a", "b", "c"], "c", "c", "b"],
    ["an inactive tab", ["a", "b", "c"], "a", "c", "a"],
    ["the only tab", ["a"], "a", "a", ""],
  ])("closing %s", (_name, openFiles, activeFile, closed, next) => {
    const session = { ...EMPTY_SESSION, openFiles, activeFile };
    expect(closePath(session, closed).activeFile).toBe(next);
  });
});

describe("docked Assistant and narrow layouts", () => {
  it.each([
    [1000, 420, false, 420],
    [600, 420, false, 330],
    [600, 500, true, 450],
    [250, 420, false, 150],
    [2000, 90, true, 150],
  ])("body %d, stored %d, resized %s gives %d", (body, stored, resized, width) => {
    expect(dockedAssistantWidth(body, stored, resized)).toBe(width);
  });

  it.each([
    [900, true, null, false],
    [850, true, 0.38, false],
    [600, true, 0.38, true],
    [500, false, null, false],
  ])("width %d docked %s", (width, docked, share, below) => {
    expect(narrowLayout(width, docked)).toEqual({ explorerShare: share, assistantBelow: below });
  });

  it.each([
    // A 683-pixel body with the Assistant beside: 38 % of the 308 pixels it leaves.
    [683, true, 375, 117],
    [900, true, 420, 238],
    [683, false, 0, 238],
    // Below the content, the Assistant leaves the whole width to the files.
    [500, true, 275, 190],
  ])("body %d docked %s (dock %d) gives an explorer of %d", (body, docked, dock, width) => {
    expect(explorerColumnWidth(238, body, docked, dock)).toBe(width);
  });
});

describe("paths after file operations", () => {
  it.each([
    ["Docs", "docs/a.md", true],
    ["docs\\Sub", "Docs/sub", true],
    ["docs", "docs2/a.md", false],
    ["docs/a.md", "docs", false],
  ])("%s contains %s: %s", (outer, inner, expected) => {
    expect(containsPath(outer, inner)).toBe(expected);
  });

  const session: WorkspaceSession = {
    ...EMPTY_SESSION,
    directory: "notes/deep",
    openFiles: ["readme.md", "notes/deep/a.md", "Notes/b.md"],
    activeFile: "notes/deep/a.md",
    expandedFolders: ["notes", "other"],
  };

  it("follows a move to the destination", () => {
    const request: FileOperationRequest = {
      kind: "move",
      paths: ["notes"],
      destination: "archive",
    };
    const result: FileOperationResult = {
      completed: [{ source: "notes", destination: "archive/notes" }],
      error: null,
    };
    expect(sessionAfterOperation(session, request, result)).toEqual({
      ...session,
      directory: "archive/notes/deep",
      openFiles: ["readme.md", "archive/notes/deep/a.md", "archive/notes/b.md"],
      activeFile: "archive/notes/deep/a.md",
      expandedFolders: ["archive/notes", "other"],
    });
  });

  it("drops deleted paths, even those the result does not list", () => {
    const request: FileOperationRequest = {
      kind: "delete",
      paths: ["notes/deep"],
      destination: null,
    };
    const result: FileOperationResult = { completed: [], error: "Stopped part-way." };
    expect(sessionAfterOperation(session, request, result)).toEqual({
      ...session,
      directory: "notes",
      openFiles: ["readme.md", "Notes/b.md"],
      activeFile: "readme.md",
    });
  });

  it.each<[string, "move" | "copy", FileOperationRequest, string[] | null]>([
    ["a cut after its move", "move", { kind: "move", paths: ["a"], destination: "z" }, ["b"]],
    [
      "a copy after a move",
      "copy",
      { kind: "move", paths: ["a"], destination: "z" },
      ["z/a/x", "b"],
    ],
    ["a copy after a copy", "copy", { kind: "copy", paths: ["a"], destination: "z" }, ["a/x", "b"]],
    [
      "a copy after a delete",
      "copy",
      { kind: "delete", paths: ["a", "b"], destination: null },
      null,
    ],
  ])("clipboard: %s", (_name, kind, request, expected) => {
    const completed =
      request.kind === "delete"
        ? [
            { source: "a", destination: null },
            { source: "b", destination: null },
          ]
        : [{ source: "a", destination: "z/a" }];
    const after = clipboardAfter({ kind, paths: ["a/x", "b"] }, request, {
      completed,
      error: null,
    });
    expect(after?.paths ?? null).toEqual(expected);
  });

  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1535, "1 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [2_621_440, "2.5 MB"],
  ])("size %d reads %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("per-file refresh counters", () => {
  it("grow once per reported file, whatever the case of its path", () => {
    const first = bumpFileVersions(new Map(), ["Docs/Notes.md", "docs/notes.md", "README.md"]);
    const second = bumpFileVersions(first, ["readme.MD"]);
    expect(
      ["docs/NOTES.md", "README.md", "other.md"].map((path) => fileVersion(second, path)),
    ).toEqual([1, 2, 0]);
    // Each report makes a new map, so a screen holding the old one sees the change.
    expect(fileVersion(first, "README.md")).toBe(1);
  });
});
