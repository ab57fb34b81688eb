// The screen of one open project: its header, the tabs Overview, Files, Git and Assistant, and
// the Assistant docked beside them. It keeps its session per project in local storage and never
// leaves unsaved edits behind: every navigation inside it first waits for the open editors' saves.
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type MouseEvent,
} from "react";
import { Bot, FolderOpen, GitBranch, House } from "lucide-react";
import { call, errorText } from "../../api/commands";
import type {
  DirectoryEntry,
  FileOperationRequest,
  FileOperationResult,
  Project,
  Settings,
} from "../../api/records";
import { useDialogs } from "../../components/DialogService";
import { Spinner } from "../../components/Spinner";
import { runBeforeNavigate } from "../../state/beforeNavigate";
import { readStored, useStoredFlag, writeStored } from "../../state/storage";
import { useCommand } from "../../state/useCommand";
import { fileSettings } from "../editor/editorModel";
import type { AssistantSourceRequest } from "../assistant/Assistant";
import { ChatScope, scopePending, useChatScope } from "../assistant/chatScope";
import { dropZoomOverride } from "../editor/zoom";
import { projectLabel } from "../../state/projectNames";
import { supportedToolVariants } from "../projects/projectRules";
import "../../styles/workspace.css";
import { AssistantDock, useDockWidth } from "./AssistantDock";
import type { FolderListing } from "./FileExplorer";
import { FilesTab } from "./FilesTab";
import { useFileOperations } from "./fileOperations";
import { GitView, type GitState } from "./GitView";
import { OverviewTab } from "./OverviewTab";
import { PanelLoading } from "./PanelLoading";
import { WorkspaceHeader } from "./WorkspaceHeader";
import {
  bumpFileVersions,
  closePath,
  fileVersion,
  narrowLayout,
  openPath,
  parentOf,
  nextSourceRequest,
  readSession,
  sessionAfterOperation,
  sessionKey,
  sessionText,
  WORKSPACE_TABS,
  type AssistantPlacement,
  type FileVersions,
  type WorkspaceSession,
  type WorkspaceTab,
} from "./workspaceModel";

const InspectorDialog = lazy(() => import("../inspector/InspectorDialog"));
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

const TAB_LABELS: Record<WorkspaceTab, string> = {
  overview: "Overview",
  files: "Files",
  git: "Git",
  assistant: "Assistant",
};
const TAB_ICONS = { overview: House, files: FolderOpen, git: GitBranch, assistant: Bot };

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

  const [session, setSession] = useState<WorkspaceSession>(() =>
    readSession(readStored(sessionKey(projectId)), files),
  );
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
  const [pinned, setPinned] = useStoredFlag("quillet.assistant-pinned");
  // The project's chats live as long as the view, so the tab can show a pending reply.
  const [chats] = useState(() => new ChatScope(projectId));
  useEffect(() => chats.attach(), [chats]);
  const assistantPending = scopePending(useChatScope(chats));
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

  // Git information: loaded each time the tab becomes active and on "Refresh".
  const [gitRequest, setGitRequest] = useState(() => (session.tab === "git" ? 1 : 0));
  const git = useCommand(gitRequest !== 0 ? `${projectId}\u0000${gitRequest}` : null, () =>
    call("git_info", { projectId }),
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

  // After a file operation, done or refused, the view is left as "Refresh files" leaves it:
  // nothing selected, listed again. After a refusal that drops an entry gone from disk, which
  // would otherwise stay there to be chosen and refused once more.
  const relist = useCallback(() => {
    setSelection([]);
    setRefresh((count) => count + 1);
  }, []);
  const onCompleted = useCallback(
    (request: FileOperationRequest, result: FileOperationResult) => {
      updateSession((current) => {
        const next = sessionAfterOperation(current, request, result);
        for (const path of current.openFiles) {
          if (!next.openFiles.includes(path)) dropZoomOverride(projectId, path);
        }
        return next;
      });
      relist();
    },
    [updateSession, projectId, relist],
  );
  const operations = useFileOperations({
    projectId,
    guard: settle,
    onCompleted,
    onFailed: relist,
    onError,
  });

  const openFilePath = (path: string) =>
    guarded(() => {
      updateSession((current) => {
        if (!current.openFiles.includes(path)) dropZoomOverride(projectId, path);
        return openPath(current, path);
      });
    });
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
  const dock = useDockWidth(bodyWidth);

  return (
    <section className="workspace" aria-label={label}>
      <WorkspaceHeader
        project={project}
        label={label}
        settings={settings}
        variants={variants}
        launch={(toolId) => launch(toolId, null)}
        onProjectContextMenu={onProjectContextMenu}
      />
      <nav className="workspace-tabs" aria-label="Project sections">
        {WORKSPACE_TABS.map((tab) => {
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
            <OverviewTab
              projectId={projectId}
              files={files}
              exists={overviewExists}
              listingError={root.error}
              onCreated={() => setMarkedAt(refresh)}
              refreshVersion={fileVersion(fileVersions, "PROJECT.md")}
              openInspector={() => setInspectorOpen(true)}
              guarded={guarded}
              onError={onError}
            />
          )}
          {session.tab === "files" && (
            <FilesTab
              project={project}
              label={label}
              settings={settings}
              files={files}
              session={session}
              updateSession={updateSession}
              listing={listing}
              selection={selection}
              onSelect={setSelection}
              refresh={refresh}
              onRefresh={() => setRefresh((count) => count + 1)}
              fileVersions={fileVersions}
              operations={operations}
              launch={launch}
              variants={variants}
              layout={{ width: bodyWidth, docked, dockWidth: dock.width }}
              onOpenFile={openFilePath}
              onCloseFile={closeTab}
              guarded={guarded}
              onFilesChanged={onFilesChanged}
              onInclude={includeInAssistant}
              onError={onError}
            />
          )}
          {session.tab === "git" && (
            <GitView state={gitState} onRefresh={() => setGitRequest((request) => request + 1)} />
          )}
          {session.tab === "assistant" && <div className="assistant-slot">{assistant("tab")}</div>}
        </div>
        {docked && (
          <AssistantDock
            below={layout.assistantBelow}
            width={dock.width}
            bodyWidth={bodyWidth}
            onResize={dock.resize}
          >
            {assistant("dock")}
          </AssistantDock>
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
