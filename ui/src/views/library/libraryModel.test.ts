import { describe, expect, it } from "vitest";
import type { Project } from "../../api/records";
import {
  dashboardRows,
  recentList,
  shortcutCapacity,
  shownShortcuts,
  visibleProjects,
  type DashboardFilters,
} from "./libraryModel";
import {
  collationLocale,
  matchesFilter,
  projectLabel,
  relativeTime,
} from "../../state/projectNames";
import { project } from "../../test/project";

const ids = (projects: Project[]) => projects.map((entry) => entry.id);

describe("project label", () => {
  it.each([
    { alias: "  ", label: "folder" },
    { alias: "", label: "folder" },
    { alias: "  Shop  ", label: "Shop" },
  ])("alias $alias gives $label", ({ alias, label }) => {
    expect(projectLabel(project("p", { name: "folder", alias }))).toBe(label);
  });
});

describe("filter match", () => {
  const website = project("w", { name: "Website", client: "ACME Ltd" });
  it.each([
    { filter: "web  acme", target: website, match: true },
    { filter: "  WEB acme ", target: website, match: true },
    { filter: "web acme", target: project("x", { name: "Website" }), match: false },
    { filter: "web acme", target: project("y", { client: "ACME" }), match: false },
    { filter: "design", target: project("t", { tags: ["Design"] }), match: true },
    { filter: "projects/t", target: project("t"), match: true },
    { filter: "   ", target: project("any"), match: true },
  ])("$filter against $target.name is $match", ({ filter, target, match }) => {
    expect(matchesFilter(target, filter)).toBe(match);
  });

  it("applies to the dashboard table too", () => {
    const rows = dashboardRows([website, project("other", { name: "Other" })], {
      filter: "web  acme",
      sourceId: "",
      includeHidden: false,
      sort: "recent",
    });
    expect(ids(rows)).toEqual(["w"]);
  });
});

describe("name order", () => {
  it("ignores case and accents and counts numbers, in the sidebar and the dashboard alike", () => {
    const list = ["Website redesign", "dotfiles", "Project 10", "project 2", "Émile", "apps"].map(
      (name) => project(name, { name }),
    );
    const expected = ["apps", "dotfiles", "Émile", "project 2", "Project 10", "Website redesign"];
    expect(ids(visibleProjects(list, ""))).toEqual(expected);
    const rows = dashboardRows(list, {
      filter: "",
      sourceId: "",
      includeHidden: false,
      sort: "name",
    });
    expect(ids(rows)).toEqual(expected);
  });

  it.each([
    ["C", "en"],
    ["c", "en"],
    ["POSIX", "en"],
    ["en-US-POSIX", "en"],
    ["en-US-u-va-posix", "en"],
    ["de-DE", "de-DE"],
    ["ca-ES", "ca-ES"],
  ])("orders the %s locale as %s", (resolved, used) => {
    expect(collationLocale(resolved)).toBe(used);
  });
});

describe("sidebar lists", () => {
  it("drops hidden projects and orders by label", () => {
    const list = [
      project("b", { name: "beta" }),
      project("h", { name: "alpha-hidden", hidden: true }),
      project("a", { name: "zeta", alias: "Alpha" }),
    ];
    expect(ids(visibleProjects(list, ""))).toEqual(["a", "b"]);
  });

  it("keeps the five newest opened projects", () => {
    const list = [1, 2, 3, 4, 5, 6, 0].map((opened) =>
      project(`p${opened}`, { lastOpened: opened * 1000 }),
    );
    expect(ids(recentList(list))).toEqual(["p6", "p5", "p4", "p3", "p2"]);
  });

  it.each([
    { height: undefined, capacity: 3 },
    { height: 389, capacity: 1 },
    { height: 390, capacity: 2 },
    { height: 450, capacity: 2 },
    { height: 519, capacity: 2 },
    { height: 520, capacity: 3 },
    { height: 699, capacity: 3 },
    { height: 700, capacity: 4 },
  ])("a body $height px high holds $capacity shortcuts", ({ height, capacity }) => {
    expect(shortcutCapacity(height)).toBe(capacity);
  });

  it.each([
    { selected: null, shown: ["p1", "p2"] },
    { selected: "p6", shown: ["p1", "p6"] },
    { selected: "p2", shown: ["p1", "p2"] },
  ])("with 7 pinned and $selected selected shows $shown", ({ selected, shown }) => {
    const pinned = [1, 2, 3, 4, 5, 6, 7].map((n) => project(`p${n}`, { pinned: true }));
    expect(ids(shownShortcuts(pinned, shortcutCapacity(450), selected))).toEqual(shown);
  });
});

describe("relative time", () => {
  const now = Date.UTC(2026, 5, 15, 12, 0, 0);
  it.each([
    { ago: null, text: "Not opened" },
    { ago: 59, text: "Just now" },
    { ago: -30, text: "Just now" },
    { ago: 60, text: "1m ago" },
    { ago: 300, text: "5m ago" },
    { ago: 3600, text: "1h ago" },
    { ago: 86400 * 6 + 86399, text: "6d ago" },
    { ago: 604800, text: new Date(now - 604800 * 1000).toLocaleDateString() },
  ])("$ago seconds ago reads $text", ({ ago, text }) => {
    expect(relativeTime(ago === null ? 0 : now - ago * 1000, now)).toBe(text);
  });
});

describe("dashboard rows", () => {
  const list = [
    project("b", { name: "Bravo", lastOpened: 500, modifiedAt: 1 }),
    project("a", { name: "Alpha", lastOpened: 500, modifiedAt: 3 }),
    project("n", { name: "Never", modifiedAt: 2, sourceId: "s2" }),
    project("h", { name: "Hidden", lastOpened: 900, hidden: true }),
    project("c", { name: "Charlie", lastOpened: 700 }),
  ];
  const base: DashboardFilters = { filter: "", sourceId: "", includeHidden: false, sort: "recent" };
  it.each([
    {
      name: "recent: newest first, ties by label, never opened last",
      filters: base,
      rows: ["c", "a", "b", "n"],
    },
    { name: "name", filters: { ...base, sort: "name" as const }, rows: ["a", "b", "c", "n"] },
    {
      name: "last updated",
      filters: { ...base, sort: "modified" as const },
      rows: ["a", "n", "b", "c"],
    },
    {
      name: "with hidden",
      filters: { ...base, includeHidden: true },
      rows: ["h", "c", "a", "b", "n"],
    },
    { name: "one source", filters: { ...base, sourceId: "s2" }, rows: ["n"] },
  ])("$name", ({ filters, rows }) => {
    expect(ids(dashboardRows(list, filters))).toEqual(rows);
  });
});
