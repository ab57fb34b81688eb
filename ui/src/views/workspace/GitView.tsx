// The Git tab: the project's branch, the changed paths of its working tree and its recent commits
// as the back end reports them, read-only. The project view keeps the last answer, so it survives
// switching tabs; it loads each time the tab becomes active and on "Refresh".
import { RotateCw } from "lucide-react";
import type { GitInfo } from "../../api/records";

export interface GitState {
  info: GitInfo | null;
  loading: boolean;
  error: string;
}

export function GitView({ state, onRefresh }: { state: GitState; onRefresh: () => void }) {
  const { info, loading, error } = state;
  return (
    <section className="git-view" aria-label="Git">
      <header className="git-head">
        <div>
          <h2>Repository activity</h2>
          <p>A read-only view of your working tree and recent commits.</p>
        </div>
        <button type="button" className="button" disabled={loading} onClick={onRefresh}>
          <RotateCw size={14} aria-hidden className={loading ? "spinning" : undefined} /> Refresh
        </button>
      </header>
      {error ? (
        <p role="alert" className="git-error">
          {error}
        </p>
      ) : !info ? (
        loading && <p>Reading Git repository…</p>
      ) : !info.available || !info.isRepo ? (
        <div className="empty-state">
          <h3>{info.available ? "No Git repository" : "Git is unavailable"}</h3>
          <p>{info.message}</p>
        </div>
      ) : (
        <GitDetails info={info} />
      )}
    </section>
  );
}

function GitDetails({ info }: { info: GitInfo }) {
  return (
    <>
      <div className="git-summary">
        <strong className="git-branch">{info.branch || "Unborn branch"}</strong>
        <span className="badge">
          {info.changes.length > 0 ? `${info.changes.length} changes` : "Working tree clean"}
        </span>
      </div>
      {info.message && <p className="git-message">{info.message}</p>}
      {info.changes.length > 0 && (
        <section aria-label="Working tree">
          <h3>Working tree</h3>
          <ul className="git-changes">
            {info.changes.map((line, index) => (
              <li key={`${index}:${line}`}>
                <code className="git-status">{line.slice(0, 2)}</code>
                <span className="git-path">{line.slice(3) || line}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      <section aria-label="Recent commits">
        <h3>Recent commits</h3>
        {info.commits.length === 0 ? (
          <p>There are no commits yet.</p>
        ) : (
          <ul className="git-commits">
            {info.commits.map((commit) => (
              <li key={commit.hash}>
                <strong>{commit.subject}</strong>
                <span className="git-meta">
                  {commit.author} · {commit.date}
                </span>
                <code title={commit.hash}>{commit.hash.slice(0, 7)}</code>
              </li>
            ))}
          </ul>
        )}
      </section>
    </>
  );
}
