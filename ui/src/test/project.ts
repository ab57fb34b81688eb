// A project record for tests: an available, unpinned, shown project in source "s1" whose folder
// is named after its id, with the fields the case sets.
import type { Project } from "../api/records";

export function project(id: string, fields: Partial<Project> = {}): Project {
  return {
    id,
    sourceId: "s1",
    path: `/home/me/Projects/${id}`,
    name: id,
    alias: "",
    client: "",
    tags: [],
    color: "#83a9ff",
    pinned: false,
    hidden: false,
    lastOpened: 0,
    modifiedAt: 0,
    available: true,
    ...fields,
  };
}
