// Filtering and sorting of the index statistics, the header's sort choice, and the cleaning of
// exclusion rules before saving.
import { describe, expect, it } from "vitest";
import type { IndexSettings, ProjectIndexStats } from "../../api/records";
import {
  INITIAL_SORT,
  cleanIndexing,
  nextSort,
  ruleCount,
  statusOptions,
  visibleRows,
  type StatSort,
} from "./indexModel";

function row(projectId: string, projectName: string, files: number, status = "indexed") {
  return {
    projectId,
    projectName,
    files,
    folders: 1,
    contentFiles: 0,
    excludedEntries: 0,
    skippedFiles: 0,
    truncatedFiles: 0,
    lastIndexed: 1,
    durationMs: 0,
    status,
    message: "",
  } as ProjectIndexStats;
}

const rows = [
  row("p10", "Project 10", 5),
  row("p2", "Project 2", 5),
  row("b", "alpha", 9, "error"),
  row("a", "Alpha", 9, "cleared"),
  row("z", "Ärger", 1, "neverIndexed"),
];
const ids = (sort: StatSort, text = "", status = "") =>
  visibleRows(rows, { text, status }, sort).map((entry) => entry.projectId);

describe("visibleRows", () => {
  it.each([
    {
      name: "name ascending, numbers by value, ties by id",
      sort: INITIAL_SORT,
      expected: ["a", "b", "z", "p2", "p10"],
    },
    {
      name: "name descending",
      sort: { key: "projectName", descending: true },
      expected: ["p10", "p2", "z", "a", "b"],
    },
    {
      name: "files descending, ties ascending by name then id",
      sort: { key: "files", descending: true },
      expected: ["a", "b", "p2", "p10", "z"],
    },
    {
      name: "files ascending keeps ascending ties",
      sort: { key: "files", descending: false },
      expected: ["z", "p2", "p10", "a", "b"],
    },
    {
      name: "status by label",
      sort: { key: "status", descending: false },
      expected: ["a", "b", "p2", "p10", "z"],
    },
  ] as { name: string; sort: StatSort; expected: string[] }[])("$name", ({ sort, expected }) => {
    expect(ids(sort)).toEqual(expected);
  });

  it.each([
    { text: "  PROJECT ", status: "", expected: ["p2", "p10"] },
    { text: "alp", status: "error", expected: ["b"] },
    { text: "", status: "running", expected: [] },
  ])("filters by '$text' and '$status'", ({ text, status, expected }) => {
    expect(ids(INITIAL_SORT, text, status)).toEqual(expected);
  });
});

describe("nextSort", () => {
  it.each([
    { from: INITIAL_SORT, key: "files", expected: { key: "files", descending: true } },
    {
      from: { key: "files", descending: true },
      key: "files",
      expected: { key: "files", descending: false },
    },
    {
      from: { key: "files", descending: true },
      key: "status",
      expected: { key: "status", descending: false },
    },
    { from: INITIAL_SORT, key: "projectName", expected: { key: "projectName", descending: true } },
  ] as { from: StatSort; key: StatSort["key"]; expected: StatSort }[])(
    "$from.key → $key",
    ({ from, key, expected }) => {
      expect(nextSort(from, key)).toEqual(expected);
    },
  );
});

describe("statusOptions", () => {
  it("offers the present statuses by label and keeps a chosen one that is gone", () => {
    expect(statusOptions(rows, "running")).toEqual([
      "cleared",
      "error",
      "indexed",
      "running",
      "neverIndexed",
    ]);
  });
});

describe("exclusion rules", () => {
  const typed = { folderPatterns: ["node_modules", "", "node_modules "], filePatterns: [] };
  it("counts typed rules and saves each pattern once", () => {
    expect(ruleCount(typed)).toBe(2);
    const indexing: IndexSettings = {
      followGitignore: false,
      folderPatterns: [" dist ", "dist", ""],
      filePatterns: ["*.log"],
      profiles: [
        {
          id: "custom-1",
          name: "  Mine ",
          description: " kept ",
          enabled: false,
          ...typed,
        },
      ],
    };
    expect(cleanIndexing(indexing)).toEqual({
      followGitignore: false,
      folderPatterns: ["dist"],
      filePatterns: ["*.log"],
      profiles: [
        {
          id: "custom-1",
          name: "Mine",
          description: " kept ",
          enabled: false,
          folderPatterns: ["node_modules"],
          filePatterns: [],
        },
      ],
    });
  });
});
