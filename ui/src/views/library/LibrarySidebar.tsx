// The library sidebar's content: the filter row, the workspaces, the pinned and recently opened
// shortcuts with their "View all" panel, and the library pane (flat list, source groups, or the
// folder search while the filter holds text).
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { FolderTree, Plus } from "lucide-react";
import type { IndexStatus, Integration, LibrarySnapshot, Project } from "../../api/records";
import { FilterField } from "../../components/FilterField";
import { useShell } from "../../state/ShellContext";
import { EMPTY_SNAPSHOT, FOCUS_PROJECT_FILTER_EVENT, type View } from "../../state/shellVocabulary";
import { readStoredFlag, useStoredFlag } from "../../state/storage";
import { useProjectUi } from "../projects/ProjectUi";
import { FolderSearch } from "../search/FolderSearch";
import { ProjectEntry } from "./ProjectEntry";
import {
  connectedSources,
  pinnedList,
  recentList,
  shortcutCapacity,
  shownShortcuts,
  visibleProjects,
} from "./libraryModel";
import { ShortcutPanel, type PanelKind } from "./ShortcutPanel";
import { SectionToggle, WorkspacesSection } from "./SidebarSections";
import { SourceGroup } from "./SourceGroup";
import { useRevealRow, type RevealRequest } from "./useRevealRow";

/**
 * The library parts come one by one, so that a snapshot in which only other parts changed draws
 * nothing again. The index status matters only while the filter searches folders; the shell
 * passes it only then, so a pass that changes only the status leaves the sidebar alone.
 */
export interface LibrarySidebarProps {
  sources: LibrarySnapshot["sources"];
  projects: Project[];
  indexStatus?: IndexStatus;
  view: View;
  selectedProjectId: string | null;
  selectedIntegrationId: string | null;
  workspaces: Integration[];
  filter: string;
  onFilterChange: (filter: string) => void;
}

export const LibrarySidebar = memo(function LibrarySidebar(props: LibrarySidebarProps) {
  const { projects, view, selectedProjectId, filter, onFilterChange: setFilter } = props;
  const shell = useShell();
  const projectUi = useProjectUi();
  const [pinnedFolded, setPinnedFolded] = useStoredFlag("quillet.pinned-folded", true);
  const [recentFolded, setRecentFolded] = useStoredFlag("quillet.recent-folded", true);
  const [allFolded, setAllFolded] = useStoredFlag("quillet.all-projects-folded", false);
  const [sourceView, setSourceView] = useStoredFlag("quillet.source-view", false);
  const [bodyHeight, setBodyHeight] = useState<number | undefined>(undefined);
  const [panel, setPanel] = useState<PanelKind | null>(null);
  const [reveal, setReveal] = useState<RevealRequest | null>(null);
  const bodyRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const filterRef = useRef<HTMLInputElement>(null);
  const viewAllRefs = {
    pinned: useRef<HTMLButtonElement>(null),
    recent: useRef<HTMLButtonElement>(null),
  };
  const [shadows, setShadows] = useState({ top: false, bottom: false });

  const blank = filter.trim() === "";
  const visible = useMemo(() => visibleProjects(projects, filter), [projects, filter]);
  const pinned = useMemo(() => pinnedList(visible), [visible]);
  const recent = useMemo(() => recentList(visible), [visible]);
  const sources = connectedSources(props.sources);
  const capacity = shortcutCapacity(bodyHeight);

  useEffect(() => {
    const focus = () => filterRef.current?.focus();
    window.addEventListener(FOCUS_PROJECT_FILTER_EVENT, focus);
    return () => window.removeEventListener(FOCUS_PROJECT_FILTER_EVENT, focus);
  }, []);

  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!body || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setBodyHeight(body.clientHeight));
    observer.observe(body);
    return () => observer.disconnect();
  }, []);

  const measureShadows = () => {
    const list = listRef.current;
    if (!list) return;
    setShadows({
      top: list.scrollTop > 1,
      bottom: list.scrollTop + list.clientHeight < list.scrollHeight - 1,
    });
  };
  useEffect(measureShadows, [visible, allFolded, sourceView, filter]);

  useRevealRow(listRef, reveal);

  // One function for every render, so that the entries of a list that did not change are not
  // drawn again.
  const open = useCallback((project: Project) => void shell.openProject(project), [shell]);

  /** Opens a shortcut and reveals its row in the library list. */
  const openShortcut = (project: Project, closePanel: boolean) => {
    if (closePanel) setPanel(null);
    if (blank) {
      setAllFolded(false);
      if (sourceView) {
        const folded = readStoredFlag(`quillet.source-folded.${project.sourceId}`);
        if (folded) setSourceView(false);
      }
      setReveal((last) => ({ id: project.id, token: (last?.token ?? 0) + 1 }));
    }
    open(project);
  };

  const entry = (project: Project, onOpen: (project: Project) => void) => (
    <ProjectEntry
      key={project.id}
      project={project}
      active={view === "project" && project.id === selectedProjectId}
      onOpen={onOpen}
    />
  );

  const shortcuts = (kind: PanelKind, list: Project[], hint: string) => {
    const shown = shownShortcuts(list, capacity, selectedProjectId);
    const more = list.length - shown.length;
    const noun = kind === "pinned" ? "pinned" : "recently opened";
    return (
      <div className="shortcut-list">
        {shown.length === 0 ? (
          <p className="sidebar-hint">{hint}</p>
        ) : (
          shown.map((project) => entry(project, (chosen) => openShortcut(chosen, true)))
        )}
        {more > 0 && (
          <button
            ref={viewAllRefs[kind]}
            type="button"
            className="view-all"
            aria-label={`View all ${list.length} ${noun} projects`}
            onClick={() => setPanel(kind)}
          >
            View all <span className="badge">+{more}</span>
          </button>
        )}
      </div>
    );
  };

  const pinnedOpen = !blank || !pinnedFolded;
  const emptyHint = filter !== "" && blank ? "No projects match." : "Add a source to get started.";

  return (
    <div className="library-sidebar">
      <div className="filter-row">
        <FilterField
          inputRef={filterRef}
          label="Filter projects"
          placeholder="Find projects & folders…"
          clearLabel="Clear project filter"
          value={filter}
          onChange={setFilter}
        />
        <button
          type="button"
          className="icon-button new-project"
          aria-label="New project"
          title="New project (Ctrl Shift N)"
          onClick={projectUi.openNewProject}
        >
          <Plus size={15} aria-hidden />
        </button>
      </div>
      <div className="sidebar-sections" ref={bodyRef}>
        {props.workspaces.length > 0 && (
          <WorkspacesSection
            workspaces={props.workspaces}
            view={view}
            selectedIntegrationId={props.selectedIntegrationId}
          />
        )}
        <section className="sidebar-section">
          <SectionToggle
            label="Pinned"
            count={pinned.length}
            folded={!pinnedOpen}
            onClick={() => {
              if (blank) setPinnedFolded((v) => !v);
            }}
          />
          {pinnedOpen &&
            shortcuts(
              "pinned",
              pinned,
              blank ? "Keep your favourites close." : "No pinned projects match.",
            )}
        </section>
        <section className="sidebar-section">
          <SectionToggle
            label="Recently opened"
            count={recent.length}
            folded={recentFolded}
            onClick={() => setRecentFolded((v) => !v)}
          />
          {!recentFolded && shortcuts("recent", recent, "Your recent work appears here.")}
        </section>
        <section className="sidebar-section library-pane">
          {blank && (
            <div className="all-projects-heading">
              <SectionToggle
                label="All projects"
                count={visible.length}
                folded={allFolded}
                onClick={() => setAllFolded((v) => !v)}
              />
              <button
                type="button"
                className="icon-button"
                aria-label="Source view"
                aria-pressed={sourceView}
                title={
                  sourceView
                    ? "Source view · Show flat list"
                    : "Source view · Group projects by source"
                }
                onClick={() => {
                  setSourceView((v) => !v);
                  setAllFolded(false);
                }}
              >
                <FolderTree size={14} aria-hidden />
              </button>
            </div>
          )}
          <div
            ref={listRef}
            className={`library-list${shadows.top ? " shadow-top" : ""}${
              shadows.bottom ? " shadow-bottom" : ""
            }`}
            onScroll={measureShadows}
          >
            {!blank ? (
              <FolderSearch
                key={filter}
                query={filter}
                projects={projects}
                indexStatus={props.indexStatus ?? EMPTY_SNAPSHOT.indexStatus}
              />
            ) : allFolded ? null : sourceView && sources.length > 0 ? (
              sources.map((source) => (
                <SourceGroup
                  key={source.id}
                  source={source}
                  projects={visible.filter((project) => project.sourceId === source.id)}
                  renderEntry={(project) => entry(project, open)}
                />
              ))
            ) : visible.length === 0 ? (
              <p className="sidebar-hint">{emptyHint}</p>
            ) : (
              visible.map((project) => entry(project, open))
            )}
          </div>
        </section>
      </div>
      {panel && (
        <ShortcutPanel
          kind={panel}
          projects={panel === "pinned" ? pinned : recent}
          triggerRef={viewAllRefs[panel]}
          renderEntry={(project) => entry(project, (chosen) => openShortcut(chosen, false))}
          onClose={() => setPanel(null)}
        />
      )}
    </div>
  );
});
