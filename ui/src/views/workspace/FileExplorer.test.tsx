// The explorer's "Include in Assistant": it hands over the paths of the entries the context menu
// acts on (the whole selection when the clicked row is selected, else that row alone) and is not
// offered on the empty space; the project view turns each hand-over into a fresh source request.
import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { DirectoryEntry } from "../../api/records";
import type { MenuAction } from "../../components/Menu";
import { FileExplorer } from "./FileExplorer";
import { useFileOperations } from "./fileOperations";
import { nextSourceRequest } from "./workspaceModel";

const opened = vi.hoisted(() => ({ menus: [] as { label: string; actions: MenuAction[] }[] }));
// Like the real service, opening a menu stops the event so outer areas open none of their own.
vi.mock("../../components/ContextMenuService", () => ({
  useContextMenu:
    () => (event: { stopPropagation: () => void }, label: string, actions: MenuAction[]) => {
      event.stopPropagation();
      opened.menus.push({ label, actions });
    },
}));

const entry = (path: string, directory: boolean): DirectoryEntry => ({
  name: path.split("/").at(-1) ?? path,
  path,
  directory,
  size: 10,
  modifiedAt: 0,
  aiExcluded: false,
});
const DOCS = entry("notes/docs", true);
const PLAN = entry("notes/plan.md", false);
const TODO = entry("notes/todo.txt", false);

function Explorer(props: {
  selection: DirectoryEntry[];
  onSelect: (entries: DirectoryEntry[]) => void;
  onInclude: (paths: string[]) => void;
}) {
  const operations = useFileOperations({
    projectId: "p1",
    guard: () => Promise.resolve(),
    onCompleted: () => {},
    onFailed: () => {},
    onError: () => {},
  });
  return (
    <FileExplorer
      explorer={{
        project: { id: "p1", label: "Website", path: "/home/me/Website" },
        view: {
          directory: "notes",
          listing: { folder: "notes", entries: [DOCS, PLAN, TODO], loading: false, error: "" },
          selection: props.selection,
          expanded: [],
          refresh: 0,
          activeFile: "",
          rememberPositions: false,
        },
        operations,
        launch: null,
        variants: [],
        actions: {
          select: props.onSelect,
          openFile: () => {},
          showFolder: () => {},
          toggleFolder: () => {},
          refresh: () => {},
          created: () => {},
          include: props.onInclude,
          error: () => {},
        },
      }}
    />
  );
}

/** Opens the menu on a row (by its path) or on the list's empty space and returns its actions. */
function menuOf(selection: DirectoryEntry[], target: string | null) {
  opened.menus = [];
  const onSelect = vi.fn();
  const onInclude = vi.fn();
  render(<Explorer selection={selection} onSelect={onSelect} onInclude={onInclude} />);
  const element =
    target === null
      ? screen.getByRole("tree", { name: "Project files" })
      : screen.getByTitle(new RegExp(`^${target}( ·|$)`));
  fireEvent.contextMenu(element);
  expect(opened.menus).toHaveLength(1);
  return { menu: opened.menus[0], onSelect, onInclude };
}

describe("Include in Assistant in the explorer menu", () => {
  it.each<[string, DirectoryEntry[], string, string[]]>([
    [
      "a selected row includes the whole selection",
      [PLAN, DOCS],
      DOCS.path,
      [PLAN.path, DOCS.path],
    ],
    ["an unselected row includes itself alone", [PLAN, DOCS], TODO.path, [TODO.path]],
    ["a row with nothing selected includes itself", [], DOCS.path, [DOCS.path]],
  ])("%s", (_name, selection, target, paths) => {
    const { menu, onInclude } = menuOf(selection, target);
    const include = menu?.actions[0];
    expect(include?.label).toBe("Include in Assistant");
    void include?.run();
    expect(onInclude).toHaveBeenCalledExactlyOnceWith(paths);
  });

  it("is not offered on the empty space of the list", () => {
    const { menu } = menuOf([PLAN], null);
    expect(menu?.label).toBe("Project files");
    expect(menu?.actions.map((action) => action.label)).not.toContain("Include in Assistant");
  });
});

describe("source requests", () => {
  it("carry a token one higher than the previous, even for the same paths", () => {
    const first = nextSourceRequest(undefined, ["docs"]);
    const second = nextSourceRequest(first, ["docs"]);
    expect(second).toEqual({ token: first.token + 1, paths: ["docs"] });
    expect(nextSourceRequest(second, ["a.docx"], "word-7")).toEqual({
      token: first.token + 2,
      paths: ["a.docx"],
      wordResultId: "word-7",
    });
  });
});
