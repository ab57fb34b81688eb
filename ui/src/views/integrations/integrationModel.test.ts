// Which library project an integration project opens, what a filter keeps, and the toolbar's
// figures.
import { describe, expect, it } from "vitest";
import type { IntegrationGroup, IntegrationProject, Project } from "../../api/records";
import {
  checkedTime,
  filterGroups,
  indexLibrary,
  matchingProject,
  workspaceSummary,
} from "./integrationModel";

function project(name: string, path: string, pathStatus = "available"): IntegrationProject {
  return { id: name, name, path, color: "#b4c6ec", pathStatus, pathMessage: "Folder exists" };
}

function libraryProject(id: string, path: string): Project {
  return {
    id,
    sourceId: "s",
    path,
    name: id,
    alias: "",
    client: "",
    tags: [],
    color: "",
    pinned: false,
    hidden: false,
    lastOpened: 0,
    modifiedAt: 0,
    available: true,
  };
}

describe("matching a library project by its folder", () => {
  const library = indexLibrary([
    libraryProject("alpha", "/data/Clients/Alpha"),
    libraryProject("beta", "C:\\Clients\\Beta"),
  ]);
  it.each([
    ["the same path", "/data/Clients/Alpha", "alpha"],
    ["another letter case", "/DATA/clients/ALPHA", "alpha"],
    ["a trailing separator", "/data/Clients/Alpha/", "alpha"],
    ["backslashes and a trailing backslash", "c:\\clients\\beta\\", "beta"],
    ["forward slashes for a backslash path", "C:/Clients/Beta", "beta"],
    ["a longer path", "/data/Clients/Alpha/Docs", undefined],
    ["a path prefix", "/data/Clients/Alph", undefined],
  ])("%s", (_, path, expected) => {
    expect(matchingProject(library, project("x", path))?.id).toBe(expected);
  });
});

describe("filtering groups", () => {
  const groups: IntegrationGroup[] = [
    {
      id: "g1",
      name: "Client work",
      projects: [project("Website", "/w/site"), project("Shop", "/w/store")],
    },
    {
      id: "g2",
      name: "Personal",
      projects: [project("Notes", "/p/notes"), project("Blog", "/p/web")],
    },
    { id: "g3", name: "Empty", projects: [] },
  ];
  const shown = (filter: string) =>
    filterGroups(groups, filter).map(
      (group) => `${group.name}: ${group.projects.map((entry) => entry.name).join(",")}`,
    );
  it.each([
    [
      "no filter shows every group, empty ones too",
      "",
      ["Client work: Website,Shop", "Personal: Notes,Blog", "Empty: "],
    ],
    [
      "blank text is no filter",
      "   ",
      ["Client work: Website,Shop", "Personal: Notes,Blog", "Empty: "],
    ],
    ["a group name keeps all its projects", "client", ["Client work: Website,Shop"]],
    ["a project name keeps only that project", "NOTES", ["Personal: Notes"]],
    ["a path counts as well as a name", "/p/web", ["Personal: Blog"]],
    ["the text is trimmed", "  shop ", ["Client work: Shop"]],
    ["matches in several groups", "web", ["Client work: Website", "Personal: Blog"]],
    ["an empty group whose name matches is hidden", "empty", []],
    ["nothing matching hides every group", "zzz", []],
  ])("%s", (_, filter, expected) => {
    expect(shown(filter)).toEqual(expected);
  });
});

describe("the toolbar's figures", () => {
  const format = (value: number) => value.toLocaleString("en-US");
  it.each([
    [[project("A", "/a"), project("B", "/b")], "2 projects · 2 groups"],
    [
      [project("A", "/a", "missing"), project("B", "b", "invalid")],
      "2 projects · 2 groups · 2 unavailable",
    ],
  ])("counts projects, groups and unavailable folders", (projects, expected) => {
    const workspace = {
      groups: [
        { id: "1", name: "One", projects },
        { id: "2", name: "Two", projects: [] },
      ],
      warnings: [],
      checkedAt: 0,
    };
    expect(workspaceSummary(workspace, format)).toBe(expected);
  });

  it("shows the check time as two-digit hours and minutes", () => {
    expect(checkedTime(new Date(2026, 0, 5, 7, 3).getTime())).toBe("07:03");
    expect(checkedTime(new Date(2026, 0, 5, 23, 59).getTime())).toBe("23:59");
  });
});
