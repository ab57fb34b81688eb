// The file explorer of the Files tab: one folder of the project as a tree whose folders also
// expand in place, with selection, a new-entry form, a context menu, keys, drag and drop, and the
// file operations of the controller. Entries the AI features leave out are marked red.
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type DragEvent,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import {
  ChevronDown,
  ChevronRight,
  ClipboardPaste,
  File,
  FileCode,
  FileImage,
  FilePlus,
  FileText,
  Folder,
  FolderPlus,
  House,
  RotateCw,
  Undo2,
} from "lucide-react";
import { call, errorText } from "../../api/commands";
import type { DirectoryEntry } from "../../api/records";
import { useContextMenu } from "../../components/ContextMenuService";
import { useCommand } from "../../state/useCommand";
import type { MenuAction } from "../../components/Menu";
import { LAUNCHER_LABELS } from "../projects/launcherLabels";
import { joinPath, type ToolVariant } from "../projects/projectRules";
import { attachScrollMemory } from "../editor/scrollMemory";
import { FILE_DRAG_TYPE, writeDragData } from "../../state/fileDrag";
import type { FileOperations } from "./fileOperations";
import { containsPath, entryIcon, formatSize, parentOf } from "./workspaceModel";

export interface FolderListing {
  folder: string;
  entries: DirectoryEntry[];
  loading: boolean;
  error: string;
}

/** The project the explorer shows. */
export interface ExplorerProject {
  id: string;
  label: string;
  path: string;
}

/** The folder on view and the state around it. */
export interface ExplorerView {
  directory: string;
  listing: FolderListing;
  selection: DirectoryEntry[];
  expanded: string[];
  refresh: number;
  activeFile: string;
  rememberPositions: boolean;
}

/** What the explorer asks of the project view. */
export interface ExplorerActions {
  select: (entries: DirectoryEntry[]) => void;
  openFile: (path: string) => void;
  showFolder: (path: string) => void;
  toggleFolder: (path: string, open: boolean) => void;
  refresh: () => void;
  created: (path: string, directory: boolean) => void;
  /** Hands project-relative paths to the Assistant as sources. */
  include: (paths: string[]) => void;
  error: (sentence: string) => void;
}

/** Everything the explorer works with, grouped by what it is. */
export interface ExplorerController {
  project: ExplorerProject;
  view: ExplorerView;
  operations: FileOperations;
  /** Starts a launcher in a folder; null leaves the launchers out of the menu. */
  launch: ((toolId: string, path: string) => void) | null;
  variants: ToolVariant[];
  actions: ExplorerActions;
}

const ICONS = { folder: Folder, text: FileText, image: FileImage, code: FileCode, file: File };

/**
 * A click handler for the controls that show a folder or open an entry. The first click of a
 * double-click has already done its work, and showing a folder puts other controls under the
 * pointer (a row, "Parent folder"): the second click opens and shows nothing, whatever it lands on.
 */
function firstClickOnly(run: () => void) {
  return (event: MouseEvent) => {
    if (event.detail > 1) return;
    run();
  };
}

function tooltipOf(entry: DirectoryEntry): string {
  let text = entry.path;
  if (!entry.directory) text += ` · ${formatSize(entry.size)}`;
  if (entry.aiExcluded) {
    text += " · Excluded from Assistant by default";
    if (entry.aiExclusionReason) text += `: ${entry.aiExclusionReason}`;
  }
  return text;
}

interface NewEntry {
  directory: boolean;
  folder: string;
}

export function FileExplorer({ explorer: given }: { explorer: ExplorerController }) {
  // Showing another folder takes away the row or button that had the focus, and the explorer's
  // keys (paste, delete, Escape) apply only inside the column: the column itself takes the focus,
  // unless a breadcrumb has it (the breadcrumbs stay).
  const [column, setColumn] = useState<HTMLElement | null>(null);
  const explorer: ExplorerController = {
    ...given,
    actions: {
      ...given.actions,
      showFolder: (path) => {
        if (column && !document.activeElement?.closest(".explorer-crumbs")) {
          column.focus({ preventScroll: true });
        }
        given.actions.showFolder(path);
      },
    },
  };

  const { project, view, operations } = explorer;
  const { directory, listing, selection } = view;
  const projectLabel = project.label;
  const openMenu = useContextMenu();
  const [newEntry, setNewEntry] = useState<NewEntry | null>(null);
  const [dropTarget, setDropTarget] = useState<string | null>(null);
  const [list, setList] = useState<HTMLDivElement | null>(null);
  const busy = operations.busy;
  const clipboard = operations.clipboard;
  const shownEntries = listing.folder === directory ? listing.entries : [];

  // While an operation runs the project view makes the tab content inert, and closing the
  // new-entry form removes the field that had the focus: either way the focus falls to the page,
  // where the explorer's keys no longer reach. When the operation ends (done, failed or
  // cancelled) or the form closes, the column takes the focus back, unless the user has put it
  // somewhere else meanwhile. A layout effect, so no key press can come between.
  const idle = !busy && newEntry === null;
  const wasIdle = useRef(idle);
  useLayoutEffect(() => {
    const ended = idle && !wasIdle.current;
    wasIdle.current = idle;
    if (!ended || !column) return;
    const focused = document.activeElement;
    if (focused === null || focused === document.body) column.focus({ preventScroll: true });
  }, [idle, column]);

  useEffect(() => {
    if (!list || !view.rememberPositions) return;
    return attachScrollMemory(list, `quillet:workspace:${project.id}:explorer:${directory}`);
  }, [list, view.rememberPositions, project.id, directory]);

  const selected = (entry: DirectoryEntry) => selection.some((item) => item.path === entry.path);
  const dragSet = (entry: DirectoryEntry) => {
    if (selected(entry)) return selection;
    explorer.actions.select([entry]);
    return [entry];
  };
  const cutPaths = clipboard?.kind === "move" ? clipboard.paths : [];

  const dropProps = (folder: string) => ({
    onDragOver: (event: DragEvent) => {
      if (busy || !event.dataTransfer.types.includes(FILE_DRAG_TYPE)) return;
      event.preventDefault();
      event.stopPropagation();
      event.dataTransfer.dropEffect = event.ctrlKey || event.metaKey ? "copy" : "move";
      setDropTarget(folder);
    },
    onDragLeave: () => setDropTarget((current) => (current === folder ? null : current)),
    onDrop: (event: DragEvent) => {
      event.stopPropagation();
      setDropTarget(null);
      if (!event.dataTransfer.types.includes(FILE_DRAG_TYPE)) return;
      operations.drop(event, folder);
    },
  });

  const copyText = (text: string) =>
    navigator.clipboard
      .writeText(text)
      .catch((failure: unknown) => explorer.actions.error(errorText(failure)));

  const showMenu = (event: MouseEvent, entry: DirectoryEntry | null) => {
    const set = entry ? dragSet(entry) : [];
    const target = entry ? (entry.directory ? entry.path : parentOf(entry.path)) : directory;
    const title =
      set.length > 1 ? `${set.length} selected items` : (entry?.name ?? "Project files");
    const actions: MenuAction[] = [];
    if (set.length > 0) {
      actions.push({
        label: "Include in Assistant",
        run: () => explorer.actions.include(set.map((item) => item.path)),
      });
    }
    if (entry) {
      actions.push(
        entry.directory
          ? { label: "Open folder", run: () => explorer.actions.showFolder(entry.path) }
          : { label: "Open file", run: () => explorer.actions.openFile(entry.path) },
      );
      if (entry.directory) {
        const open = view.expanded.includes(entry.path);
        actions.push({
          label: open ? "Collapse folder" : "Expand folder",
          run: () => explorer.actions.toggleFolder(entry.path, !open),
        });
      }
    }
    if (set.length > 0) {
      actions.push(
        { label: "Cut", shortcut: "Ctrl+X", disabled: busy, run: () => operations.cut(set) },
        { label: "Copy", shortcut: "Ctrl+C", disabled: busy, run: () => operations.copy(set) },
      );
    }
    actions.push({
      label: entry?.directory ? "Paste into folder" : "Paste",
      shortcut: "Ctrl+V",
      disabled: !clipboard || busy,
      run: () => operations.paste(target),
    });
    if (set.length > 0) {
      actions.push({
        label: "Delete…",
        shortcut: "Del",
        disabled: busy,
        run: () => operations.remove(set),
      });
    }
    const relative = entry ? entry.path : directory;
    actions.push(
      { label: "Copy relative path", run: () => copyText(relative === "" ? "." : relative) },
      { label: "Copy full path", run: () => copyText(joinPath(project.path, relative)) },
    );
    const launch = explorer.launch;
    if (launch) {
      actions.push({
        label:
          entry && !entry.directory ? "Open containing folder" : LAUNCHER_LABELS.fileManager.here,
        run: () => launch(LAUNCHER_LABELS.fileManager.toolId, target),
      });
    }
    if (!entry || entry.directory) {
      const folder = entry ? entry.path : directory;
      actions.push(
        { label: "New file…", run: () => setNewEntry({ directory: false, folder }) },
        { label: "New folder…", run: () => setNewEntry({ directory: true, folder }) },
      );
    }
    actions.push({ label: "Refresh files", run: explorer.actions.refresh });
    if (launch) {
      actions.push(
        {
          label: LAUNCHER_LABELS.terminal.here,
          run: () => launch(LAUNCHER_LABELS.terminal.toolId, target),
        },
        {
          label: LAUNCHER_LABELS.powershell.here,
          run: () => launch(LAUNCHER_LABELS.powershell.toolId, target),
        },
      );
      for (const variant of explorer.variants) {
        actions.push({
          label: `Start ${variant.name} here`,
          section: "Supported tools",
          run: () => launch(variant.toolId, target),
        });
      }
    }
    openMenu(event, title, actions);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    const field = (event.target as HTMLElement).closest("input, textarea, select");
    if (field || busy || event.altKey) return;
    const ctrl = event.ctrlKey || event.metaKey;
    const key = event.key.toLowerCase();
    if (ctrl && !event.shiftKey && (key === "x" || key === "c") && selection.length > 0) {
      event.preventDefault();
      if (key === "x") operations.cut(selection);
      else operations.copy(selection);
    } else if (ctrl && !event.shiftKey && key === "v" && clipboard) {
      event.preventDefault();
      const only = selection.length === 1 ? selection[0] : undefined;
      operations.paste(only ? (only.directory ? only.path : parentOf(only.path)) : directory);
    } else if (!ctrl && event.key === "Delete" && selection.length > 0) {
      event.preventDefault();
      operations.remove(selection);
    } else if (event.key === "Escape") {
      operations.clear();
    }
  };

  const segments = directory === "" ? [] : directory.split("/");
  const renderRows = (entries: DirectoryEntry[], depth: number) =>
    entries.map((entry) => (
      <EntryRow
        key={entry.path}
        entry={entry}
        depth={depth}
        explorer={explorer}
        selected={selected(entry)}
        cut={cutPaths.some((path) => containsPath(path, entry.path))}
        dropTarget={dropTarget === entry.path}
        dropProps={entry.directory ? dropProps(entry.path) : undefined}
        onDragStart={(event) => {
          if (busy) {
            event.preventDefault();
            return;
          }
          writeDragData(event.dataTransfer, project.id, dragSet(entry));
        }}
        onContextMenu={(event) => showMenu(event, entry)}
        renderChildren={(children) => renderRows(children, depth + 1)}
      />
    ));

  return (
    <section
      ref={setColumn}
      className="file-explorer"
      aria-label="File explorer"
      tabIndex={-1}
      onKeyDown={onKeyDown}
    >
      <header className="explorer-head">
        <h2>PROJECT FILES</h2>
        {clipboard && (
          <button
            type="button"
            className="icon-button"
            aria-label="Paste into current folder"
            title={`Paste ${clipboard.paths.length} item(s) into ${directory || projectLabel}`}
            disabled={busy}
            onClick={() => operations.paste(directory)}
          >
            <ClipboardPaste size={15} aria-hidden />
          </button>
        )}
        <button
          type="button"
          className="icon-button"
          aria-label="New file"
          title="New file"
          onClick={() => setNewEntry({ directory: false, folder: directory })}
        >
          <FilePlus size={15} aria-hidden />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="New folder"
          title="New folder"
          onClick={() => setNewEntry({ directory: true, folder: directory })}
        >
          <FolderPlus size={15} aria-hidden />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label="Refresh files"
          title="Refresh files"
          onClick={explorer.actions.refresh}
        >
          <RotateCw size={15} aria-hidden className={listing.loading ? "spinning" : undefined} />
        </button>
      </header>
      <nav className="explorer-crumbs" aria-label="Folder path">
        <button
          type="button"
          className={`crumb-button${dropTarget === "" ? " drop-target" : ""}`}
          aria-label="Project root"
          title={projectLabel}
          onClick={firstClickOnly(() => explorer.actions.showFolder(""))}
          {...dropProps("")}
        >
          <House size={13} aria-hidden />
        </button>
        {segments.map((segment, index) => {
          const path = segments.slice(0, index + 1).join("/");
          return (
            <button
              key={path}
              type="button"
              className={`crumb-button${dropTarget === path ? " drop-target" : ""}`}
              onClick={firstClickOnly(() => explorer.actions.showFolder(path))}
              {...dropProps(path)}
            >
              {segment}
            </button>
          );
        })}
      </nav>
      {directory !== "" && (
        <button
          type="button"
          className="parent-folder"
          onClick={firstClickOnly(() => explorer.actions.showFolder(parentOf(directory)))}
          {...dropProps(parentOf(directory))}
        >
          <Undo2 size={13} aria-hidden /> Parent folder
        </button>
      )}
      {newEntry && (
        <NewEntryForm
          key={`${newEntry.directory}:${newEntry.folder}`}
          projectId={project.id}
          projectLabel={projectLabel}
          entry={newEntry}
          onClose={() => setNewEntry(null)}
          onCreated={(path) => {
            setNewEntry(null);
            explorer.actions.created(path, newEntry.directory);
          }}
          onError={explorer.actions.error}
        />
      )}
      <div
        ref={setList}
        className={`explorer-list${dropTarget === directory ? " drop-target" : ""}`}
        role="tree"
        aria-label="Project files"
        onContextMenu={(event) => {
          const target = event.target as HTMLElement;
          if (target.closest("input, textarea, [role=alert]")) return;
          showMenu(event, null);
        }}
        {...dropProps(directory)}
      >
        {listing.loading && shownEntries.length === 0 ? (
          <p className="explorer-note">Loading…</p>
        ) : listing.error && listing.folder === directory ? (
          <p className="explorer-note" role="alert">
            {listing.error}
          </p>
        ) : shownEntries.length > 0 ? (
          renderRows(shownEntries, 0)
        ) : (
          <p className="explorer-note">This folder is empty.</p>
        )}
      </div>
      {operations.status && (
        <p className="explorer-status" role="status">
          {busy ? `Working… ${operations.status}` : operations.status}
        </p>
      )}
      <footer className="explorer-foot">
        <span>
          {selection.length > 0
            ? `${selection.length} selected`
            : `${shownEntries.length.toLocaleString()} items`}
        </span>
        <span title="Red file and folder icons are excluded from AI by default. Explicit inclusion asks for permission.">
          Red icons: excluded from AI
        </span>
      </footer>
    </section>
  );
}

interface EntryRowProps {
  entry: DirectoryEntry;
  depth: number;
  explorer: ExplorerController;
  selected: boolean;
  cut: boolean;
  dropTarget: boolean;
  dropProps: Record<string, unknown> | undefined;
  onDragStart: (event: DragEvent) => void;
  onContextMenu: (event: MouseEvent) => void;
  renderChildren: (entries: DirectoryEntry[]) => React.ReactNode;
}

function EntryRow(props: EntryRowProps) {
  const { entry, depth, explorer, selected } = props;
  const open = entry.directory && explorer.view.expanded.includes(entry.path);
  const Icon = ICONS[entryIcon(entry)];
  const active = !entry.directory && explorer.view.activeFile === entry.path;

  const click = (event: MouseEvent) => {
    if (event.ctrlKey || event.metaKey) {
      explorer.actions.select(
        selected
          ? explorer.view.selection.filter((item) => item.path !== entry.path)
          : [...explorer.view.selection, entry],
      );
      return;
    }
    // The second click of a double-click: see firstClickOnly.
    if (event.detail > 1) return;
    explorer.actions.select([entry]);
    if (entry.directory) explorer.actions.showFolder(entry.path);
    else explorer.actions.openFile(entry.path);
  };

  return (
    <div
      role="treeitem"
      aria-selected={active || selected}
      aria-expanded={entry.directory ? open : undefined}
    >
      <div
        className={[
          "entry-row",
          selected ? "selected" : "",
          active ? "active" : "",
          props.cut ? "cut" : "",
          props.dropTarget ? "drop-target" : "",
        ]
          .join(" ")
          .trim()}
        style={{ paddingLeft: 8 + 14 * depth }}
        draggable={!explorer.operations.busy}
        onDragStart={props.onDragStart}
        onContextMenu={props.onContextMenu}
        {...props.dropProps}
      >
        {entry.directory ? (
          <button
            type="button"
            className="entry-toggle"
            aria-label={`${open ? "Collapse" : "Expand"} ${entry.name}`}
            onClick={firstClickOnly(() => explorer.actions.toggleFolder(entry.path, !open))}
          >
            {open ? <ChevronDown size={12} aria-hidden /> : <ChevronRight size={12} aria-hidden />}
          </button>
        ) : (
          <span className="entry-toggle" />
        )}
        <button
          type="button"
          className="entry-main"
          title={tooltipOf(entry)}
          aria-pressed={selected}
          onClick={click}
        >
          <Icon
            size={14}
            aria-hidden
            className={entry.aiExcluded ? "entry-icon excluded" : "entry-icon"}
            data-excluded={entry.aiExcluded || undefined}
          />
          <span className="entry-name">{entry.name}</span>
        </button>
      </div>
      {open && (
        <ExpandedFolder
          projectId={explorer.project.id}
          path={entry.path}
          depth={depth}
          refresh={explorer.view.refresh}
          renderChildren={props.renderChildren}
        />
      )}
    </div>
  );
}

function ExpandedFolder({
  projectId,
  path,
  depth,
  refresh,
  renderChildren,
}: {
  projectId: string;
  path: string;
  depth: number;
  refresh: number;
  renderChildren: (entries: DirectoryEntry[]) => React.ReactNode;
}) {
  const [retry, setRetry] = useState(0);
  const key = `${refresh}:${retry}`;
  // The folder's entries stay shown while they are read again.
  const listed = useCommand(`${projectId}\u0000${path}\u0000${key}`, () =>
    call("list_directory", { projectId, path }),
  );
  const result = listed.latest;

  const indent = { paddingLeft: 8 + 14 * (depth + 1) + 16 };
  if (!result) {
    return (
      <p className="explorer-note" style={indent}>
        Loading…
      </p>
    );
  }
  if (result.error) {
    return (
      <div className="explorer-note" style={indent}>
        <span role="alert">{result.error}</span>{" "}
        <button type="button" className="button small" onClick={() => setRetry((n) => n + 1)}>
          Retry
        </button>
      </div>
    );
  }
  const entries = result.value ?? [];
  if (entries.length === 0) {
    return (
      <p className="explorer-note" style={indent}>
        Empty folder
      </p>
    );
  }
  return <div role="group">{renderChildren(entries)}</div>;
}

function NewEntryForm({
  projectId,
  projectLabel,
  entry,
  onClose,
  onCreated,
  onError,
}: {
  projectId: string;
  projectLabel: string;
  entry: NewEntry;
  onClose: () => void;
  onCreated: (path: string) => void;
  onError: (sentence: string) => void;
}) {
  const [name, setName] = useState("");
  const [creating, setCreating] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const submit = async () => {
    const trimmed = name.trim();
    if (trimmed === "" || creating) return;
    const path = entry.folder === "" ? trimmed : `${entry.folder}/${trimmed}`;
    setCreating(true);
    try {
      await call("create_entry", { projectId, path, directory: entry.directory });
      setName("");
      onCreated(path);
    } catch (failure) {
      onError(errorText(failure));
      // The form stays open for another name: the field takes back the focus that the Create
      // button lost while it was disabled.
      const focused = document.activeElement;
      if (focused === null || focused === document.body || field.current?.form?.contains(focused)) {
        field.current?.focus();
      }
    } finally {
      setCreating(false);
    }
  };
  const label = entry.directory ? "New folder" : "New file";
  return (
    <form
      className="new-entry"
      aria-label={label}
      onSubmit={(event) => {
        event.preventDefault();
        void submit();
      }}
    >
      <strong>{label}</strong>
      <span className="new-entry-note">In {entry.folder || projectLabel}</span>
      <input
        ref={field}
        autoFocus
        required
        aria-label="Name"
        placeholder={entry.directory ? "Folder name" : "notes.md"}
        value={name}
        onChange={(event) => setName(event.target.value)}
      />
      <div className="new-entry-actions">
        <button type="submit" className="button primary small" disabled={creating}>
          {creating ? "Creating…" : "Create"}
        </button>
        <button type="button" className="button small" onClick={onClose}>
          Cancel
        </button>
      </div>
    </form>
  );
}
