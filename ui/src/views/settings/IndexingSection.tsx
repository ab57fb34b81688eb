// The "Search & indexing" section: the state of the local index, per-project statistics with
// reindex and clear actions, and the exclusion rules (kept in the working copy and saved with
// the whole settings record).
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Database, Plus, RefreshCw } from "lucide-react";
import { call, errorText } from "../../api/commands";
import type {
  ExclusionProfile,
  IndexSettings,
  IndexStatus,
  ProjectIndexStats,
} from "../../api/records";
import { formatCount, indexedAt } from "./SourcesSection";
import { useCommand } from "../../state/useCommand";
import { TitleBlock } from "./SectionParts";
import type { WorkingCopyProps } from "./PreferenceSections";
import { StatisticsTable } from "./StatisticsTable";
import { newCustomList, patternLines, ruleCount } from "./indexModel";

interface IndexingProps extends WorkingCopyProps {
  indexStatus: IndexStatus;
  onRefresh: () => Promise<void>;
  onError: (failure: unknown) => void;
}

export const RUNNING_POLL_MS = 1500;
export const IDLE_POLL_MS = 5000;

function deepCopy<T>(value: T): T {
  return structuredClone(value);
}

export function IndexingSection({
  working,
  setWorking,
  busy,
  onSave,
  indexStatus,
  onRefresh,
  onError,
}: IndexingProps) {
  const [retry, setRetry] = useState(0);
  const [stats, setStats] = useState<ProjectIndexStats[]>([]);
  const [statsError, setStatsError] = useState("");
  const [statsLoaded, setStatsLoaded] = useState(false);
  const requests = useRef(0);
  const [operation, setOperation] = useState("");
  const [notice, setNotice] = useState("");

  const loadedDefaults = useCommand(String(retry), () => call("index_defaults"));
  const defaults = loadedDefaults.lastValue ?? null;
  const defaultsError = loadedDefaults.error;
  // A working copy without index settings takes the defaults once they arrive.
  useEffect(() => {
    const answered = loadedDefaults.value;
    if (answered) {
      setWorking((current) => (current.indexing ? current : { ...current, indexing: answered }));
    }
  }, [loadedDefaults.value, setWorking]);

  // Only the newest request's answer lands; older answers are dropped.
  const loadStats = useCallback((): Promise<void> => {
    const request = ++requests.current;
    return call("index_statistics").then(
      (list) => {
        if (request !== requests.current) return;
        setStats(list);
        setStatsError("");
        setStatsLoaded(true);
      },
      (failure: unknown) => {
        if (request === requests.current) setStatsError(errorText(failure));
      },
    );
  }, []);

  useEffect(() => {
    void loadStats();
    const timer = window.setInterval(
      () => void loadStats(),
      indexStatus.running ? RUNNING_POLL_MS : IDLE_POLL_MS,
    );
    return () => {
      window.clearInterval(timer);
      // Answers of requests started before now no longer land.
      requests.current += 1;
    };
  }, [loadStats, indexStatus.running, indexStatus.lastIndexed]);

  const act = async (id: string, work: () => Promise<unknown>, success: string) => {
    setOperation(id);
    setNotice("");
    try {
      await work();
      await loadStats();
      await onRefresh();
      setNotice(success);
    } catch (failure) {
      onError(failure);
    } finally {
      setOperation("");
    }
  };

  const blocked = busy || operation !== "" || indexStatus.running;
  const reindexAll = () => act("all", () => call("rebuild_index"), "Workspace indexing requested.");
  const reindex = (row: ProjectIndexStats) =>
    act(
      row.projectId,
      () => call("reindex_project", { projectId: row.projectId }),
      `${row.projectName} indexing requested.`,
    );
  const clear = (row: ProjectIndexStats) =>
    act(
      row.projectId,
      () => call("clear_project_index", { projectId: row.projectId }),
      `Cleared cached search data for ${row.projectName}. Reindex it to restore results.`,
    );

  const indexing = working.indexing;
  const editIndexing = (change: (current: IndexSettings) => IndexSettings) =>
    setWorking((current) =>
      current.indexing ? { ...current, indexing: change(current.indexing) } : current,
    );
  const editProfile = (id: string, patch: Partial<ExclusionProfile>) =>
    editIndexing((current) => ({
      ...current,
      profiles: current.profiles.map((profile) =>
        profile.id === id ? { ...profile, ...patch } : profile,
      ),
    }));

  return (
    <section className="settings-section" aria-label="Search & indexing">
      <TitleBlock id="indexing" />
      <div className="settings-card">
        <div className="settings-card-head">
          <div>
            <h2>
              <Database size={16} /> Local search index
            </h2>
            <p>SQLite · name and content indexes · incremental refresh</p>
          </div>
          <button
            type="button"
            className="button small"
            disabled={blocked}
            onClick={() => void reindexAll()}
          >
            <RefreshCw size={14} className={indexStatus.running ? "spinning" : undefined} />{" "}
            {indexStatus.running ? "Indexing…" : "Reindex all"}
          </button>
        </div>
        <div className="settings-figures">
          <span>{formatCount(indexStatus.files)} files</span>
          <span>{formatCount(indexStatus.projects)} projects</span>
          <span>{indexedAt(indexStatus)}</span>
        </div>
        {indexStatus.message !== "" && <p className="settings-muted">{indexStatus.message}</p>}
        <p className="settings-help">
          Archives and binary files are searchable by name. Content search reads supported text
          files; it does not unpack ZIP files. Indexing reads your project files and stores its
          cache separately in app data.
        </p>
      </div>
      {notice !== "" && (
        <div className="settings-notice" role="status">
          <span>{notice}</span>
        </div>
      )}
      <div className="settings-card">
        <div className="settings-card-head">
          <div>
            <h2>Index by project</h2>
            <p>
              Clear pauses indexing for that project until you reindex it. Only cached search
              records are removed; project files are never changed.
            </p>
          </div>
          <button type="button" className="button small" onClick={() => void loadStats()}>
            Refresh stats
          </button>
        </div>
        {statsError !== "" && (
          <p role="alert" className="form-error">
            Could not load index statistics: {statsError}
          </p>
        )}
        {stats.length > 0 ? (
          <StatisticsTable
            rows={stats}
            blocked={blocked}
            operation={operation}
            onReindex={(row) => void reindex(row)}
            onClear={(row) => void clear(row)}
          />
        ) : (
          <p className="settings-muted">
            {statsLoaded
              ? "Add a connected project source to see index statistics."
              : "Loading project statistics…"}
          </p>
        )}
        <p className="settings-help">
          Excluded entries count items encountered before pruning a folder; its unvisited
          descendants and .gitignore omissions are not counted. Names-only files remain searchable
          by name but have no indexed text. Folder counts include the project root.
        </p>
      </div>
      <form onSubmit={onSave}>
        <div className="settings-card">
          <div className="settings-card-head">
            <div>
              <h2>Exclusion rules</h2>
              <p>
                Folder rules skip that folder and its descendants. File rules skip matching files.
              </p>
            </div>
            <button
              type="button"
              className="button small"
              disabled={busy || !defaults}
              onClick={() =>
                defaults && setWorking((current) => ({ ...current, indexing: deepCopy(defaults) }))
              }
            >
              Reset all defaults
            </button>
          </div>
          {defaultsError !== "" && (
            <p role="alert" className="form-error">
              Could not load defaults: {defaultsError}{" "}
              <button
                type="button"
                className="link-button"
                onClick={() => {
                  setRetry((n) => n + 1);
                }}
              >
                Retry
              </button>
            </p>
          )}
          {indexing ? (
            <>
              <label className="settings-check">
                <input
                  type="checkbox"
                  checked={indexing.followGitignore}
                  disabled={busy}
                  onChange={(event) =>
                    editIndexing((current) => ({
                      ...current,
                      followGitignore: event.target.checked,
                    }))
                  }
                />
                <span>
                  Follow .gitignore files
                  <small>
                    Apply each project&apos;s ignore rules, including nested .gitignore files. Turn
                    off to find files excluded by Git.
                  </small>
                </span>
              </label>
              <p className="settings-help">
                Use one pattern per line. A name matches at any depth; use / for a project-relative
                path and * or ** for globs. Rules apply to all projects. Broad names such as
                library, packages, bin, and dist can also contain source files, so review them
                before enabling.
              </p>
              <h3>Additional exclusions</h3>
              <PatternFields
                label="Additional"
                lists={indexing}
                onChange={(patch) => editIndexing((current) => ({ ...current, ...patch }))}
              />
            </>
          ) : (
            defaultsError === "" && <p className="settings-muted">Loading exclusion defaults…</p>
          )}
        </div>
        {indexing && (
          <div className="settings-card">
            <div className="settings-card-head">
              <div>
                <h2>Language &amp; tool presets</h2>
                <p>Enable the groups you use. Expand any group to edit its lists.</p>
              </div>
              <button
                type="button"
                className="button small"
                disabled={busy}
                onClick={() =>
                  editIndexing((current) => ({
                    ...current,
                    profiles: [...current.profiles, newCustomList(crypto.randomUUID())],
                  }))
                }
              >
                <Plus size={14} /> Add list
              </button>
            </div>
            {indexing.profiles.map((profile) => {
              const preset = defaults?.profiles.find((entry) => entry.id === profile.id);
              return (
                <Collapsible
                  key={profile.id}
                  initiallyOpen={profile.name === "Custom exclusions"}
                  summary={
                    <>
                      <span className={`settings-badge${profile.enabled ? " ok" : ""}`}>
                        {profile.enabled ? "On" : "Off"}
                      </span>
                      <span className="exclusion-name">
                        {profile.name} <small>{profile.description}</small>
                      </span>
                      <span className="settings-muted">{ruleCount(profile)} rules</span>
                    </>
                  }
                >
                  <label className="settings-check">
                    <input
                      type="checkbox"
                      aria-label={`Enable ${profile.name}`}
                      checked={profile.enabled}
                      disabled={busy}
                      onChange={(event) =>
                        editProfile(profile.id, { enabled: event.target.checked })
                      }
                    />
                    <span>Enable this exclusion list</span>
                  </label>
                  {!preset && (
                    <label className="field">
                      <span>List name</span>
                      <input
                        type="text"
                        required
                        maxLength={120}
                        aria-label={`Name for ${profile.name}`}
                        value={profile.name}
                        onChange={(event) => editProfile(profile.id, { name: event.target.value })}
                      />
                    </label>
                  )}
                  <PatternFields
                    label={profile.name}
                    lists={profile}
                    onChange={(patch) => editProfile(profile.id, patch)}
                  />
                  {preset ? (
                    <button
                      type="button"
                      className="button small"
                      disabled={busy}
                      onClick={() => editProfile(profile.id, deepCopy(preset))}
                    >
                      Reset {profile.name}
                    </button>
                  ) : (
                    <button
                      type="button"
                      className="button small"
                      disabled={busy}
                      onClick={() =>
                        editIndexing((current) => ({
                          ...current,
                          profiles: current.profiles.filter((entry) => entry.id !== profile.id),
                        }))
                      }
                    >
                      Remove list
                    </button>
                  )}
                </Collapsible>
              );
            })}
          </div>
        )}
        <div className="settings-actions">
          <button type="submit" className="button primary" disabled={busy}>
            {busy ? "Saving…" : "Save exclusions"}
          </button>
          <small className="settings-help">Saving applies the rules and refreshes the index.</small>
        </div>
      </form>
    </section>
  );
}

/** A list block: open at first when asked, then as the user leaves it. */
function Collapsible({
  initiallyOpen,
  summary,
  children,
}: {
  initiallyOpen: boolean;
  summary: ReactNode;
  children: ReactNode;
}) {
  const [open, setOpen] = useState(initiallyOpen);
  return (
    <details
      className="exclusion-list"
      open={open}
      onToggle={(event) => setOpen(event.currentTarget.open)}
    >
      <summary>{summary}</summary>
      {children}
    </details>
  );
}

interface PatternLists {
  folderPatterns: string[];
  filePatterns: string[];
}

function PatternFields({
  label,
  lists,
  onChange,
}: {
  label: string;
  lists: PatternLists;
  onChange: (patch: Partial<PatternLists>) => void;
}) {
  return (
    <div className="pattern-fields">
      <label className="field">
        <span>Folder patterns</span>
        <textarea
          className="mono"
          rows={5}
          spellCheck={false}
          aria-label={`${label} folder patterns`}
          placeholder={"node_modules\n**/build\nlibrary"}
          value={lists.folderPatterns.join("\n")}
          onChange={(event) => onChange({ folderPatterns: patternLines(event.target.value) })}
        />
      </label>
      <label className="field">
        <span>File patterns</span>
        <textarea
          className="mono"
          rows={5}
          spellCheck={false}
          aria-label={`${label} file patterns`}
          placeholder={"*.tmp\n*.log"}
          value={lists.filePatterns.join("\n")}
          onChange={(event) => onChange({ filePatterns: patternLines(event.target.value) })}
        />
      </label>
    </div>
  );
}
