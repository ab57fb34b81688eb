// The sidebar's folder search as data: which hits of `search_folders` are shown, and the tree of
// projects and folders they form, with parent folders added for hits deeper down.
import type { Project, SearchHit } from "../../api/records";
import { compareNames, matchesFilter, projectLabel } from "../../state/projectNames";

export const FOLDER_DEPTH_LIMIT = 3;

/** The shown entries: kept hits with the project's label, plus a root for each matching project. */
export function shownFolderHits(
  hits: SearchHit[],
  projects: Project[],
  filter: string,
): SearchHit[] {
  const byId = new Map(projects.map((project) => [project.id, project]));
  const shown: SearchHit[] = [];
  const rooted = new Set<string>();
  for (const hit of hits) {
    const project = byId.get(hit.projectId);
    if (!project || project.hidden || hit.depth > FOLDER_DEPTH_LIMIT) continue;
    const label = projectLabel(project);
    if (hit.path === "") {
      if (!matchesFilter(project, filter) || rooted.has(project.id)) continue;
      rooted.add(project.id);
      shown.push({ ...hit, projectName: label, name: label });
    } else {
      shown.push({ ...hit, projectName: label });
    }
  }
  for (const project of projects) {
    if (project.hidden || rooted.has(project.id) || !matchesFilter(project, filter)) continue;
    const label = projectLabel(project);
    shown.push({
      projectId: project.id,
      projectName: label,
      path: "",
      name: label,
      excerpt: "",
      directory: true,
      depth: 0,
      matchKind: "metadata",
    });
  }
  return shown;
}

export interface FolderNode {
  key: string;
  name: string;
  hit: SearchHit;
  matched: boolean;
  children: FolderNode[];
}

function sortNodes(nodes: FolderNode[]): void {
  nodes.sort((a, b) => compareNames(a.name, b.name));
  for (const node of nodes) sortNodes(node.children);
}

/** One top node per project, folders below it by path component, all ordered by name. */
export function buildFolderTree(hits: SearchHit[]): FolderNode[] {
  const tops = new Map<string, FolderNode>();
  const topOf = (hit: SearchHit): FolderNode => {
    let top = tops.get(hit.projectId);
    if (!top) {
      top = {
        key: hit.projectId,
        name: hit.projectName,
        hit: { ...hit, path: "", name: hit.projectName, excerpt: "", directory: true, depth: 0 },
        matched: false,
        children: [],
      };
      tops.set(hit.projectId, top);
    }
    return top;
  };
  for (const hit of hits) {
    const top = topOf(hit);
    if (hit.path === "") {
      top.matched = true;
      top.hit = hit;
      continue;
    }
    const parts = hit.path.replace(/\\/g, "/").split("/").filter(Boolean);
    let node = top;
    parts.forEach((part, index) => {
      const path = parts.slice(0, index + 1).join("/");
      let child = node.children.find((entry) => entry.hit.path === path);
      if (!child) {
        child = {
          key: `${hit.projectId}/${path}`,
          name: part,
          hit: { ...hit, path, name: part, excerpt: "", directory: true, depth: index + 1 },
          matched: false,
          children: [],
        };
        node.children.push(child);
      }
      node = child;
    });
    node.matched = true;
    node.hit = { ...hit, path: parts.join("/") };
  }
  const nodes = Array.from(tops.values());
  sortNodes(nodes);
  return nodes;
}
