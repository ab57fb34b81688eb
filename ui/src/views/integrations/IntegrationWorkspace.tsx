// The workspace of one external integration: its project groups as folding sections of cards,
// with a filter and a refresh. A card opens the matching library project in the program, or the
// folder with its default application. A failed refresh keeps the previous reply on screen but
// disables every card until a refresh succeeds, because its folder statuses may be stale.
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  Check,
  ChevronDown,
  ChevronRight,
  Folder,
  RefreshCw,
  Search,
  TriangleAlert,
} from "lucide-react";
import { call, errorText } from "../../api/commands";
import type {
  Integration,
  IntegrationGroup,
  IntegrationProject,
  IntegrationWorkspace as Workspace,
  Project,
} from "../../api/records";
import { FilterField } from "../../components/FilterField";
import { Spinner } from "../../components/Spinner";
import { useStoredFlag } from "../../state/storage";
import {
  AVAILABLE,
  PREVIOUS_SNAPSHOT_NOTE,
  checkedTime,
  filterGroups,
  filterKey,
  foldKey,
  indexLibrary,
  matchingProject,
  workspaceSummary,
} from "./integrationModel";
import "../../styles/integrations.css";

export interface IntegrationWorkspaceProps {
  integration: Integration;
  projects: readonly Project[];
  onOpenProject: (project: Project) => void;
}

const number = new Intl.NumberFormat();
const format = (value: number) => number.format(value);

interface CardProps {
  project: IntegrationProject;
  library: Project | undefined;
  opening: boolean;
  disabled: boolean;
  onOpen: (project: IntegrationProject) => void;
}

function ProjectCard({ project, library, opening, disabled, onOpen }: CardProps) {
  const available = project.pathStatus === AVAILABLE;
  const action = available
    ? library?.available
      ? "Open project"
      : "Open folder"
    : "Check the path or reconnect its drive";
  const tooltip =
    `${project.name}\n${project.path}\n${project.pathMessage}` + (available ? ` · ${action}` : "");
  const label = `${project.name} — ${project.pathMessage}` + (available ? ` — ${action}` : "");
  return (
    <button
      type="button"
      className={`integration-card${available ? "" : " unavailable"}`}
      style={{ borderTopColor: project.color }}
      title={tooltip}
      aria-label={label}
      disabled={disabled || !available}
      onClick={() => onOpen(project)}
    >
      <span className="integration-card-status">
        {opening ? (
          <Spinner size={12} />
        ) : available ? (
          <Check size={12} />
        ) : (
          <TriangleAlert size={12} />
        )}
        {project.pathMessage}
      </span>
      <strong className="integration-card-name">{project.name}</strong>
      <span className="integration-card-path">{project.path}</span>
      <span className="integration-card-action">
        {available && <Folder size={13} />}
        {action}
      </span>
    </button>
  );
}

interface GroupProps {
  integrationId: string;
  group: IntegrationGroup;
  filtering: boolean;
  children: (project: IntegrationProject) => ReactNode;
}

function GroupSection({ integrationId, group, filtering, children }: GroupProps) {
  const [folded, setFolded] = useStoredFlag(foldKey(integrationId, group.id));
  const open = filtering || !folded;
  return (
    <section className="integration-group" aria-label={group.name}>
      <button
        type="button"
        className="integration-group-head"
        aria-expanded={open}
        disabled={filtering}
        onClick={() => setFolded((current) => !current)}
      >
        {open ? <ChevronDown size={14} /> : <ChevronRight size={14} />}
        <span className="integration-group-name">{group.name}</span>
        <span className="integration-group-count">{format(group.projects.length)}</span>
      </button>
      {open &&
        (group.projects.length === 0 ? (
          <p className="integration-empty-group">This group has no projects.</p>
        ) : (
          <div className="integration-grid">{group.projects.map(children)}</div>
        ))}
    </section>
  );
}

export default function IntegrationWorkspace({
  integration,
  projects,
  onOpenProject,
}: IntegrationWorkspaceProps) {
  const [workspace, setWorkspace] = useState<Workspace | null>(null);
  const [filter, setFilter] = useState("");
  const [loading, setLoading] = useState(true);
  const [loadError, setLoadError] = useState("");
  const [openError, setOpenError] = useState("");
  const [openingId, setOpeningId] = useState<string | null>(null);
  // Raised by every load and when the view closes, so that only the latest answer is applied.
  const sequence = useRef(0);

  // Applies the answer to request number `request` when no later request has been made.
  const fetchWorkspace = useCallback(
    async (request: number) => {
      try {
        const reply = await call("integration_workspace", { id: integration.id });
        if (request === sequence.current) setWorkspace(reply);
      } catch (failure) {
        if (request === sequence.current) setLoadError(errorText(failure));
      } finally {
        if (request === sequence.current) setLoading(false);
      }
    },
    [integration.id],
  );

  const refresh = () => {
    sequence.current += 1;
    setLoading(true);
    setLoadError("");
    void fetchWorkspace(sequence.current);
  };

  // The first load; the view starts out loading. Closing the view drops any answer still due.
  useEffect(() => {
    sequence.current += 1;
    void fetchWorkspace(sequence.current);
    return () => {
      sequence.current += 1;
    };
  }, [fetchWorkspace]);

  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const library = useMemo(() => indexLibrary(projects), [projects]);
  const filtering = filterKey(filter) !== "";
  const groups = useMemo(
    () => (workspace ? filterGroups(workspace.groups, filter) : []),
    [workspace, filter],
  );
  const blocked = loading || loadError !== "" || openingId !== null;

  const open = async (project: IntegrationProject) => {
    if (project.pathStatus !== AVAILABLE || blocked) return;
    setOpenError("");
    const match = matchingProject(library, project);
    if (match?.available) {
      onOpenProject(match);
      return;
    }
    setOpeningId(project.id);
    try {
      await call("open_integration_project", { id: integration.id, projectId: project.id });
    } catch (failure) {
      if (alive.current) setOpenError(errorText(failure));
    } finally {
      if (alive.current) setOpeningId(null);
    }
  };

  const card = (project: IntegrationProject) => (
    <ProjectCard
      key={project.id}
      project={project}
      library={matchingProject(library, project)}
      opening={openingId === project.id}
      disabled={blocked}
      onOpen={(chosen) => void open(chosen)}
    />
  );

  return (
    <section className="screen integration-workspace" aria-label={integration.name}>
      <header className="integration-head">
        <div>
          <p className="eyebrow">INTEGRATION WORKSPACE</p>
          <h1>{integration.name}</h1>
          <p>Your project groups, connected from an external app.</p>
        </div>
        <button type="button" className="button" disabled={loading} onClick={refresh}>
          <RefreshCw size={14} className={loading ? "spinning" : undefined} /> Refresh workspace
        </button>
      </header>
      <div className="integration-toolbar">
        <FilterField
          className="integration-filter"
          icon={<Search size={14} />}
          label="Filter integration projects"
          placeholder="Find a project or group…"
          clearLabel="Clear integration filter"
          value={filter}
          onChange={setFilter}
        />
        {workspace && (
          <>
            <span className="integration-summary">{workspaceSummary(workspace, format)}</span>
            <span
              className="integration-checked"
              title={new Date(workspace.checkedAt).toLocaleString()}
            >
              Checked {checkedTime(workspace.checkedAt)}
            </span>
          </>
        )}
      </div>
      {loadError !== "" && (
        <p className="integration-alert" role="alert">
          {loadError}
          {workspace ? PREVIOUS_SNAPSHOT_NOTE : ""}
        </p>
      )}
      {openError !== "" && (
        <p className="integration-alert" role="alert">
          {openError}
        </p>
      )}
      {workspace?.warnings.map((warning) => (
        <p key={warning} className="integration-warning">
          <TriangleAlert size={14} /> {warning}
        </p>
      ))}
      <div className="integration-scroll">
        {!workspace ? (
          loading && (
            <p className="integration-loading" role="status">
              <Spinner size={16} /> Reading project groups and checking folders…
            </p>
          )
        ) : groups.length === 0 ? (
          <div className="integration-empty">
            <h2>{filtering ? "No matching projects" : "No project groups yet"}</h2>
            <p>
              {filtering
                ? "Try a different project, group or path."
                : "Add projects in the connected app, then refresh this workspace."}
            </p>
          </div>
        ) : (
          groups.map((group) => (
            <GroupSection
              key={group.id}
              integrationId={integration.id}
              group={group}
              filtering={filtering}
            >
              {card}
            </GroupSection>
          ))
        )}
      </div>
    </section>
  );
}
