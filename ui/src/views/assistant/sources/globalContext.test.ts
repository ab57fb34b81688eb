// The global context rules: includable entries, the tick rules with folders absorbing their
// contents, the lookup's project branch, and how a question's selections and tokens become
// preparations grouped by project.
import { describe, expect, it } from "vitest";
import type { DirectoryEntry, Project } from "../../../api/records";
import {
  entryNote,
  globalSendPlan,
  isIncludable,
  projectNamedBy,
  selectionKey,
  tickEntry,
  tickState,
  unselectedSources,
  type GlobalSelection,
} from "./globalContext";
import { globalLookup, filterListing } from "./lookupModel";

function project(id: string, name: string, extra: Partial<Project> = {}): Project {
  return {
    id,
    sourceId: "s",
    path: `/home/you/${name}`,
    name,
    alias: "",
    client: "",
    tags: [],
    color: "",
    pinned: false,
    hidden: false,
    lastOpened: 0,
    modifiedAt: 5,
    available: true,
    ...extra,
  };
}

const PROJECTS = [
  project("w", "website", { alias: "Site" }),
  project("b", "backend"),
  project("h", "hidden-one", { hidden: true }),
  project("o", "offline-one", { available: false }),
  project("a", "Ärger"),
];

const pick = (projectId: string, path: string, directory = false): GlobalSelection => ({
  projectId,
  projectName: projectId,
  path,
  directory,
});

function entry(path: string, directory = false, aiExcluded = false): DirectoryEntry {
  return {
    name: path.split("/").pop()!,
    path,
    directory,
    size: 0,
    modifiedAt: 0,
    aiExcluded,
  };
}

describe("includable entries", () => {
  it.each([
    ["any folder", "node_modules", true, true],
    ["a known name in any case", "Dockerfile", false, true],
    ["an ignore file", ".inspectorignore", false, true],
    ["an extension in upper case", "NOTES.MD", false, true],
    ["the last extension counts", "archive.tar.gz", false, false],
    ["a secret-looking extension", "server.pem", false, true],
    ["a dotfile named like an extension", ".env", false, true],
    ["an image", "logo.png", false, false],
    ["a name without extension", "notes", false, false],
  ])("%s", (_name, name, directory, expected) => {
    expect(isIncludable({ name, directory })).toBe(expected);
  });
});

describe("tick rules", () => {
  it("ticking a folder absorbs the selections inside it, other projects untouched", () => {
    const before = [pick("w", "Docs/a.md"), pick("w", "docsite.md"), pick("b", "docs/a.md")];
    const after = tickEntry(before, pick("w", "docs", true), true);
    expect(after.map(selectionKey)).toEqual(["w:docsite.md", "b:docs/a.md", "w:docs"]);
    expect(tickState(after, "w", "docs/A.md")).toEqual({ ticked: true, includedBy: "docs" });
    expect(tickState(after, "w", "docs")).toEqual({ ticked: true });
    expect(tickState(after, "w", "src/a.md")).toEqual({ ticked: false });
  });

  it("unticking removes the entry and nothing else", () => {
    const before = [pick("w", "a.md"), pick("w", "b.md")];
    expect(tickEntry(before, pick("w", "A.md"), false)).toEqual([pick("w", "b.md")]);
  });
});

describe("entry notes", () => {
  it.each([
    ["README.md", false, false, "Project overview"],
    ["project", false, false, "Project overview"],
    ["docs/readme.md", false, false, undefined],
    ["Docs", true, false, "Documentation folder"],
    ["documentation", true, false, "Documentation folder"],
    ["projects.md", false, false, undefined],
    [".env", false, true, "Permission required"],
    ["readme.md", false, true, "Project overview"],
  ])("%s", (path, directory, excluded, note) => {
    expect(entryNote(entry(path, directory, excluded))).toBe(note);
  });
});

describe("project labels", () => {
  it.each([
    [" site ", "w"],
    ["WEBSITE", "w"],
    ["hidden-one", undefined],
    ["offline-one", "o"],
    ["", undefined],
  ])("%s names %s", (label, id) => {
    expect(projectNamedBy(label, PROJECTS)?.id).toBe(id);
  });
});

describe("global lookup", () => {
  it.each([
    ["no slash yet lists matching visible, available projects", "e", ["Ärger", "backend", "Site"]],
    ["the text after a slash does not filter projects", "you/back", ["Ärger", "backend", "Site"]],
    ["a segment naming no project", "nothing/x", []],
  ])("%s", (_name, path, labels) => {
    const lookup = globalLookup(path, PROJECTS);
    expect(lookup.kind).toBe("projects");
    if (lookup.kind === "projects") {
      expect(lookup.entries.map((item) => item.name)).toEqual(labels);
      expect(lookup.entries.every((item) => item.projectRoot && item.directory)).toBe(true);
    }
  });

  it("a named project lists the folder part of the rest", () => {
    expect(globalLookup("SITE/docs/gu", PROJECTS)).toMatchObject({
      kind: "folder",
      project: { id: "w" },
      folder: "docs",
      name: "gu",
    });
    expect(globalLookup("site\\", PROJECTS)).toMatchObject({ folder: "", name: "" });
  });

  it("lists folders first, then names in order, filtered and cut at 30", () => {
    const entries = [
      entry("b.md"),
      entry("A.md"),
      entry("zeta", true),
      entry("alpha", true),
      entry("other.txt"),
    ];
    expect(filterListing(entries, "A").map((item) => item.name)).toEqual(["alpha", "zeta", "A.md"]);
    const many = Array.from({ length: 40 }, (_, index) => entry(`f${index}.md`));
    expect(filterListing(many, "")).toHaveLength(30);
  });
});

describe("global send plan", () => {
  it("groups selections and project tokens by project, the tokens becoming the selections", () => {
    const plan = globalSendPlan(
      [],
      ["Site/docs/a.md", "backend/src/x.rs", "site//b.md", "site/", "nobody/a.md", "notes.md"],
      PROJECTS,
    );
    expect(plan.preparations).toEqual([
      { projectId: "w", paths: ["docs/a.md", "b.md"] },
      { projectId: "b", paths: ["src/x.rs"] },
    ]);
    expect(plan.adopted?.map(selectionKey)).toEqual(["w:docs/a.md", "b:src/x.rs", "w:b.md"]);
    expect(plan.adopted?.[0]?.projectName).toBe("Site");
  });

  it("keeps earlier selections and adopts nothing when some existed", () => {
    const plan = globalSendPlan([pick("b", "docs", true)], ["site/a.md", "backend/DOCS"], PROJECTS);
    expect(plan.preparations).toEqual([
      { projectId: "b", paths: ["DOCS"] },
      { projectId: "w", paths: ["a.md"] },
    ]);
    expect(plan.adopted).toBeUndefined();
  });

  it("has nothing to prepare without selections or project tokens", () => {
    expect(globalSendPlan([], ["docs", "/x"], PROJECTS)).toEqual({ preparations: [] });
  });
});

it("finds the attached sources that no selection keeps", () => {
  const tag = (id: string, projectId: string, path: string) => ({
    id,
    path,
    directory: false,
    fileCount: 1,
    files: [],
    warnings: [],
    projectId,
    projectName: projectId,
  });
  const attached = [tag("1", "w", "Docs/A.md"), tag("2", "w", "b.md"), tag("3", "b", "docs/a.md")];
  expect(unselectedSources(attached, [pick("w", "docs/a.md")]).map((item) => item.id)).toEqual([
    "2",
    "3",
  ]);
});
