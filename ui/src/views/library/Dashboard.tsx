// The dashboard: counts, a welcome card while no source is connected, and the project table with
// its source filter, hidden toggle and sort order.
import { memo, useCallback, useMemo, useState } from "react";
import { EllipsisVertical, EyeOff, Folder, Pin, Plus, Search } from "lucide-react";
import { call } from "../../api/commands";
import type { LibrarySnapshot, Project } from "../../api/records";
import { useShell } from "../../state/ShellContext";
import { Select } from "../../components/Select";
import { useProjectUi } from "../projects/ProjectUi";
import { connectedSources, dashboardRows, type SortChoice } from "./libraryModel";
import { projectLabel, relativeTime } from "../../state/projectNames";

/**
 * The parts of the library the dashboard shows. It takes them one by one, so that a snapshot in
 * which only other parts changed (the index status after every pass) draws nothing again.
 */
export interface DashboardProps {
  sources: LibrarySnapshot["sources"];
  projects: Project[];
  filter: string;
}

export default memo(function Dashboard({ sources: allSources, projects, filter }: DashboardProps) {
  const shell = useShell();
  const projectUi = useProjectUi();
  const [sourceId, setSourceId] = useState("");
  const [includeHidden, setIncludeHidden] = useState(false);
  const [sort, setSort] = useState<SortChoice>("recent");
  const sources = connectedSources(allSources);
  const shown = projects.filter((project) => !project.hidden);
  const rows = useMemo(
    () => dashboardRows(projects, { filter, sourceId, includeHidden, sort }),
    [projects, filter, sourceId, includeHidden, sort],
  );
  const filtered = filter.trim() !== "" || sourceId !== "";

  // The first source is one folder away: the picker, then the source, then its projects.
  const [addingSource, setAddingSource] = useState(false);
  const addFirstSource = async () => {
    setAddingSource(true);
    try {
      const path = await call("choose_directory");
      if (path !== null) shell.takeSnapshot(await call("add_source", { path }));
    } catch (failure) {
      shell.showError(failure);
    } finally {
      setAddingSource(false);
    }
  };

  // The row callbacks stay the same from one render to the next, so that a row whose project
  // did not change is not drawn again.
  const openRow = useCallback((project: Project) => void shell.openProject(project), [shell]);
  const togglePin = useCallback(
    async (project: Project) => {
      try {
        const patch = { pinned: !project.pinned };
        shell.replaceProject(await call("update_project", { id: project.id, patch }));
      } catch (failure) {
        shell.showError(failure);
      }
    },
    [shell],
  );

  const newProject = (
    <button type="button" className="button primary" onClick={projectUi.openNewProject}>
      <Plus size={14} aria-hidden /> New project
    </button>
  );

  return (
    <section className="screen dashboard" aria-label="Projects">
      <header className="screen-header">
        <div>
          <div className="overline">A LITTLE ORDER. A LOT OF POSSIBILITIES.</div>
          <h1>
            Your projects<span className="accent-dot">.</span>
          </h1>
          <p className="lead">Everything you’re working on, within reach.</p>
        </div>
        {newProject}
      </header>
      <div className="dashboard-counts">
        <span>
          <strong>{shown.length}</strong> projects
        </span>
        <span>
          <strong>{sources.length}</strong> sources
        </span>
        <span>
          <strong>{shown.filter((project) => project.pinned).length}</strong> pinned
        </span>
        <button type="button" className="search-shortcut" onClick={() => void shell.goTo("search")}>
          <Search size={14} aria-hidden /> Search inside your projects <kbd>Ctrl K</kbd>
        </button>
      </div>
      {sources.length === 0 ? (
        <div className="welcome-card">
          <div className="overline">WELCOME TO YOUR WORKSPACE</div>
          <h2>Good work starts with a clear desk.</h2>
          <p>
            {allSources.length > 0
              ? "Reconnect a saved source to bring its projects back into your active library."
              : "Connect a folder where your projects live. Quillet finds each project inside, so you can get straight to work."}
          </p>
          {allSources.length > 0 ? (
            <button
              type="button"
              className="button primary"
              onClick={() => void shell.goTo("settings")}
            >
              Manage saved sources
            </button>
          ) : (
            <button
              type="button"
              className="button primary"
              disabled={addingSource}
              onClick={() => void addFirstSource()}
            >
              Add your first source
            </button>
          )}
          <p className="muted">Your files stay right where they are.</p>
        </div>
      ) : (
        <div className="library-table-frame">
          <div className="library-toolbar">
            <h2>
              Project library <span className="count">{rows.length}</span>
            </h2>
            <div className="library-filters">
              <Select
                ariaLabel="Filter by source"
                searchable
                compact
                value={sourceId}
                onChange={setSourceId}
                options={[
                  { value: "", label: "All sources" },
                  ...sources.map((source) => ({
                    value: source.id,
                    label: source.name,
                    keywords: [source.path],
                  })),
                ]}
              />
              <button
                type="button"
                className={`chip${includeHidden ? " active" : ""}`}
                title="Include hidden projects"
                aria-pressed={includeHidden}
                onClick={() => setIncludeHidden((on) => !on)}
              >
                <EyeOff size={13} aria-hidden /> Hidden
              </button>
              <Select
                ariaLabel="Sort projects"
                compact
                value={sort}
                onChange={(value) => setSort(value as SortChoice)}
                options={[
                  { value: "recent", label: "Recently opened" },
                  { value: "name", label: "Name" },
                  { value: "modified", label: "Last updated" },
                ]}
              />
            </div>
          </div>
          <div className="project-table" role="region" aria-label="Project list" tabIndex={0}>
            <div className="table-head" aria-hidden>
              <span>NAME</span>
              <span className="col-client">CLIENT / TAGS</span>
              <span>LAST OPENED</span>
              <span />
            </div>
            {rows.length === 0 ? (
              <div className="empty-state">
                <h3>{filtered ? "No projects match" : "Room for your next idea"}</h3>
                <p>
                  {filtered
                    ? "Try another search or change your filters."
                    : "Create a project or refresh your sources to discover existing folders."}
                </p>
                {newProject}
              </div>
            ) : (
              rows.map((project) => (
                <ProjectRow
                  key={project.id}
                  project={project}
                  opened={relativeTime(project.lastOpened)}
                  menuOpen={projectUi.menuProjectId === project.id}
                  onOpen={openRow}
                  onPin={togglePin}
                />
              ))
            )}
          </div>
        </div>
      )}
      <footer className="dashboard-footer">
        <span>Built for focus. Ready for what’s next.</span>
        <button type="button" className="text-button" onClick={() => void shell.goTo("settings")}>
          Manage workspace
        </button>
      </footer>
    </section>
  );
});

interface ProjectRowProps {
  project: Project;
  /** When the project was last opened, as the row shows it. */
  opened: string;
  menuOpen: boolean;
  onOpen: (project: Project) => void;
  onPin: (project: Project) => Promise<void>;
}

// Drawn again only when its own props change (the time it shows is one of them).
const ProjectRow = memo(function ProjectRow({
  project,
  opened,
  menuOpen,
  onOpen,
  onPin,
}: ProjectRowProps) {
  const projectUi = useProjectUi();
  const label = projectLabel(project);
  const extra = project.tags.length - 2;
  return (
    <div
      className={`table-row${project.hidden ? " hidden-row" : ""}`}
      data-project-id={project.id}
      onContextMenu={(event) => projectUi.openMenu(project, event)}
    >
      <button type="button" className="row-open" onClick={() => onOpen(project)}>
        <span
          className="row-icon"
          style={{ color: project.color, background: `${project.color}12` }}
          aria-hidden
        >
          <Folder size={15} />
        </span>
        <span className="row-text">
          <span className="row-label">
            <strong title={label}>{label}</strong>
            {!project.available && <span className="badge offline">Offline</span>}
            {project.hidden && <EyeOff size={12} aria-label="Hidden" />}
          </span>
          <span className="row-path" title={project.path}>
            {project.path}
          </span>
        </span>
      </button>
      <span className="col-client">
        {project.client !== "" ? (
          <span className="client-name" title={project.client}>
            {project.client}
          </span>
        ) : (
          <span className="muted">—</span>
        )}
        {project.tags.slice(0, 2).map((tag) => (
          <span key={tag} className="tag-chip" title={tag}>
            {tag}
          </span>
        ))}
        {extra > 0 && <span className="tag-chip">+{extra}</span>}
      </span>
      <span className="row-time">{opened}</span>
      <span className="row-actions">
        <button
          type="button"
          className={`icon-button${project.pinned ? " pinned" : ""}`}
          title={project.pinned ? "Unpin project" : "Pin project"}
          aria-label={project.pinned ? `Unpin ${label}` : `Pin ${label}`}
          onClick={() => void onPin(project)}
        >
          <Pin size={14} aria-hidden />
        </button>
        <button
          type="button"
          className="icon-button"
          title="Project actions"
          aria-label={`Actions for ${label}`}
          aria-expanded={menuOpen}
          onClick={(event) => projectUi.openMenu(project, event, true)}
        >
          <EllipsisVertical size={14} aria-hidden />
        </button>
      </span>
    </div>
  );
});
