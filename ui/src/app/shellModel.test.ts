import { describe, expect, it } from "vitest";
import type { Integration, IntegrationProviderDescriptor, Project } from "../api/records";
import { EMPTY_SNAPSHOT } from "../state/shellVocabulary";
import {
  chooseMainScreen,
  keepUnlessChanged,
  placeName,
  replaceProject,
  workspaceIntegrations,
} from "./shellModel";

const project = (id: string, alias = ""): Project => ({
  id,
  sourceId: "s1",
  path: `/home/ada/projects/${id}`,
  name: id,
  alias,
  client: "",
  tags: [],
  color: "",
  pinned: false,
  hidden: false,
  lastOpened: 0,
  modifiedAt: 0,
  available: true,
});

const integration = (id: string, providerId: string, enabled = true): Integration => ({
  id,
  providerId,
  name: id,
  enabled,
  configVersion: 1,
  config: {},
});

const provider = (id: string, capabilities: string[]): IntegrationProviderDescriptor => ({
  id,
  name: id,
  description: "",
  configVersion: 1,
  capabilities,
  permissions: [],
  fields: [],
});

describe("main area", () => {
  const shown = project("p1");
  const workspace = integration("i1", "cursor");
  it.each([
    ["loading wins over any view", true, "settings", shown, workspace, "loading"],
    ["settings", false, "settings", undefined, undefined, "settings"],
    ["a shown project", false, "project", shown, undefined, "project"],
    ["a project gone from the snapshot", false, "project", undefined, undefined, "dashboard"],
    ["a workspace integration", false, "integration", undefined, workspace, "integration"],
    ["an integration that is no workspace", false, "integration", shown, undefined, "dashboard"],
    ["search", false, "search", undefined, undefined, "search"],
  ] as const)("%s", (_name, loading, view, selectedProject, selectedIntegration, screen) => {
    expect(chooseMainScreen({ loading, view, selectedProject, selectedIntegration })).toBe(screen);
  });

  it.each([
    ["project", project("p1", "Thesis"), undefined, "Thesis"],
    ["integration", undefined, workspace, "i1"],
    ["assistant", shown, workspace, "Assistant"],
    ["search", undefined, undefined, "Search"],
    ["settings", undefined, undefined, "Settings"],
    ["loading", shown, undefined, "Projects"],
    ["dashboard", shown, workspace, "Projects"],
  ] as const)("names the %s screen in the top bar", (screen, selected, integrated, name) => {
    expect(placeName(screen, selected, integrated)).toBe(name);
  });

  it("shows only enabled integrations whose provider offers a workspace", () => {
    const catalog = [provider("cursor", ["workspace"]), provider("notes", [])];
    const list = [
      integration("a", "cursor"),
      integration("b", "cursor", false),
      integration("c", "notes"),
      integration("d", "missing"),
    ];
    expect(workspaceIntegrations(list, catalog).map((entry) => entry.id)).toEqual(["a"]);
  });

  it("replaces a project by id or appends it", () => {
    const start = { ...EMPTY_SNAPSHOT, projects: [project("p1"), project("p2")] };
    const renamed = replaceProject(start, project("p1", "Renamed"));
    expect(renamed.projects.map((entry) => [entry.id, entry.alias])).toEqual([
      ["p1", "Renamed"],
      ["p2", ""],
    ]);
    expect(replaceProject(start, project("p3")).projects.map((entry) => entry.id)).toEqual([
      "p1",
      "p2",
      "p3",
    ]);
  });
});

describe("keepUnlessChanged", () => {
  const held = { ...EMPTY_SNAPSHOT, projects: [project("a"), project("b")] };

  it("keeps the held snapshot when a reload says the same", () => {
    const same = JSON.parse(JSON.stringify(held)) as typeof held;
    expect(keepUnlessChanged(held, same)).toBe(held);
  });

  it.each([
    ["a renamed project", { ...held, projects: [project("a", "Alpha"), project("b")] }],
    ["a removed project", { ...held, projects: [project("a")] }],
    [
      "a new index message",
      { ...held, indexStatus: { ...held.indexStatus, message: "Refreshed 2 projects." } },
    ],
  ])("takes the reload after %s", (_change, next) => {
    const kept = keepUnlessChanged(held, next);
    expect(kept).not.toBe(held);
    expect(kept).toEqual(next);
  });

  it("keeps the parts and projects that a changed reload left as they were", () => {
    const reload = (): typeof held => JSON.parse(JSON.stringify(held)) as typeof held;
    const finished = { ...reload(), indexStatus: { ...held.indexStatus, lastIndexed: 42 } };
    const afterPass = keepUnlessChanged(held, finished);
    expect(afterPass.indexStatus).toBe(finished.indexStatus);
    expect(afterPass.projects).toBe(held.projects);
    expect(afterPass.settings).toBe(held.settings);

    const renamed = reload();
    renamed.projects[0] = project("a", "Alpha");
    renamed.projects.push(project("c"));
    const afterRename = keepUnlessChanged(held, renamed);
    expect(afterRename.projects.map((entry) => entry.alias)).toEqual(["Alpha", "", ""]);
    expect(afterRename.projects[0]).toBe(renamed.projects[0]);
    expect(afterRename.projects[1]).toBe(held.projects[1]);
    expect(afterRename.projects[2]).toBe(renamed.projects[2]);
    expect(afterRename.indexStatus).toBe(held.indexStatus);
  });

  it("holds the reloaded list itself when every project in it is new", () => {
    const first = keepUnlessChanged(EMPTY_SNAPSHOT, held);
    expect(first.projects).toBe(held.projects);
    // The same list again (the page's shell hands back the member it holds) is the held one.
    const again = keepUnlessChanged(first, { ...held, indexStatus: { ...held.indexStatus } });
    expect(again).toBe(first);
  });
});
