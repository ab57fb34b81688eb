// The root of the front end: the application shell. It holds the library snapshot, decides what
// fills the main area, keeps the snapshot fresh (at start, every 5 seconds and on back-end
// events), runs the before-navigate check before any view change or window close, and owns the
// global shortcuts, the error banner and the toast.
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useMemo,
  useRef,
  useState,
  type CSSProperties,
} from "react";
import { Cog, FilePlus2, Search } from "lucide-react";
import { IN_DESKTOP_SHELL, call, destroyWindow, errorText } from "../api/commands";
import type { Project, SearchHit } from "../api/records";
import { ContextMenuProvider } from "../components/ContextMenuService";
import { DialogProvider, useDialogs } from "../components/DialogService";
import type { MenuAction } from "../components/Menu";
import { ShellContext, type ShellActions } from "../state/ShellContext";
import { FOCUS_PROJECT_FILTER_EVENT, NEW_PROJECT_EVENT, type View } from "../state/shellVocabulary";
import { useStoredWidth } from "../state/storage";
import { useCommand, useEachAnswer } from "../state/useCommand";
import { LibrarySidebar } from "../views/library/LibrarySidebar";
import { ProjectUiProvider } from "../views/projects/ProjectUi";
import { ChatScope, scopePending, useChatScope } from "../views/assistant/chatScope";
import { BrowserBanner, ErrorBanner } from "./Banners";
import { runBeforeNavigate } from "../state/beforeNavigate";
import { MainArea } from "./MainArea";
import { Rail } from "./Rail";
import {
  OFFLINE_PROJECT_MESSAGE,
  chooseMainScreen,
  placeName,
  replaceProject,
  type OpenFileRequest,
} from "./shellModel";
import { SidebarFrame } from "./SidebarFrame";
import { Toast, type ToastMessage } from "./Toast";
import { TopBar } from "./TopBar";
import { useLibrarySnapshot } from "./useLibrarySnapshot";
import { useShellEvents } from "./useShellEvents";
import { useShortcuts } from "./useShortcuts";
import { useWorkspaces } from "./useWorkspaces";

const Onboarding = lazy(() => import("../views/onboarding/Onboarding"));

export function App() {
  return (
    <DialogProvider>
      <Shell />
    </DialogProvider>
  );
}

function Shell() {
  const dialogs = useDialogs();
  const { snapshot, setSnapshot, refreshSnapshot } = useLibrarySnapshot();
  const [view, setView] = useState<View>("dashboard");
  const [selectedProjectId, setSelectedProjectId] = useState<string | null>(null);
  const [openFile, setOpenFile] = useState<OpenFileRequest | null>(null);
  const [selectedIntegrationId, setSelectedIntegrationId] = useState<string | null>(null);
  const { workspaces, error: integrationError, load: loadIntegrations } = useWorkspaces();
  const [banner, setBanner] = useState("");
  const [toast, setToast] = useState<ToastMessage | null>(null);
  const [onboardingOpen, setOnboardingOpen] = useState(false);
  const [sidebarCollapsed, setSidebarCollapsed] = useState(false);
  const [sidebarWidth, setSidebarWidth] = useStoredWidth("quillet.sidebar-width", 267);
  const [refreshing, setRefreshing] = useState(false);
  const [filter, setFilter] = useState("");
  // The global assistant's chats live as long as the window, so the rail can show a pending reply.
  const [globalChats] = useState(() => new ChatScope(null));
  useEffect(() => globalChats.attach(), [globalChats]);
  const assistantPending = scopePending(useChatScope(globalChats));
  const closing = useRef(false);

  const showToast = useCallback((text: string) => setToast({ text, id: Date.now() }), []);
  const clearToast = useCallback(() => setToast(null), []);
  const showError = useCallback((failure: unknown) => setBanner(errorText(failure)), []);

  const confirmLeave = useCallback(
    (message: string) =>
      dialogs.confirm({ title: "Unsaved edits", message, confirmLabel: "Leave", danger: true }),
    [dialogs],
  );

  /** Runs the before-navigate check, then the change; a refusal goes to the banner. */
  const navigate = useCallback(
    async (change: () => void | Promise<void>) => {
      try {
        await runBeforeNavigate(confirmLeave);
        await change();
        setBanner("");
      } catch (failure) {
        showError(failure);
      }
    },
    [confirmLeave, showError],
  );

  const goTo = useCallback(
    (next: "dashboard" | "search" | "assistant" | "settings") => navigate(() => setView(next)),
    [navigate],
  );

  const openIntegration = useCallback(
    (id: string) =>
      navigate(() => {
        setSelectedIntegrationId(id);
        setView("integration");
      }),
    [navigate],
  );

  const openProject = useCallback(
    (project: Project, path?: string, directory = false) =>
      navigate(async () => {
        if (!project.available) throw new Error(OFFLINE_PROJECT_MESSAGE);
        const touched = await call("touch_project", { id: project.id });
        setSnapshot((current) => replaceProject(current, touched));
        setSelectedProjectId(touched.id);
        setOpenFile(path === undefined ? null : { path, directory, token: Date.now() });
        setView("project");
      }),
    [navigate, setSnapshot],
  );

  const requestClose = useCallback(async () => {
    if (closing.current) return;
    closing.current = true;
    try {
      await runBeforeNavigate(confirmLeave);
      await destroyWindow();
    } catch (failure) {
      showError(failure);
      closing.current = false;
    }
  }, [confirmLeave, showError]);

  // The first read of the library: the main area waits for it, and a library whose first-run
  // steps were never completed opens them.
  const start = useCommand("start", refreshSnapshot);
  const loading = start.loading;
  useEachAnswer(start.latest, (answer) => {
    if (answer.error) setBanner(answer.error);
    else if (answer.value?.settings.onboardingCompleted === false) setOnboardingOpen(true);
  });

  useShellEvents({
    refreshSnapshot,
    showBanner: setBanner,
    loadWorkspaces: loadIntegrations,
    requestClose,
  });

  const focusProjectFilter = useCallback(
    () => window.dispatchEvent(new CustomEvent(FOCUS_PROJECT_FILTER_EVENT)),
    [],
  );
  const newProject = useCallback(
    () => window.dispatchEvent(new CustomEvent(NEW_PROJECT_EVENT)),
    [],
  );

  useShortcuts({
    search: () => void goTo("search"),
    focusProjectFilter,
    newProject,
    settings: () => void goTo("settings"),
  });

  const workspaceActions = useMemo<MenuAction[]>(
    () => [
      { label: "Find files", icon: <Search size={14} />, run: () => goTo("search") },
      { label: "New project…", icon: <FilePlus2 size={14} />, run: newProject },
      { label: "Settings", icon: <Cog size={14} />, run: () => goTo("settings") },
    ],
    [goTo, newProject],
  );

  const shellActions = useMemo<ShellActions>(
    () => ({
      goTo,
      openProject,
      openIntegration,
      replaceProject: (project) => setSnapshot((current) => replaceProject(current, project)),
      takeSnapshot: setSnapshot,
      showError,
      showToast,
    }),
    [goTo, openProject, openIntegration, showError, showToast, setSnapshot],
  );

  const reload = useCallback(async () => {
    await refreshSnapshot();
  }, [refreshSnapshot]);

  const openHit = (hit: SearchHit) => {
    const project = snapshot.projects.find((entry) => entry.id === hit.projectId);
    if (project) void openProject(project, hit.path, hit.directory);
  };

  const refreshSources = async () => {
    if (refreshing) return;
    setRefreshing(true);
    try {
      setSnapshot(await call("scan_sources"));
      showToast("Sources refreshed");
    } catch (failure) {
      showError(failure);
    } finally {
      setRefreshing(false);
    }
  };

  const selectedProject = snapshot.projects.find((project) => project.id === selectedProjectId);
  const selectedIntegration = workspaces.find(
    (integration) => integration.id === selectedIntegrationId,
  );
  const screen = chooseMainScreen({ loading, view, selectedProject, selectedIntegration });
  const place = placeName(screen, selectedProject, selectedIntegration);

  const layout = { "--sidebar-width": `${sidebarWidth}px` } as CSSProperties;

  return (
    <ShellContext.Provider value={shellActions}>
      <ContextMenuProvider workspaceActions={workspaceActions} onError={setBanner}>
        <ProjectUiProvider snapshot={snapshot} reload={reload}>
          <div
            className={`app-shell${sidebarCollapsed ? " sidebar-collapsed" : ""}`}
            style={layout}
          >
            <Rail
              view={view}
              assistantPending={assistantPending}
              onNavigate={(next) => void goTo(next)}
            />
            {!sidebarCollapsed && (
              <SidebarFrame
                width={sidebarWidth}
                onResize={setSidebarWidth}
                onCollapse={() => setSidebarCollapsed(true)}
                integrationError={integrationError}
                onRetryIntegrations={() => void loadIntegrations()}
                indexStatus={snapshot.indexStatus}
              >
                <LibrarySidebar
                  sources={snapshot.sources}
                  projects={snapshot.projects}
                  indexStatus={filter.trim() === "" ? undefined : snapshot.indexStatus}
                  view={view}
                  selectedProjectId={selectedProjectId}
                  selectedIntegrationId={selectedIntegrationId}
                  workspaces={workspaces}
                  filter={filter}
                  onFilterChange={setFilter}
                />
              </SidebarFrame>
            )}
            <main className="main">
              <TopBar
                place={place}
                sidebarCollapsed={sidebarCollapsed}
                refreshing={refreshing}
                onExpandSidebar={() => setSidebarCollapsed(false)}
                onWorkspace={() => void goTo("dashboard")}
                onRefresh={() => void refreshSources()}
              />
              <ErrorBanner message={banner} onDismiss={() => setBanner("")} />
              {!IN_DESKTOP_SHELL && <BrowserBanner />}
              <div className="main-area">
                <MainArea
                  screen={screen}
                  place={place}
                  snapshot={snapshot}
                  filter={filter}
                  selectedProjectId={selectedProjectId}
                  integration={selectedIntegration}
                  openFile={openFile}
                  onOpenHit={openHit}
                  onRefresh={reload}
                  onError={showError}
                  globalChats={globalChats}
                  onIntegrationsChanged={loadIntegrations}
                  onOpenIntegration={openIntegration}
                  onRunOnboarding={() => setOnboardingOpen(true)}
                />
              </div>
            </main>
            <Toast toast={toast} onExpire={clearToast} />
            {onboardingOpen && (
              <Suspense fallback={null}>
                <Onboarding
                  data={snapshot}
                  onRefresh={reload}
                  onClose={() => setOnboardingOpen(false)}
                />
              </Suspense>
            )}
          </div>
        </ProjectUiProvider>
      </ContextMenuProvider>
    </ShellContext.Provider>
  );
}
