// The project menu's actions: their order and wording on a project and on one of its folders,
// which are refused while the project is offline, and what each change or launch is built with.
import { afterEach, describe, expect, it, vi } from "vitest";
import { EMPTY_SNAPSHOT } from "../../state/shellVocabulary";
import { project } from "../../test/project";
import { projectMenuItems, type ItemContext, type ProjectMenuItem } from "./projectMenuItems";

const PROJECT = project("site", { id: "p1" });

// One line an item: "— " a separator, "# " a section label, "@ " the folder path; "(off)" marks
// a disabled action.
function lines(items: ProjectMenuItem[]): string[] {
  return items.map((item) => {
    switch (item.kind) {
      case "separator":
        return "—";
      case "label":
        return `# ${item.label}`;
      case "path":
        return `@ ${item.label}`;
      case "colours":
        return "colours";
      case "item":
        return item.disabled ? `${item.label} (off)` : item.label;
    }
  });
}

function context(fields: Partial<ItemContext>): ItemContext {
  return {
    project: PROJECT,
    settings: {
      ...EMPTY_SNAPSHOT.settings,
      tools: [{ id: "t1", name: "Editor", executable: "edit", args: [] }],
    },
    folder: undefined,
    update: vi.fn(() => () => Promise.resolve()),
    launch: vi.fn(() => () => Promise.resolve()),
    onOpenFolder: vi.fn(),
    onRename: vi.fn(),
    onDetails: vi.fn(),
    onToast: vi.fn(),
    ...fields,
  };
}

describe("project menu items", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("lists the project's actions, each launcher with its tool and each switch with its change", () => {
    const built = context({});
    expect(lines(projectMenuItems(built))).toEqual([
      "Rename display label…",
      "colours",
      "—",
      "Open in file manager",
      "Open terminal here",
      "Open PowerShell",
      "# Supported tools",
      "Start Cursor Desktop here",
      "# Custom tools",
      "Editor",
      "—",
      "Edit details…",
      "Pin project",
      "Hide project",
    ]);
    expect(vi.mocked(built.launch).mock.calls).toEqual([
      ["explorer"],
      ["cmd"],
      ["powershell"],
      ["cursor-desktop"],
      ["t1"],
    ]);
    expect(vi.mocked(built.update).mock.calls).toEqual([[{ pinned: true }], [{ hidden: true }]]);
  });

  it("on a folder of an offline project, leads with the folder and refuses what needs the disk", () => {
    const built = context({
      project: { ...PROJECT, alias: "Site", available: false, pinned: true, hidden: true },
      folder: "docs/drafts",
      settings: EMPTY_SNAPSHOT.settings,
    });
    expect(lines(projectMenuItems(built))).toEqual([
      "@ docs/drafts",
      "Open folder (off)",
      "Copy full path",
      "—",
      "# Project: Site",
      "Rename project display label…",
      "colours",
      "—",
      "# Selected folder",
      "Open in file manager (off)",
      "Open terminal here (off)",
      "Open PowerShell (off)",
      "# Supported tools",
      "Start Cursor Desktop here (off)",
      "—",
      "# Project: Site",
      "Edit project details…",
      "Unpin project",
      "Show project",
    ]);
    expect(vi.mocked(built.update).mock.calls).toEqual([[{ pinned: false }], [{ hidden: false }]]);
  });

  it("opens the folder and copies its full path", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    vi.stubGlobal("navigator", { clipboard: { writeText } });
    const built = context({ folder: "docs/drafts" });
    const items = projectMenuItems(built);
    const run = (label: string) => {
      const item = items.find((entry) => entry.kind === "item" && entry.label === label);
      return item?.kind === "item" ? item.run() : undefined;
    };
    await run("Open folder");
    await run("Copy full path");
    expect(built.onOpenFolder).toHaveBeenCalledWith(PROJECT, "docs/drafts");
    expect(writeText).toHaveBeenCalledWith("/home/me/Projects/site/docs/drafts");
    expect(built.onToast).toHaveBeenCalledWith("Folder path copied");
  });
});
