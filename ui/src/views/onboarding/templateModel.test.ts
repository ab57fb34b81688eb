// The template builder's tree, its starter-file names, the cleaning before a save and the
// protection toggle.
import { describe, expect, it } from "vitest";
import type { Template } from "../../api/records";
import {
  cleanTemplate,
  nextFileName,
  templateSummary,
  templateTree,
  toggleSecure,
  type TreeNode,
} from "./templateModel";

function template(directories: string[], paths: string[] = []): Template {
  return {
    id: "t",
    name: "T",
    directories,
    files: paths.map((path) => ({ path, content: "" })),
  };
}

/** The tree as indented lines, "/" marking folders. */
function outline(nodes: TreeNode[], depth = 0): string[] {
  return nodes.flatMap((node) => [
    `${"  ".repeat(depth)}${node.name}${node.directory ? "/" : ""}`,
    ...outline(node.children, depth + 1),
  ]);
}

describe("templateTree", () => {
  it("merges folder lines and file paths case-insensitively, folders first, in name order", () => {
    const tree = templateTree(
      template(
        ["docs", "App", "  ", "Docs//Notes", "Design\\Assets"],
        ["Design/Assets/logo.txt", "README.md", "DOCS/a.md", "App.md"],
      ),
    );
    expect(outline(tree)).toEqual([
      "App/",
      "Design/",
      "  Assets/",
      "    logo.txt",
      "docs/",
      "  Notes/",
      "  a.md",
      "App.md",
      "README.md",
    ]);
    expect(tree[1]?.children[0]?.path).toBe("Design/Assets");
  });
});

describe("nextFileName", () => {
  it.each([
    [0, "notes.md"],
    [1, "notes1.md"],
    [4, "notes4.md"],
  ])("names the file after %i files %s", (count, name) => {
    expect(nextFileName(count)).toBe(name);
  });
});

describe("cleanTemplate", () => {
  it("trims, turns backslashes into slashes and drops blank folder lines", () => {
    const cleaned = cleanTemplate({
      ...template([" Docs ", "", "Design\\Assets", "   "], [" Docs\\brief.md "]),
      name: "  Client kit ",
    });
    expect(cleaned).toMatchObject({
      name: "Client kit",
      directories: ["Docs", "Design/Assets"],
      files: [{ path: "Docs/brief.md", content: "" }],
    });
    expect(templateSummary(cleaned)).toBe("2 folders · 1 starter files");
  });
});

describe("toggleSecure", () => {
  const base = template(
    ["Docs", "App", "Secure"],
    ["Docs/brief.md", "docs/notes/a.md", "README.md"],
  );

  it("moves a folder with everything below it (any case) into Secure and back out", () => {
    const moved = toggleSecure(base, "Docs");
    expect(moved).toEqual({
      template: template(
        ["Secure/Docs", "App", "Secure"],
        ["Secure/Docs/brief.md", "Secure/Docs/notes/a.md", "README.md"],
      ),
    });
    if (!("template" in moved)) throw new Error("expected a template");
    expect(toggleSecure(moved.template, "Secure/Docs")).toEqual({
      template: template(
        ["Docs", "App", "Secure"],
        ["Docs/brief.md", "Docs/notes/a.md", "README.md"],
      ),
    });
  });

  it("merges folder lines that meet, and leaves the Secure folder itself alone", () => {
    const lines = template(["Secure\\Docs", "secure/docs", "Secure"], ["Secure/Docs/a.md"]);
    expect(toggleSecure(lines, "Secure/Docs")).toEqual({
      template: template(["Docs", "Secure"], ["Docs/a.md"]),
    });
    const nested = template(["App/Docs", "App"], ["App/Docs/x.md"]);
    expect(toggleSecure(nested, "App")).toEqual({
      template: template(["Secure/App/Docs", "Secure/App"], ["Secure/App/Docs/x.md"]),
    });
    expect(toggleSecure(base, "Secure")).toEqual({ template: base });
  });

  it.each([
    ["an existing folder at the target", template(["Docs", "Secure/Docs"]), "Docs", "Secure/Docs"],
    ["a file below the target", template(["Docs"], ["secure/docs/x.md"]), "Docs", "Secure/Docs"],
    [
      "a file meeting a folder",
      template(["Secure/readme.md"], ["README.md"]),
      "README.md",
      "Secure/README.md",
    ],
    [
      "moving out onto a file",
      template([], ["notes.md", "Secure/notes.md"]),
      "Secure/notes.md",
      "notes.md",
    ],
  ])("refuses a move onto %s", (_name, given, path, target) => {
    expect(toggleSecure(given, path)).toEqual({
      error: `A file or folder already exists at ${target}. Rename it before changing protection.`,
    });
  });
});
