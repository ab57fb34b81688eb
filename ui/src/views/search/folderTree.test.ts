import { describe, expect, it } from "vitest";
import type { SearchHit } from "../../api/records";
import { buildFolderTree, shownFolderHits, type FolderNode } from "./folderTree";
import { searchSummary, indexAge, parentFolder } from "./searchModel";
import { project } from "../../test/project";

function hit(projectId: string, path: string, depth: number): SearchHit {
  const parts = path.split("/");
  return {
    projectId,
    projectName: projectId,
    path,
    name: parts[parts.length - 1] ?? "",
    excerpt: "",
    directory: true,
    depth,
    matchKind: "substring",
  };
}

/** Each node as "path[*]" (a star for matched nodes), depth first. */
function outline(nodes: FolderNode[]): string[] {
  return nodes.flatMap((node) => [
    `${node.hit.path === "" ? node.name : node.hit.path}${node.matched ? "*" : ""}`,
    ...outline(node.children),
  ]);
}

describe("folder search entries", () => {
  const projects = [
    project("acme", { alias: "Acme invoices" }),
    project("secret", { name: "invoices-hidden", hidden: true }),
    project("other"),
  ];
  it("drops hidden projects, deep hits and roots of projects that do not match", () => {
    const shown = shownFolderHits(
      [
        hit("secret", "", 0),
        hit("secret", "invoices", 1),
        hit("other", "", 0),
        hit("other", "a/b/c/invoices", 4),
        hit("other", "a/invoices", 2),
      ],
      projects,
      "invoices",
    );
    expect(shown.map((entry) => `${entry.projectName}:${entry.path}:${entry.matchKind}`)).toEqual([
      "other:a/invoices:substring",
      "Acme invoices::metadata",
    ]);
  });

  it("builds parent folders without a match and orders by name", () => {
    const tree = buildFolderTree([
      hit("p", "Docs/Invoices/2024", 3),
      hit("p", "Archive", 1),
      { ...hit("p", "", 0), name: "p" },
    ]);
    expect(outline(tree)).toEqual([
      "p*",
      "Archive*",
      "Docs",
      "Docs/Invoices",
      "Docs/Invoices/2024*",
    ]);
    expect(tree[0]?.children[1]?.children[0]?.children[0]?.hit.depth).toBe(3);
  });

  it("reads backslashes as separators", () => {
    expect(outline(buildFolderTree([hit("p", "Docs\\Old", 2)]))).toEqual([
      "p",
      "Docs",
      "Docs/Old*",
    ]);
  });
});

describe("search summary", () => {
  it.each([
    { state: { searching: true, searched: false, hits: 0, indexedFiles: 9 }, text: "Searching…" },
    { state: { searching: false, searched: true, hits: 1, indexedFiles: 9 }, text: "1 result" },
    {
      state: { searching: false, searched: true, hits: 149, indexedFiles: 9 },
      text: "149 results",
    },
    {
      state: { searching: false, searched: true, hits: 150, indexedFiles: 9 },
      text: "150 results · refine your search for more",
    },
    {
      state: { searching: false, searched: false, hits: 0, indexedFiles: 1234 },
      text: `${(1234).toLocaleString()} indexed files`,
    },
  ])("$text", ({ state, text }) => {
    expect(searchSummary(state)).toBe(text);
  });

  it.each([
    { lastIndexed: 0, text: "Build the index to search your files" },
    { lastIndexed: 1_000_000 - 5_000, text: "Indexed just now" },
    { lastIndexed: 1_000_000 - 300_000, text: "Indexed 5m ago" },
  ])("$text", ({ lastIndexed, text }) => {
    expect(indexAge(lastIndexed, 1_000_000)).toBe(text);
  });

  it.each([
    { path: "Docs/a.md", depth: 2, parent: { path: "Docs", depth: 1 } },
    { path: "a.md", depth: 1, parent: { path: "", depth: 0 } },
    { path: "a.md", depth: 0, parent: { path: "", depth: 0 } },
  ])("the folder of $path", ({ path, depth, parent }) => {
    expect(parentFolder(path, depth)).toEqual(parent);
  });
});
