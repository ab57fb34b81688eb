// The template builder's rules: the starter template, the cleaning applied before a save, the
// live tree of folders and starter files, and moving an item into or out of the Secure/ folder
// that indexing and AI context leave out.
import type { Template } from "../../api/records";

export const STARTER_PROJECT_MD = [
  "# {{name}}",
  "",
  "Client: {{client}}",
  "",
  "## Overview",
  "",
  "## Tasks",
  "",
  "- [ ] First step",
  "",
].join("\n");

export function starterTemplate(id: string): Template {
  return {
    id,
    name: "My project template",
    directories: ["Docs", "App", "Secure"],
    files: [{ path: "PROJECT.md", content: STARTER_PROJECT_MD }],
  };
}

const slashes = (text: string) => text.trim().replace(/\\/g, "/");

/** The template as saved: trimmed name, folder lines and file paths, "/" separators, no blanks. */
export function cleanTemplate(template: Template): Template {
  return {
    ...template,
    name: template.name.trim(),
    directories: template.directories.map(slashes).filter((line) => line !== ""),
    files: template.files.map((file) => ({ ...file, path: slashes(file.path) })),
  };
}

export function templateSummary(template: Template): string {
  const folders = template.directories.length.toLocaleString();
  const files = template.files.length.toLocaleString();
  return `${folders} folders · ${files} starter files`;
}

/** The name "Add file" gives the next starter file, by the current number of files. */
export function nextFileName(count: number): string {
  return count === 0 ? "notes.md" : `notes${count}.md`;
}

export interface TreeNode {
  /** Segments joined by "/", spelled as first seen. */
  path: string;
  name: string;
  directory: boolean;
  children: TreeNode[];
}

const isSecure = (segment: string) => segment.toLowerCase() === "secure";
const segmentsOf = (text: string) =>
  slashes(text)
    .split("/")
    .filter((part) => part !== "");

export function isProtectedPath(path: string): boolean {
  return segmentsOf(path).some(isSecure);
}

/** Folder lines and file paths merged into one tree; folders first, then names in locale order. */
export function templateTree(template: Template): TreeNode[] {
  const root: TreeNode = { path: "", name: "", directory: true, children: [] };
  const add = (text: string, file: boolean) => {
    const segments = segmentsOf(text);
    let parent = root;
    segments.forEach((segment, index) => {
      const directory = !(file && index === segments.length - 1);
      const lower = segment.toLowerCase();
      let node = parent.children.find(
        (child) => child.directory === directory && child.name.toLowerCase() === lower,
      );
      if (!node) {
        const path = parent.path === "" ? segment : `${parent.path}/${segment}`;
        node = { path, name: segment, directory, children: [] };
        parent.children.push(node);
      }
      parent = node;
    });
  };
  template.directories.forEach((line) => add(line, false));
  template.files.forEach((file) => add(file.path, true));
  const sort = (nodes: TreeNode[]) => {
    nodes.sort((a, b) =>
      a.directory !== b.directory ? (a.directory ? -1 : 1) : a.name.localeCompare(b.name),
    );
    nodes.forEach((node) => sort(node.children));
  };
  sort(root.children);
  return root.children;
}

export type ToggleResult = { template: Template } | { error: string };

/**
 * Moves the item at `path` (with everything below it) under "Secure/", or out of its first
 * Secure segment when it is already protected. Refuses a move that would make two entries
 * collide; a node named Secure itself is left as it is.
 */
export function toggleSecure(template: Template, path: string): ToggleResult {
  const segments = segmentsOf(path);
  if (segments.length === 0 || isSecure(segments[segments.length - 1] ?? "")) return { template };
  const secureAt = segments.findIndex(isSecure);
  const target =
    secureAt < 0
      ? `Secure/${segments.join("/")}`
      : segments.filter((_, index) => index !== secureAt).join("/");
  const source = segments.join("/").toLowerCase();
  const moved = (text: string) => {
    const lower = text.toLowerCase();
    return lower === source || lower.startsWith(`${source}/`);
  };
  const move = (text: string) => (moved(text) ? target + text.slice(source.length) : text);
  const collision = {
    error: `A file or folder already exists at ${target}. Rename it before changing protection.`,
  };

  const lines = template.directories.map(slashes);
  const paths = template.files.map((file) => slashes(file.path));
  const targetLower = target.toLowerCase();
  const clashes = (text: string) => {
    const lower = text.toLowerCase();
    return lower === targetLower || lower.startsWith(`${targetLower}/`);
  };
  if ([...lines, ...paths].some((text) => !moved(text) && clashes(text))) return collision;

  const directories: string[] = [];
  for (const line of lines.map(move)) {
    if (!directories.some((kept) => kept.toLowerCase() === line.toLowerCase())) {
      directories.push(line);
    }
  }
  const files = template.files.map((file, index) => ({ ...file, path: move(paths[index] ?? "") }));
  const seen = new Set(directories.map((line) => line.toLowerCase()));
  for (const file of files) {
    const lower = file.path.toLowerCase();
    if (seen.has(lower)) return collision;
    seen.add(lower);
  }
  return { template: { ...template, directories, files } };
}
