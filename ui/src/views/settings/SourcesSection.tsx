// The "Project sources" section: the saved sources with their state and actions, the form that
// adds one (typed or chosen in the folder picker), and a short summary of the search index.
// Every change acts through its command and then refreshes the shell's snapshot.
import { useState, type FormEvent } from "react";
import {
  Database,
  Folder,
  FolderOpen,
  Plus,
  Power,
  PowerOff,
  RefreshCw,
  ShieldCheck,
  Trash2,
} from "lucide-react";
import { call } from "../../api/commands";
import type { IndexStatus, LibrarySnapshot, Source } from "../../api/records";
import { useDialogs } from "../../components/DialogService";
import { Spinner } from "../../components/Spinner";
import { TitleBlock, type RunAction } from "./SectionParts";

export interface ActionSectionProps {
  data: LibrarySnapshot;
  busy: boolean;
  runAction: RunAction;
  onRefresh: () => Promise<void>;
  onError: (failure: unknown) => void;
}

const number = new Intl.NumberFormat();

export function formatCount(value: number): string {
  return number.format(value);
}

export function indexedAt(status: IndexStatus): string {
  return status.lastIndexed > 0
    ? `Updated ${new Date(status.lastIndexed).toLocaleString()}`
    : "Not indexed yet";
}

function badge(source: Source): [string, boolean] {
  if (source.connected === false) return ["Disconnected", true];
  return source.available ? ["Connected", false] : ["Offline", true];
}

export function SourcesSection({
  data,
  busy,
  runAction,
  onRefresh,
  onError,
  onShowIndexing,
}: ActionSectionProps & { onShowIndexing: () => void }) {
  const dialogs = useDialogs();
  const [path, setPath] = useState("");
  const status = data.indexStatus;

  const scan = () =>
    runAction(async () => {
      await call("scan_sources");
      await onRefresh();
    }, "Project library refreshed.");

  const disconnect = async (source: Source) => {
    const confirmed = await dialogs.confirm({
      title: `Disconnect “${source.name}”?`,
      message:
        "The source will stay saved but its projects will be disabled. You can reconnect it here at any time, with all project data preserved.",
      confirmLabel: "Disconnect",
    });
    if (!confirmed) return;
    await runAction(async () => {
      await call("set_source_connected", { id: source.id, connected: false });
      await onRefresh();
    }, "Source disconnected and saved for later.");
  };

  const reconnect = (source: Source) =>
    runAction(async () => {
      await call("set_source_connected", { id: source.id, connected: true });
      await onRefresh();
    }, "Source reconnected with its saved project data.");

  const remove = async (source: Source) => {
    const confirmed = await dialogs.confirm({
      title: `Remove “${source.name}”?`,
      message:
        "This permanently removes the saved source, project annotations, chats, inspector access, and search data from Quillet. Project folders and files remain on disk.",
      confirmLabel: "Remove source",
      danger: true,
    });
    if (!confirmed) return;
    await runAction(async () => {
      await call("remove_source", { id: source.id });
      await onRefresh();
    }, "Saved source and app data removed. Files remain on disk.");
  };

  const browse = async () => {
    try {
      const chosen = await call("choose_directory");
      if (chosen) setPath(chosen);
    } catch (failure) {
      onError(failure);
    }
  };

  const add = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = path.trim();
    if (trimmed === "") return;
    void runAction(async () => {
      await call("add_source", { path: trimmed });
      setPath("");
      await onRefresh();
    }, "Source added. Its immediate child folders are now projects.");
  };

  const rebuild = () =>
    runAction(async () => {
      await call("rebuild_index");
      await onRefresh();
    }, "Search indexing requested.");

  return (
    <section className="settings-section" aria-label="Project sources">
      <TitleBlock id="sources" />
      <div className="settings-card">
        <div className="settings-card-head">
          <div>
            <h2>Connected folders</h2>
            <p>Use multiple drives, and keep everything within reach.</p>
          </div>
          <button
            type="button"
            className="button small"
            disabled={busy}
            onClick={() => void scan()}
          >
            <RefreshCw size={14} className={busy ? "spinning" : undefined} /> Scan now
          </button>
        </div>
        {data.sources.length === 0 ? (
          <p className="settings-empty">
            <Folder size={16} /> No sources yet. Add your main projects folder below.
          </p>
        ) : (
          <ul className="source-list" aria-label="Project sources">
            {data.sources.map((source) => {
              const [label, warning] = badge(source);
              return (
                <li key={source.id} className="source-row">
                  <Folder size={18} />
                  <div className="source-text">
                    <strong>{source.name}</strong>
                    <code>{source.path}</code>
                  </div>
                  <span className={`settings-badge${warning ? " warning" : " ok"}`}>{label}</span>
                  {source.connected === false ? (
                    <button
                      type="button"
                      className="button small"
                      disabled={busy}
                      onClick={() => void reconnect(source)}
                    >
                      <Power size={14} /> Reconnect
                    </button>
                  ) : (
                    <button
                      type="button"
                      className="button small"
                      disabled={busy}
                      onClick={() => void disconnect(source)}
                    >
                      <PowerOff size={14} /> Disconnect
                    </button>
                  )}
                  <button
                    type="button"
                    className="icon-button"
                    title={`Remove ${source.name} source`}
                    aria-label={`Remove ${source.name} source`}
                    disabled={busy}
                    onClick={() => void remove(source)}
                  >
                    <Trash2 size={14} />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
        <form className="source-add" onSubmit={add}>
          <label className="field">
            <span>Source folder</span>
            <span className="source-add-row">
              <input
                type="text"
                required
                placeholder="/home/you/Projects"
                value={path}
                onChange={(event) => setPath(event.target.value)}
              />
              <button
                type="button"
                className="button"
                disabled={busy}
                onClick={() => void browse()}
              >
                <FolderOpen size={14} /> Browse
              </button>
            </span>
          </label>
          <button type="submit" className="button primary" disabled={busy || path.trim() === ""}>
            {busy ? <Spinner size={14} /> : <Plus size={14} />} Add source
          </button>
        </form>
        <p className="settings-note">
          <ShieldCheck size={14} /> Disconnecting keeps the source and its project data saved for
          later. Removing clears its saved app data. Neither action changes your folders or files on
          disk.
        </p>
      </div>
      <div className="settings-card">
        <div className="settings-card-head">
          <div>
            <h2>
              <Database size={16} /> Search index
            </h2>
            <p>File, folder and text-content search across your projects.</p>
          </div>
          <button
            type="button"
            className="button small"
            disabled={busy || status.running}
            onClick={() => void rebuild()}
          >
            <RefreshCw size={14} className={status.running ? "spinning" : undefined} /> Rebuild
            index
          </button>
        </div>
        <div className="settings-figures">
          <span>{formatCount(status.files)} indexed files</span>
          <span>{formatCount(status.projects)} projects</span>
          <span>{status.running ? "Indexing…" : indexedAt(status)}</span>
        </div>
        {status.message !== "" && <p className="settings-muted">{status.message}</p>}
        <p>
          Choose exclusions and inspect each project in{" "}
          <button type="button" className="link-button" onClick={onShowIndexing}>
            Search &amp; indexing
          </button>
          .
        </p>
      </div>
    </section>
  );
}
