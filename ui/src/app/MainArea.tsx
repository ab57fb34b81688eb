// The main area below the top bar. Screen modules are loaded on first use; while one loads the
// area shows a spinner. Screens not in this build show the pending screen.
import { lazy, Suspense } from "react";
import type { Integration, LibrarySnapshot, SearchHit } from "../api/records";
import { Spinner } from "../components/Spinner";
import { useShell } from "../state/ShellContext";
import type { ChatScope } from "../views/assistant/chatScope";
import { useProjectUi } from "../views/projects/ProjectUi";
import type { MainScreen, OpenFileRequest } from "./shellModel";

const PendingScreen = lazy(() => import("../views/PendingScreen"));
const Dashboard = lazy(() => import("../views/library/Dashboard"));
const SearchScreen = lazy(() => import("../views/search/SearchScreen"));
const Workspace = lazy(() => import("../views/workspace/Workspace"));
const Settings = lazy(() => import("../views/settings/Settings"));
const Assistant = lazy(() => import("../views/assistant/Assistant"));
const IntegrationWorkspace = lazy(() => import("../views/integrations/IntegrationWorkspace"));

export function LoadingArea() {
  return (
    <div className="main-loading" role="status" aria-live="polite">
      <Spinner />
      <span>Opening your workspace…</span>
    </div>
  );
}

function ScreenSpinner() {
  return (
    <div className="main-loading">
      <Spinner />
    </div>
  );
}

export interface MainAreaProps {
  screen: MainScreen;
  place: string;
  snapshot: LibrarySnapshot;
  filter: string;
  selectedProjectId: string | null;
  /** The integration whose workspace the "integration" screen shows. */
  integration?: Integration;
  openFile: OpenFileRequest | null;
  onOpenHit: (hit: SearchHit) => void;
  onRefresh: () => Promise<void>;
  onError: (failure: unknown) => void;
  /** The global assistant's chats, owned by the shell. */
  globalChats: ChatScope;
  onIntegrationsChanged: () => Promise<void>;
  onOpenIntegration: (id: string) => Promise<void>;
  /** Opens the onboarding; the settings offer "Run onboarding" only when it is given. */
  onRunOnboarding?: () => void;
}

export function MainArea(props: MainAreaProps) {
  const { screen, place } = props;
  const { openMenu } = useProjectUi();
  const shell = useShell();
  if (screen === "loading") return <LoadingArea />;
  const project = props.snapshot.projects.find((entry) => entry.id === props.selectedProjectId);
  return (
    <Suspense fallback={<ScreenSpinner />}>
      {screen === "dashboard" ? (
        <Dashboard
          sources={props.snapshot.sources}
          projects={props.snapshot.projects}
          filter={props.filter}
        />
      ) : screen === "search" ? (
        <SearchScreen
          data={props.snapshot}
          selectedId={props.selectedProjectId}
          onOpen={props.onOpenHit}
          onRefresh={props.onRefresh}
          onError={props.onError}
        />
      ) : screen === "settings" ? (
        <Settings
          data={props.snapshot}
          onRefresh={props.onRefresh}
          onError={props.onError}
          onIntegrationsChanged={props.onIntegrationsChanged}
          onOpenIntegration={props.onOpenIntegration}
          onRunOnboarding={props.onRunOnboarding}
        />
      ) : screen === "project" && project ? (
        <Workspace
          key={project.id}
          project={project}
          settings={props.snapshot.settings}
          openFile={props.openFile}
          onError={props.onError}
          onProjectContextMenu={(event) => openMenu(project, event)}
        />
      ) : screen === "assistant" ? (
        <Assistant
          scope={props.globalChats}
          projects={props.snapshot.projects}
          settings={props.snapshot.settings}
          onError={props.onError}
        />
      ) : screen === "integration" && props.integration ? (
        <IntegrationWorkspace
          key={props.integration.id}
          integration={props.integration}
          projects={props.snapshot.projects}
          onOpenProject={(chosen) => void shell.openProject(chosen)}
        />
      ) : (
        <PendingScreen key={screen} title={place} />
      )}
    </Suspense>
  );
}
