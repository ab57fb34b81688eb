// The search screen: file and folder names, folders by name or path, or words inside indexed
// text, across the library or in one project. Only the newest input's answer is used, after a
// pause of 220 ms.
import { useState } from "react";
import { ArrowRight, File, Folder, FolderOpen, RotateCw, Search } from "lucide-react";
import { call } from "../../api/commands";
import {
  SEARCH_MODES,
  type LibrarySnapshot,
  type SearchHit,
  type SearchMode,
} from "../../api/records";
import { Select } from "../../components/Select";
import { projectLabel } from "../../state/projectNames";
import { usePausedCommand } from "../../state/useCommand";
import {
  PLACEHOLDERS,
  SEARCH_DELAY_MS,
  indexAge,
  modeHelp,
  parentFolder,
  searchSummary,
} from "./searchModel";

export interface SearchScreenProps {
  data: LibrarySnapshot;
  selectedId: string | null;
  onOpen: (hit: SearchHit) => void;
  onRefresh: () => Promise<void>;
  onError: (failure: unknown) => void;
}

const MODE_LABELS: Record<SearchMode, string> = {
  filename: "File & folder names",
  folder: "Folders",
  content: "Text content",
};

export default function SearchScreen({
  data,
  selectedId,
  onOpen,
  onRefresh,
  onError,
}: SearchScreenProps) {
  const [query, setQuery] = useState("");
  const [scope, setScope] = useState("");
  const [mode, setMode] = useState<SearchMode>("filename");
  const [rebuilding, setRebuilding] = useState(false);
  const { indexStatus } = data;
  const text = query.trim();
  // Every input that starts a new search; only the answer for the newest one counts.
  const key =
    text === ""
      ? null
      : JSON.stringify([query, scope, mode, indexStatus.lastIndexed, indexStatus.running]);
  const search = usePausedCommand(key, SEARCH_DELAY_MS, () =>
    call("search_files", { query: text, projectId: scope === "" ? null : scope, mode }),
  );
  const searching = search.loading;
  const searched = key !== null && !search.loading;
  const hits = search.value ?? [];
  const error = search.error;

  const rebuild = async () => {
    setRebuilding(true);
    try {
      await call("rebuild_index");
      await onRefresh();
      if (query !== "") setQuery((text) => `${text} `);
    } catch (failure) {
      onError(failure);
    } finally {
      setRebuilding(false);
    }
  };

  const scopeOptions = [
    { value: "", label: "All projects" },
    ...data.projects
      .filter((project) => !project.hidden || project.id === selectedId)
      .map((project) => ({
        value: project.id,
        label:
          project.id === selectedId
            ? `Current project · ${projectLabel(project)}`
            : projectLabel(project),
        keywords: [project.name, project.path],
      })),
  ];
  const busy = rebuilding || indexStatus.running;

  return (
    <section className="screen search-screen" aria-label="Search">
      <header className="screen-header">
        <div>
          <div className="overline">YOUR WORKSPACE, SEARCHABLE</div>
          <h1>Find files &amp; folders</h1>
          <p className="lead">Across your projects, without opening another window.</p>
        </div>
        <button type="button" className="button" disabled={busy} onClick={() => void rebuild()}>
          <RotateCw size={14} aria-hidden className={rebuilding ? "spin" : ""} />
          {busy ? "Indexing…" : "Rebuild index"}
        </button>
      </header>
      <div className="search-field">
        <Search size={18} aria-hidden />
        <input
          autoFocus
          aria-label="Search files"
          placeholder={PLACEHOLDERS[mode]}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <kbd>Ctrl K</kbd>
      </div>
      <div className="search-controls">
        <div className="mode-buttons">
          {SEARCH_MODES.map((value) => (
            <button
              key={value}
              type="button"
              className={`chip${mode === value ? " active" : ""}`}
              aria-pressed={mode === value}
              onClick={() => setMode(value)}
            >
              {MODE_LABELS[value]}
            </button>
          ))}
        </div>
        <Select
          ariaLabel="Search scope"
          searchable
          compact
          value={scope}
          onChange={setScope}
          options={scopeOptions}
        />
      </div>
      <p className="search-help">{modeHelp(mode)}</p>
      {error !== "" && (
        <p role="alert" className="form-error">
          Search failed: {error}
        </p>
      )}
      <div className="search-summary">
        <span>
          {searchSummary({
            searching,
            searched,
            hits: hits.length,
            indexedFiles: indexStatus.files,
          })}
        </span>
        <span>{indexAge(indexStatus.lastIndexed)}</span>
      </div>
      {hits.length > 0 ? (
        <ul className="search-hits" aria-label="Search results">
          {hits.map((hit, index) => (
            <li key={`${hit.projectId}:${hit.path}:${index}`} className="search-hit">
              <button type="button" className="hit-open" onClick={() => onOpen(hit)}>
                {hit.directory ? <Folder size={16} aria-hidden /> : <File size={16} aria-hidden />}
                <span className="hit-text">
                  <span className="hit-name">
                    <strong title={hit.name}>{hit.name}</strong>
                    {hit.directory && (
                      <span className="badge">{hit.depth === 0 ? "Project root" : "Folder"}</span>
                    )}
                  </span>
                  <span className="muted hit-place" title={`${hit.projectName} / ${hit.path}`}>
                    {hit.projectName} / {hit.path}
                  </span>
                  {hit.excerpt !== "" && <code className="hit-excerpt">{hit.excerpt}</code>}
                </span>
                <ArrowRight size={14} aria-hidden />
              </button>
              {!hit.directory && (
                <button
                  type="button"
                  className="icon-button"
                  aria-label={`Open containing folder for ${hit.name}`}
                  title="Open containing folder"
                  onClick={() => {
                    const parent = parentFolder(hit.path, hit.depth);
                    onOpen({ ...hit, ...parent, directory: true });
                  }}
                >
                  <FolderOpen size={14} aria-hidden />
                </button>
              )}
            </li>
          ))}
        </ul>
      ) : (
        <div className="empty-state">
          <h2>
            {error !== ""
              ? "Search unavailable"
              : searching
                ? "Searching…"
                : searched
                  ? "No matches"
                  : "Less looking. More doing."}
          </h2>
          {searched ? (
            <p>
              Try a shorter phrase, a different project, or rebuild the index after adding files.
            </p>
          ) : (
            <>
              <p>Search a filename, a folder path, or the words inside your project files.</p>
              <p className="muted">
                Manage exclusions and project coverage in Settings → Search &amp; indexing.
              </p>
            </>
          )}
        </div>
      )}
      {indexStatus.message !== "" && <p className="search-note">{indexStatus.message}</p>}
    </section>
  );
}
