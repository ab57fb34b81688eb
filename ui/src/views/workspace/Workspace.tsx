// The screen of one open project: its header with identity and launchers, the tabs Overview,
// Files, Git and Assistant, the file explorer with the open-file tabs and the panel of the active
// file. It keeps its layout per project in local storage and never leaves unsaved edits behind:
// every navigation inside it first waits for the open editors' saves.
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type MouseEvent,
} from "react";
import {
  Bot,
  ChevronDown,
  ExternalLink,
  FileText,
  Folder,
  FolderOpen,
  GitBranch,
  House,
  PanelLeftClose,
  PanelLeftOpen,
  X,
} from "lucide-react";
import { call, errorText, isBuilt } from "../../api/commands";
import type {
  DirectoryEntry,
  FileOperationRequest,
  FileOperationResult,
  Project,
  Settings,
} from "../../api/records";
import { useDialogs } from "../../components/DialogService";
import { ResizeHandle } from "../../components/ResizeHandle";
import { usePopover } from "../../components/usePopover";
import { Spinner } from "../../components/Spinner";
import { runBeforeNavigate } from "../../state/beforeNavigate";
import { readStored, useStoredFlag, writeStored } from "../../state/storage";
import { useCommand } from "../../state/useCommand";
import { fileSettings } from "../editor/editorModel";
import type { AssistantSourceRequest } from "../assistant/Assistant";
import { ChatScope, scopePending, useChatScope } from "../assistant/chatScope";
import { attachScrollMemory } from "../editor/scrollMemory";
import { dropZoomOverride } from "../editor/zoom";
import { projectLabel } from "../library/libraryModel";
import { LAUNCHER_LABELS } from "../projects/launcherLabels";
import { supportedToolVariants } from "../projects/projectRules";
import "../../styles/workspace.css";
import { FileExplorer, type FolderListing } from "./FileExplorer";
import { useFileOperations } from "./fileOperations";
import { GitView, type GitState } from "./GitView";
import {
  ASSISTANT_DEFAULT_WIDTH,
  ASSISTANT_MIN_WIDTH,
  baseName,
  bumpFileVersions,
  closePath,
  dockedAssistantWidth,
  explorerColumnWidth,
  filePanel,
  fileVersion,
  narrowLayout,
  openPath,
  parentOf,
  nextSourceRequest,
  readSession,
  replaceActive,
  sessionAfterOperation,
  sessionKey,
  sessionText,
  type AssistantPlacement,
  type FileVersions,
  type WorkspaceSession,
  type WorkspaceTab,
} from "./workspaceModel";

const Editor = lazy(() => import("../editor/Editor"));
const InspectorDialog = lazy(() => import("../inspector/InspectorDialog"));
const ImagePreview = lazy(() => import("../editor/ImagePreview"));
const DocumentPreview = lazy(() => import("../editor/DocumentPreview"));
const Assistant = lazy(() => import("../assistant/Assistant"));

/** A request of the shell to show a path; each request carries a new token. */
export interface OpenFileRequest {
  path: string;
  directory: boolean;
  token: number;
}

export interface WorkspaceProps {
  project: Project;
  settings: Settings;
  openFile: OpenFileRequest | null;
  onError: (sentence: string) => void;
  onProjectContextMenu: (event: MouseEvent<HTMLElement>) => void;
}

export const SAVE_GUARD_PREFIX = "Finish saving the current file before navigating. ";
const DEFAULT_MARKER = "#8da4ec";
const GIT_BUILT = isBuilt("git_info");
const LAUNCH_BUILT = isBuilt("launch_tool");
const DOCUMENTS_BUILT = isBuilt("examine_file");

const TAB_LABELS: Record<WorkspaceTab, string> = {
  overview: "Overview",
  files: "Files",
  git: "Git",
  assistant: "Assistant",
};
const TAB_ICONS = { overview: House, files: FolderOpen, git: GitBranch, assistant: Bot };

function ToolMenuItem({
  label,
  disabled = false,
  onLaunch,
}: {
  label: string;
  disabled?: boolean;
  onLaunch: () => void;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className="menu-item"
      disabled={disabled}
      onClick={onLaunch}
    >
      <span className="menu-label">{label}</span>
    </button>
  );
}

function PanelLoading() {
  return (
    <div className="panel-loading">
      <Spinner size={18} />
    </div>
  );
}

export default function Workspace({
  project,
  settings,
  openFile,
  onError,
  onProjectContextMenu,
}: WorkspaceProps) {
  const projectId = project.id;
  const files = fileSettings(settings);
  const label = projectLabel(project);
  const dialogs = useDialogs();

  const [session, setSession] = useState<WorkspaceSession>(() => {
    const initial = readSession(readStored(sessionKey(projectId)), files);
    return !GIT_BUILT && initial.tab === "git" ? { ...initial, tab: "overview" } : initial;
  });
  const filesRef = useRef(files);
  useEffect(() => {
    filesRef.current = files;
  });
  const updateSession = useCallback(
    (change: (current: WorkspaceSession) => WorkspaceSession) => {
      setSession((current) => {
        const next = change(current);
        if (next !== current)
          writeStored(sessionKey(projectId), sessionText(next, filesRef.current));
        return next;
      });
    },
    [projectId],
  );

  const [refresh, setRefresh] = useState(0);
  // Per-file refresh counters grow when the Assistant or the Word panel report changed files;
  // open editors and previews of those files read them again.
  const [fileVersions, setFileVersions] = useState<FileVersions>(() => new Map());
  const refreshRef = useRef(refresh);
  useEffect(() => {
    refreshRef.current = refresh;
  });
  const [selection, setSelection] = useState<DirectoryEntry[]>([]);
  const [inspectorOpen, setInspectorOpen] = useState(false);
  const [toolsOpen, setToolsOpen] = useState(false);
  const toolsButtonRef = useRef<HTMLButtonElement>(null);
  const toolsMenuRef = useRef<HTMLDivElement>(null);
  usePopover(toolsOpen, () => setToolsOpen(false), { inside: [toolsButtonRef, toolsMenuRef] });
  const [explorerWidth, setExplorerWidth] = useState(() => {
    const stored = Number(readStored("quillet.explorer-width"));
    return Number.isFinite(stored) && readStored("quillet.explorer-width")
      ? Math.min(420, Math.max(100, stored))
      : 238;
  });
  const [pinned, setPinned] = useStoredFlag("quillet.assistant-pinned");
  // The project's chats live as long as the view, so the tab can show a pending reply.
  const [chats] = useState(() => new ChatScope(projectId));
  useEffect(() => chats.attach(), [chats]);
  const assistantPending = scopePending(useChatScope(chats));
  const [assistantWidth, setAssistantWidth] = useState(() => {
    const stored = Number(readStored("quillet.assistant-width"));
    return readStored("quillet.assistant-width") && Number.isFinite(stored)
      ? Math.max(ASSISTANT_MIN_WIDTH, stored)
      : ASSISTANT_DEFAULT_WIDTH;
  });
  const [resized, setResized] = useState(() => {
    const stored = readStored("quillet.assistant-resized");
    return stored === undefined ? assistantWidth !== ASSISTANT_DEFAULT_WIDTH : stored === "true";
  });
  const [bodyWidth, setBodyWidth] = useState(0);
  const [body, setBody] = useState<HTMLDivElement | null>(null);

  useLayoutEffect(() => {
    if (!body) return;
    const measure = () => setBodyWidth(body.getBoundingClientRect().width);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(body);
    return () => observer.disconnect();
  }, [body]);

  const confirmLeave = useCallback(
    (message: string) =>
      dialogs.confirm({ title: "Unsaved edits", message, confirmLabel: "Leave", danger: true }),
    [dialogs],
  );

  /** Waits for the open editors' saves; rejects with the sentence the banner shows. */
  const settle = useCallback(async () => {
    try {
      await runBeforeNavigate(confirmLeave);
    } catch (failure) {
      throw new Error(SAVE_GUARD_PREFIX + errorText(failure), { cause: failure });
    }
  }, [confirmLeave]);

  /** Runs a navigation of the view after the save guard; a refusal goes to the banner. */
  const guarded = useCallback(
    async (change: () => void) => {
      try {
        await settle();
      } catch (failure) {
        onError(errorText(failure));
        return;
      }
      change();
    },
    [settle, onError],
  );

  const launch = useCallback(
    (toolId: string, path: string | null) => {
      call("launch_tool", { projectId, toolId, path }).catch((failure: unknown) =>
        onError(errorText(failure)),
      );
    },
    [projectId, onError],
  );
  const launchFromMenu = (toolId: string) => {
    setToolsOpen(false);
    launch(toolId, null);
  };

  // Git information: loaded each time the tab becomes active and on "Refresh".
  const [gitRequest, setGitRequest] = useState(() => (session.tab === "git" ? 1 : 0));
  const git = useCommand(
    GIT_BUILT && gitRequest !== 0 ? `${projectId}\u0000${gitRequest}` : null,
    () => call("git_info", { projectId }),
  );
  const gitState: GitState = {
    info: git.lastValue ?? null,
    loading: git.loading,
    error: git.error,
  };

  // Moves the view to a tab; callers go through the save guard first.
  const switchTab = (tab: WorkspaceTab) => {
    if (tab === "git") setGitRequest((request) => request + 1);
    if (tab !== session.tab) setSelection([]);
    updateSession((current) => ({ ...current, tab }));
  };
  const showTab = (tab: WorkspaceTab) => guarded(() => switchTab(tab));

  // Whether PROJECT.md exists: the root listing, redone whenever the refresh counter changes.
  const [markedAt, setMarkedAt] = useState(-1);
  const root = useCommand(`${projectId}\u0000${refresh}`, async () =>
    (await call("list_directory", { projectId, path: "" })).some(
      (entry) => !entry.directory && entry.name.toLowerCase() === "project.md",
    ),
  );
  const overviewExists =
    markedAt === refresh ? true : root.loading ? undefined : root.value === true;

  // The explorer's folder: listed while the Files tab is active; only the latest reply counts.
  const directory = session.directory;
  const listingKey = `${directory}\u0000${refresh}`;
  const listed = useCommand(
    session.tab === "files" ? `${projectId}\u0000${listingKey}` : null,
    async () => ({
      folder: directory,
      entries: await call("list_directory", { projectId, path: directory }),
    }),
  );
  const shownListing = listed.latest?.value;
  const listing: FolderListing = {
    folder: shownListing?.folder ?? (listed.latest && !listed.loading ? directory : ""),
    entries: shownListing?.folder === directory ? shownListing.entries : [],
    loading: listed.loading,
    error: listed.error,
  };

  const onCompleted = useCallback(
    (request: FileOperationRequest, result: FileOperationResult) => {
      updateSession((current) => {
        const next = sessionAfterOperation(current, request, result);
        for (const path of current.openFiles) {
          if (!next.openFiles.includes(path)) dropZoomOverride(projectId, path);
        }
        return next;
      });
      setSelection([]);
      setRefresh((count) => count + 1);
    },
    [updateSession, projectId],
  );
  const operations = useFileOperations({ projectId, guard: settle, onCompleted, onError });

  const openFilePath = (path: string) =>
    guarded(() => {
      updateSession((current) => {
        if (!current.openFiles.includes(path)) dropZoomOverride(projectId, path);
        return openPath(current, path);
      });
    });
  const showFolder = (path: string) => {
    setSelection([]);
    updateSession((current) => ({ ...current, directory: path }));
  };
  const toggleFolder = (path: string, open: boolean) =>
    updateSession((current) => ({
      ...current,
      expandedFolders: open
        ? [...current.expandedFolders.filter((folder) => folder !== path), path]
        : current.expandedFolders.filter((folder) => folder !== path),
    }));
  const closeTab = (path: string) =>
    guarded(() => {
      dropZoomOverride(projectId, path);
      updateSession((current) => closePath(current, path));
    });

  // Requests from the shell: a new token, path or folder flag shows the path in the Files tab.
  const handledRequest = useRef<string>("");
  useEffect(() => {
    if (!openFile) return;
    const id = `${openFile.token}\u0000${openFile.path}\u0000${openFile.directory}`;
    if (handledRequest.current === id) return;
    handledRequest.current = id;
    const { path, directory: isFolder } = openFile;
    updateSession((current) => {
      const shown = {
        ...current,
        tab: "files" as const,
        directory: isFolder ? path : parentOf(path),
      };
      if (isFolder) return shown;
      if (!current.openFiles.includes(path)) dropZoomOverride(projectId, path);
      return openPath(shown, path);
    });
  }, [openFile, updateSession, projectId]);

  const createOverview = () =>
    call("create_entry", { projectId, path: "PROJECT.md", directory: false })
      .then(() => setMarkedAt(refresh))
      .catch((failure: unknown) => onError(errorText(failure)));

  // The open-file tab strip.
  const [strip, setStrip] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!strip || !files.rememberSession || !files.rememberPositions) return;
    return attachScrollMemory(strip, `${sessionKey(projectId)}:tabs`);
  }, [strip, files.rememberSession, files.rememberPositions, projectId]);
  useEffect(() => {
    strip
      ?.querySelector<HTMLElement>("[role=tab][aria-selected=true]")
      ?.scrollIntoView({ block: "nearest", inline: "nearest" });
  }, [strip, session.activeFile, session.tab]);
  const onTabKey = (event: KeyboardEvent<HTMLElement>, index: number) => {
    const count = session.openFiles.length;
    const target =
      event.key === "Home"
        ? 0
        : event.key === "End"
          ? count - 1
          : event.key === "ArrowLeft"
            ? (index - 1 + count) % count
            : event.key === "ArrowRight"
              ? (index + 1) % count
              : undefined;
    if (target === undefined) return;
    event.preventDefault();
    const path = session.openFiles[target];
    if (path === undefined) return;
    void openFilePath(path).then(() =>
      strip?.querySelectorAll<HTMLElement>("[role=tab]")[target]?.focus(),
    );
  };

  // The Assistant's "Inspect": the inspector belongs to the Overview, so the view moves there
  // (after the open editors have saved) before the dialog opens.
  const inspectFromAssistant = () =>
    void guarded(() => {
      switchTab("overview");
      setInspectorOpen(true);
    });

  const togglePin = () =>
    void guarded(() => {
      setPinned(!pinned);
      updateSession((current) => ({ ...current, tab: pinned ? "assistant" : "files" }));
    });

  // Files written from outside the explorer: everything lists again, the reported files reload,
  // and a reported PROJECT.md exists without waiting for the root listing.
  const onFilesChanged = useCallback((paths: string[]) => {
    const next = refreshRef.current + 1;
    setRefresh((count) => count + 1);
    setFileVersions((current) => bumpFileVersions(current, paths));
    if (paths.some((path) => path.toLowerCase() === "project.md")) setMarkedAt(next);
  }, []);

  // The pending source request belongs to the Assistant shown when it was made: a request handed
  // again to the instance of the other place would prepare the same sources a second time.
  const [sourceRequest, setSourceRequest] = useState<{
    request: AssistantSourceRequest;
    placement: AssistantPlacement | null;
  }>();
  const shownPlacement: AssistantPlacement = session.tab === "assistant" ? "tab" : "dock";
  if (sourceRequest?.placement && sourceRequest.placement !== shownPlacement) {
    setSourceRequest({ ...sourceRequest, placement: null });
  }
  const includeInAssistant = (paths: string[], wordResultId?: string) => {
    setPinned(true);
    setSourceRequest((current) => ({
      request: nextSourceRequest(current?.request, paths, wordResultId),
      placement: shownPlacement,
    }));
  };

  const assistant = (placement: AssistantPlacement) => (
    <Suspense fallback={<PanelLoading />}>
      <Assistant
        scope={chats}
        projectName={label}
        projectId={projectId}
        settings={settings}
        onError={onError}
        sourceRequest={sourceRequest?.placement === placement ? sourceRequest.request : undefined}
        beforePrepareSources={settle}
        onFilesChanged={onFilesChanged}
        pinned={pinned}
        docked={placement === "dock"}
        onTogglePin={togglePin}
        onInspect={inspectFromAssistant}
      />
    </Suspense>
  );

  const variants = supportedToolVariants(settings);
  const docked = pinned && session.tab !== "assistant";
  const layout = narrowLayout(bodyWidth, docked);
  const dockWidth = dockedAssistantWidth(bodyWidth, assistantWidth, resized);
  const shownExplorerWidth = explorerColumnWidth(explorerWidth, bodyWidth, docked, dockWidth);

  const active = session.activeFile;
  const panelKey = `${projectId}:${active}`;
  const activeVersion = fileVersion(fileVersions, active);
  const panel = active === "" ? null : filePanel(active, DOCUMENTS_BUILT);

  const tabs = (["overview", "files", "git", "assistant"] as const).filter(
    (tab) => tab !== "git" || GIT_BUILT,
  );

  return (
    <section className="workspace" aria-label={label}>
      <header className="workspace-header">
        <div
          className="workspace-title"
          onContextMenu={(event) => {
            if ((event.target as HTMLElement).closest(".workspace-path")) return;
            onProjectContextMenu(event);
          }}
        >
          <span
            className="workspace-marker"
            style={{ background: project.color || DEFAULT_MARKER }}
            data-colour={project.color || DEFAULT_MARKER}
          >
            <Folder size={16} aria-hidden />
          </span>
          <div className="workspace-identity">
            <h1>
              <span className="workspace-name" title={label}>
                {label}
              </span>
              {!project.available && <span className="badge offline">Offline</span>}
            </h1>
            <span className="workspace-path selectable" title={project.path}>
              {project.path}
            </span>
          </div>
        </div>
        {LAUNCH_BUILT && (
          <div className="workspace-launchers">
            <button
              type="button"
              className="button"
              title={LAUNCHER_LABELS.fileManager.tooltip}
              onClick={() => launch(LAUNCHER_LABELS.fileManager.toolId, null)}
            >
              <FolderOpen size={14} aria-hidden /> {LAUNCHER_LABELS.fileManager.button}
            </button>
            <button
              ref={toolsButtonRef}
              type="button"
              className="icon-button"
              aria-label="More project tools"
              title="More project tools"
              aria-expanded={toolsOpen}
              onClick={() => setToolsOpen((open) => !open)}
            >
              <ChevronDown size={15} aria-hidden />
            </button>
            {toolsOpen && (
              <div
                ref={toolsMenuRef}
                role="menu"
                aria-label="Project tools"
                className="menu tools-menu"
              >
                {[LAUNCHER_LABELS.terminal, LAUNCHER_LABELS.powershell].map((tool) => (
                  <ToolMenuItem
                    key={tool.toolId}
                    label={tool.button}
                    onLaunch={() => launchFromMenu(tool.toolId)}
                  />
                ))}
                {variants.length > 0 && <div className="menu-section">Supported tools</div>}
                {variants.map((variant) => (
                  <ToolMenuItem
                    key={variant.toolId}
                    label={variant.name}
                    disabled={!project.available}
                    onLaunch={() => launchFromMenu(variant.toolId)}
                  />
                ))}
                {settings.tools.length > 0 && <div className="menu-section">Custom tools</div>}
                {settings.tools.map((tool) => (
                  <ToolMenuItem
                    key={tool.id}
                    label={tool.name}
                    onLaunch={() => launchFromMenu(tool.id)}
                  />
                ))}
              </div>
            )}
          </div>
        )}
      </header>
      <nav className="workspace-tabs" aria-label="Project sections">
        {tabs.map((tab) => {
          const Icon = TAB_ICONS[tab];
          const waiting = tab === "assistant" && assistantPending;
          return (
            <button
              key={tab}
              type="button"
              className={`workspace-tab${session.tab === tab ? " current" : ""}`}
              aria-current={session.tab === tab ? "page" : undefined}
              title={waiting ? "Assistant · Waiting for response" : undefined}
              onClick={() => void showTab(tab)}
            >
              {waiting ? <Spinner size={14} /> : <Icon size={14} aria-hidden />} {TAB_LABELS[tab]}
            </button>
          );
        })}
        <span className="workspace-client">{project.client || "Personal project"}</span>
      </nav>
      <div
        ref={setBody}
        className={`workspace-body${layout.assistantBelow ? " assistant-below" : ""}`}
      >
        <div className="workspace-content" inert={operations.busy}>
          {session.tab === "overview" && (
            <div className="overview-tab">
              {overviewExists === undefined ? (
                <p className="overview-loading">Loading project overview…</p>
              ) : overviewExists ? (
                <>
                  <div className="overview-bar">
                    <button
                      type="button"
                      className="button"
                      onClick={() => void guarded(() => setInspectorOpen(true))}
                    >
                      Project inspector
                    </button>
                  </div>
                  <Suspense fallback={<PanelLoading />}>
                    <Editor
                      key={`${projectId}:overview`}
                      projectId={projectId}
                      path="PROJECT.md"
                      preferences={files}
                      refreshVersion={fileVersion(fileVersions, "PROJECT.md")}
                      onError={onError}
                    />
                  </Suspense>
                </>
              ) : (
                <div className="empty-state">
                  <FileText size={28} aria-hidden />
                  <h2>A home for your project</h2>
                  <p>
                    {root.error ||
                      "Add an overview, useful links and next steps in PROJECT.md. The file stays with your project."}
                  </p>
                  <div className="empty-actions">
                    {!root.error && (
                      <button
                        type="button"
                        className="button primary"
                        onClick={() => void createOverview()}
                      >
                        Create PROJECT.md
                      </button>
                    )}
                    <button type="button" className="button" onClick={() => setInspectorOpen(true)}>
                      Project inspector
                    </button>
                  </div>
                </div>
              )}
            </div>
          )}
          {session.tab === "files" && (
            <div className="files-tab">
              {session.explorerVisible && (
                <div className="explorer-column" style={{ width: shownExplorerWidth }}>
                  <FileExplorer
                    projectId={projectId}
                    projectLabel={label}
                    projectPath={project.path}
                    directory={directory}
                    listing={listing}
                    selection={selection}
                    onSelect={setSelection}
                    expanded={session.expandedFolders}
                    refresh={refresh}
                    activeFile={active}
                    operations={operations}
                    rememberPositions={files.rememberSession && files.rememberPositions}
                    launch={LAUNCH_BUILT ? launch : null}
                    variants={variants}
                    onOpenFile={(path) => void openFilePath(path)}
                    onShowFolder={showFolder}
                    onToggleFolder={toggleFolder}
                    onRefresh={() => {
                      setSelection([]);
                      setRefresh((count) => count + 1);
                    }}
                    onCreated={(path, isFolder) => {
                      setRefresh((count) => count + 1);
                      if (!isFolder) void openFilePath(path);
                    }}
                    onInclude={(paths) => includeInAssistant(paths)}
                    onError={onError}
                  />
                  <ResizeHandle
                    width={explorerWidth}
                    label="Resize file explorer"
                    onResize={(width) => {
                      setExplorerWidth(width);
                      writeStored("quillet.explorer-width", String(width));
                    }}
                  />
                </div>
              )}
              <div className="file-column">
                <div className="file-strip">
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={
                      session.explorerVisible ? "Hide file explorer" : "Show file explorer"
                    }
                    title={session.explorerVisible ? "Hide file explorer" : "Show file explorer"}
                    onClick={() =>
                      updateSession((current) => ({
                        ...current,
                        explorerVisible: !current.explorerVisible,
                      }))
                    }
                  >
                    {session.explorerVisible ? (
                      <PanelLeftClose size={15} aria-hidden />
                    ) : (
                      <PanelLeftOpen size={15} aria-hidden />
                    )}
                  </button>
                  <div
                    ref={setStrip}
                    role="tablist"
                    aria-label="Open files"
                    className="open-file-tabs"
                    onWheel={(event) => {
                      if (event.deltaY !== 0 && event.deltaX === 0) {
                        event.currentTarget.scrollLeft += event.deltaY;
                      }
                    }}
                  >
                    {session.openFiles.length === 0 && (
                      <span className="strip-empty">Select a file</span>
                    )}
                    {session.openFiles.map((path, index) => (
                      <div key={path} className={`file-tab${path === active ? " current" : ""}`}>
                        <button
                          type="button"
                          role="tab"
                          aria-selected={path === active}
                          tabIndex={path === active ? 0 : -1}
                          title={path}
                          onClick={() => void openFilePath(path)}
                          onKeyDown={(event) => onTabKey(event, index)}
                        >
                          {baseName(path)}
                        </button>
                        <button
                          type="button"
                          className="file-tab-close"
                          aria-label={`Close ${path}`}
                          title={`Close ${path}`}
                          onClick={() => void closeTab(path)}
                        >
                          <X size={12} aria-hidden />
                        </button>
                      </div>
                    ))}
                  </div>
                  {active !== "" && LAUNCH_BUILT && (
                    <button
                      type="button"
                      className="icon-button"
                      aria-label="Open file in default app"
                      title="Open file in default app"
                      onClick={() => launch("default", active)}
                    >
                      <ExternalLink size={15} aria-hidden />
                    </button>
                  )}
                </div>
                <div className="file-panel">
                  {panel === null ? (
                    <div className="empty-state">
                      <h2>Your project, within reach</h2>
                      <p>
                        Choose a file to read or edit it. Markdown supports a live split preview,
                        and your edits save automatically.
                      </p>
                      <p>Browse folders on the left to get started.</p>
                    </div>
                  ) : (
                    <Suspense fallback={<PanelLoading />}>
                      {panel === "image" ? (
                        <ImagePreview
                          key={panelKey}
                          projectId={projectId}
                          path={active}
                          refreshVersion={refresh + activeVersion}
                          onNavigate={(path) =>
                            void guarded(() =>
                              updateSession((current) => replaceActive(current, path)),
                            )
                          }
                        />
                      ) : panel === "document" ? (
                        <DocumentPreview
                          key={panelKey}
                          projectId={projectId}
                          path={active}
                          preferences={files}
                          refreshVersion={activeVersion}
                          settings={settings}
                          onError={onError}
                          onSaved={(path) => onFilesChanged([path])}
                          onInclude={(wordResultId) => includeInAssistant([active], wordResultId)}
                        />
                      ) : (
                        <Editor
                          key={panelKey}
                          projectId={projectId}
                          path={active}
                          preferences={files}
                          refreshVersion={activeVersion}
                          onError={onError}
                        />
                      )}
                    </Suspense>
                  )}
                </div>
              </div>
            </div>
          )}
          {session.tab === "git" && GIT_BUILT && (
            <GitView state={gitState} onRefresh={() => setGitRequest((request) => request + 1)} />
          )}
          {session.tab === "assistant" && <div className="assistant-slot">{assistant("tab")}</div>}
        </div>
        {docked && (
          <aside
            className="assistant-dock"
            aria-label="Assistant"
            style={layout.assistantBelow ? undefined : { width: dockWidth }}
          >
            {!layout.assistantBelow && (
              <ResizeHandle
                width={dockWidth}
                label="Resize assistant"
                edge="left"
                min={ASSISTANT_MIN_WIDTH}
                max={Math.max(ASSISTANT_MIN_WIDTH, bodyWidth - ASSISTANT_MIN_WIDTH)}
                onResize={(width) => {
                  setAssistantWidth(width);
                  setResized(true);
                  writeStored("quillet.assistant-width", String(width));
                  writeStored("quillet.assistant-resized", "true");
                }}
              />
            )}
            {assistant("dock")}
          </aside>
        )}
      </div>
      {operations.dialog}
      {inspectorOpen && (
        <Suspense fallback={null}>
          <InspectorDialog
            key={projectId}
            projectId={projectId}
            projectName={label}
            available={project.available}
            settings={settings}
            onClose={() => setInspectorOpen(false)}
            onSaved={() => {
              // The listing is read again, and the Overview opens the saved PROJECT.md afresh.
              setInspectorOpen(false);
              setRefresh((count) => count + 1);
            }}
          />
        </Suspense>
      )}
    </section>
  );
}
