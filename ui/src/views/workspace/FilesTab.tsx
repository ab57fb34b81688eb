// The Files tab: the file explorer on the left (resizable, hideable), the strip of open files and
// the panel of the active file: the editor, the image preview or the document preview.
import { lazy, Suspense, useEffect, useState, type KeyboardEvent } from "react";
import { ExternalLink, PanelLeftClose, PanelLeftOpen, X } from "lucide-react";
import type { DirectoryEntry, FileSettings, Project, Settings } from "../../api/records";
import { ResizeHandle } from "../../components/ResizeHandle";
import { useStoredWidth } from "../../state/storage";
import { attachScrollMemory } from "../editor/scrollMemory";
import type { ToolVariant } from "../projects/projectRules";
import { FileExplorer, type FolderListing } from "./FileExplorer";
import type { FileOperations } from "./fileOperations";
import { PanelLoading } from "./PanelLoading";
import {
  baseName,
  explorerColumnWidth,
  filePanel,
  fileVersion,
  replaceActive,
  sessionKey,
  type FileVersions,
  type WorkspaceSession,
} from "./workspaceModel";

const Editor = lazy(() => import("../editor/Editor"));
const ImagePreview = lazy(() => import("../editor/ImagePreview"));
const DocumentPreview = lazy(() => import("../editor/DocumentPreview"));

/** How wide the body is and what the docked Assistant takes of it. */
export interface BodyLayout {
  width: number;
  docked: boolean;
  dockWidth: number;
}

export interface FilesTabProps {
  project: Project;
  label: string;
  settings: Settings;
  files: FileSettings;
  session: WorkspaceSession;
  updateSession: (change: (current: WorkspaceSession) => WorkspaceSession) => void;
  /** The listing of the explorer's folder; the view keeps it while another tab is shown. */
  listing: FolderListing;
  selection: DirectoryEntry[];
  onSelect: (entries: DirectoryEntry[]) => void;
  /** The view's refresh counter, and the way to raise it. */
  refresh: number;
  onRefresh: () => void;
  fileVersions: FileVersions;
  operations: FileOperations;
  /** Starts a tool at a path. */
  launch: (toolId: string, path: string | null) => void;
  variants: ToolVariant[];
  layout: BodyLayout;
  /** Opens a file as the active tab, and closes a tab, after the open editors' saves. */
  onOpenFile: (path: string) => Promise<void>;
  onCloseFile: (path: string) => Promise<void>;
  /** Runs a navigation after the open editors' saves. */
  guarded: (change: () => void) => Promise<void>;
  onFilesChanged: (paths: string[]) => void;
  onInclude: (paths: string[], wordResultId?: string) => void;
  onError: (sentence: string) => void;
}

export function FilesTab(props: FilesTabProps) {
  const { project, session, updateSession, files, refresh, launch, onOpenFile } = props;
  const projectId = project.id;
  const [explorerWidth, setExplorerWidth] = useStoredWidth("quillet.explorer-width", 238);

  const directory = session.directory;

  const showFolder = (path: string) => {
    props.onSelect([]);
    updateSession((current) => ({ ...current, directory: path }));
  };
  const toggleFolder = (path: string, open: boolean) =>
    updateSession((current) => ({
      ...current,
      expandedFolders: open
        ? [...current.expandedFolders.filter((folder) => folder !== path), path]
        : current.expandedFolders.filter((folder) => folder !== path),
    }));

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
    void onOpenFile(path).then(() =>
      strip?.querySelectorAll<HTMLElement>("[role=tab]")[target]?.focus(),
    );
  };

  const active = session.activeFile;
  const panelKey = `${projectId}:${active}`;
  const activeVersion = fileVersion(props.fileVersions, active);
  const panel = active === "" ? null : filePanel(active);
  const { layout } = props;
  const shownExplorerWidth = explorerColumnWidth(
    explorerWidth,
    layout.width,
    layout.docked,
    layout.dockWidth,
  );

  return (
    <div className="files-tab">
      {session.explorerVisible && (
        <div className="explorer-column" style={{ width: shownExplorerWidth }}>
          <FileExplorer
            explorer={{
              project: { id: projectId, label: props.label, path: project.path },
              view: {
                directory,
                listing: props.listing,
                selection: props.selection,
                expanded: session.expandedFolders,
                refresh,
                activeFile: active,
                rememberPositions: files.rememberSession && files.rememberPositions,
              },
              operations: props.operations,
              launch,
              variants: props.variants,
              actions: {
                select: props.onSelect,
                openFile: (path) => void onOpenFile(path),
                showFolder,
                toggleFolder,
                refresh: () => {
                  props.onSelect([]);
                  props.onRefresh();
                },
                created: (path, isFolder) => {
                  props.onRefresh();
                  if (!isFolder) void onOpenFile(path);
                },
                include: (paths) => props.onInclude(paths),
                error: props.onError,
              },
            }}
          />
          <ResizeHandle
            width={explorerWidth}
            label="Resize file explorer"
            onResize={setExplorerWidth}
          />
        </div>
      )}
      <div className="file-column">
        <div className="file-strip">
          <button
            type="button"
            className="icon-button"
            aria-label={session.explorerVisible ? "Hide file explorer" : "Show file explorer"}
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
            {session.openFiles.length === 0 && <span className="strip-empty">Select a file</span>}
            {session.openFiles.map((path, index) => (
              <div key={path} className={`file-tab${path === active ? " current" : ""}`}>
                <button
                  type="button"
                  role="tab"
                  aria-selected={path === active}
                  tabIndex={path === active ? 0 : -1}
                  title={path}
                  onClick={() => void onOpenFile(path)}
                  onKeyDown={(event) => onTabKey(event, index)}
                >
                  {baseName(path)}
                </button>
                <button
                  type="button"
                  className="file-tab-close"
                  aria-label={`Close ${path}`}
                  title={`Close ${path}`}
                  onClick={() => void props.onCloseFile(path)}
                >
                  <X size={12} aria-hidden />
                </button>
              </div>
            ))}
          </div>
          {active !== "" && (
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
                Choose a file to read or edit it. Markdown supports a live split preview, and your
                edits save automatically.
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
                    void props.guarded(() =>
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
                  settings={props.settings}
                  onError={props.onError}
                  onSaved={(path) => props.onFilesChanged([path])}
                  onInclude={(wordResultId) => props.onInclude([active], wordResultId)}
                />
              ) : (
                <Editor
                  key={panelKey}
                  projectId={projectId}
                  path={active}
                  preferences={files}
                  refreshVersion={activeVersion}
                  onError={props.onError}
                />
              )}
            </Suspense>
          )}
        </div>
      </div>
    </div>
  );
}
