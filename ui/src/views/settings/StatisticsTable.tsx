// The per-project index statistics: filters, the count of shown rows, a sortable table whose
// header row and project column stay in place while it scrolls, and the row actions.
import { memo, useMemo, useState } from "react";
import { ArrowDown, ArrowUp, ArrowUpDown, RefreshCw, Trash2 } from "lucide-react";
import type { ProjectIndexStats } from "../../api/records";
import { Select } from "../../components/Select";
import {
  INITIAL_SORT,
  STAT_COLUMNS,
  nextSort,
  statusLabel,
  statusOptions,
  visibleRows,
  type StatColumn,
  type StatSort,
} from "./indexModel";

const number = new Intl.NumberFormat();
const seconds = new Intl.NumberFormat(undefined, { maximumFractionDigits: 1 });
const shortDate = new Intl.DateTimeFormat(undefined, { dateStyle: "short", timeStyle: "short" });
// The same fields as Date's own toLocaleString, with one formatter for every row.
const fullDate = new Intl.DateTimeFormat(undefined, {
  year: "numeric",
  month: "numeric",
  day: "numeric",
  hour: "numeric",
  minute: "numeric",
  second: "numeric",
});

const STATUS_TONES: Record<string, string> = {
  indexed: "ok",
  error: "error",
  cleared: "amber",
  running: "blue",
};

export interface StatisticsTableProps {
  rows: ProjectIndexStats[];
  blocked: boolean;
  operation: string;
  onReindex: (row: ProjectIndexStats) => void;
  onClear: (row: ProjectIndexStats) => void;
}

function SortIcon({ column, sort }: { column: StatColumn; sort: StatSort }) {
  if (sort.key !== column.key) return <ArrowUpDown size={12} className="sort-idle" />;
  return sort.descending ? <ArrowDown size={12} /> : <ArrowUp size={12} />;
}

export function StatisticsTable({
  rows,
  blocked,
  operation,
  onReindex,
  onClear,
}: StatisticsTableProps) {
  const [text, setText] = useState("");
  const [status, setStatus] = useState("");
  const [sort, setSort] = useState<StatSort>(INITIAL_SORT);
  const shown = useMemo(
    () => visibleRows(rows, { text, status }, sort),
    [rows, text, status, sort],
  );
  const filtering = text !== "" || status !== "";
  const clearFilters = () => {
    setText("");
    setStatus("");
  };
  const files = shown.reduce((sum, row) => sum + row.files, 0);
  const folders = shown.reduce((sum, row) => sum + row.folders, 0);

  return (
    <div className="stats">
      <div className="stats-toolbar">
        <label className="field">
          <span>Filter projects</span>
          <input
            type="text"
            placeholder="Project name…"
            value={text}
            onChange={(event) => setText(event.target.value)}
          />
        </label>
        <div className="field">
          <span>Status</span>
          <Select
            compact
            ariaLabel="Filter index status"
            value={status}
            onChange={setStatus}
            options={[
              { value: "", label: "All statuses" },
              ...statusOptions(rows, status).map((value) => ({
                value,
                label: statusLabel(value),
              })),
            ]}
          />
        </div>
        <div className="stats-count">
          <span>
            Showing {number.format(shown.length)} of {number.format(rows.length)} projects
          </span>
          <small>
            {number.format(files)} files · {number.format(folders)} folders in view
          </small>
        </div>
        {filtering && (
          <button type="button" className="button small" onClick={clearFilters}>
            Clear filters
          </button>
        )}
      </div>
      <div
        className="stats-scroll"
        role="region"
        aria-label="Scrollable project index statistics"
        tabIndex={0}
      >
        <table className="stats-table">
          <caption className="visually-hidden">Project index statistics</caption>
          <thead>
            <tr>
              {STAT_COLUMNS.map((column) => {
                const current = sort.key === column.key;
                return (
                  <th
                    key={column.key}
                    scope="col"
                    className={`col-${column.key}${column.numeric ? " numeric" : ""}`}
                    title={column.help}
                    aria-sort={current ? (sort.descending ? "descending" : "ascending") : "none"}
                  >
                    <button
                      type="button"
                      aria-label={`Sort by ${column.label.toLowerCase()}`}
                      onClick={() => setSort((previous) => nextSort(previous, column.key))}
                    >
                      {column.label} <SortIcon column={column} sort={sort} />
                    </button>
                  </th>
                );
              })}
              <th scope="col" className="col-actions">
                Actions
              </th>
            </tr>
          </thead>
          <tbody>
            {shown.length === 0 ? (
              <tr>
                <td colSpan={STAT_COLUMNS.length + 1}>
                  No projects match these filters.{" "}
                  <button type="button" className="link-button" onClick={clearFilters}>
                    Clear filters
                  </button>
                </td>
              </tr>
            ) : (
              shown.map((row) => (
                <StatRow
                  key={row.projectId}
                  row={row}
                  blocked={blocked}
                  running={operation === row.projectId}
                  onReindex={onReindex}
                  onClear={onClear}
                />
              ))
            )}
          </tbody>
        </table>
      </div>
      <p className="settings-help">
        Columns can be sorted. Scroll within the table to see more projects and columns.
      </p>
    </div>
  );
}

// Rows keep their identity across sorts and filters, so only their order changes.
const StatRow = memo(function StatRow({
  row,
  blocked,
  running,
  onReindex,
  onClear,
}: {
  row: ProjectIndexStats;
  blocked: boolean;
  running: boolean;
  onReindex: (row: ProjectIndexStats) => void;
  onClear: (row: ProjectIndexStats) => void;
}) {
  const indexed = row.lastIndexed !== 0;
  const when = new Date(row.lastIndexed);
  return (
    <tr>
      <th scope="row" className="col-projectName">
        {row.projectName}
        {row.message !== "" && row.status !== "indexed" && (
          <small className={row.status === "error" ? "stats-error" : undefined}>
            {row.message}
          </small>
        )}
      </th>
      <td>
        <span className={`status-chip ${STATUS_TONES[row.status] ?? "grey"}`}>
          {statusLabel(row.status)}
        </span>
      </td>
      <td className="numeric">{number.format(row.files)}</td>
      <td className="numeric">{number.format(row.folders)}</td>
      <td className="numeric">{number.format(row.contentFiles)}</td>
      <td className="numeric">{number.format(row.excludedEntries)}</td>
      <td className="numeric">{number.format(row.skippedFiles)}</td>
      <td className="numeric">{number.format(row.truncatedFiles)}</td>
      <td>
        {indexed ? (
          <time dateTime={when.toISOString()} title={fullDate.format(when)}>
            {shortDate.format(when)}
          </time>
        ) : (
          <span className="settings-muted">Never</span>
        )}
      </td>
      <td className="numeric">{indexed ? `${seconds.format(row.durationMs / 1000)} s` : "—"}</td>
      <td className="col-actions">
        <button
          type="button"
          className="icon-button"
          aria-label={`Reindex ${row.projectName}`}
          title={`Reindex ${row.projectName}`}
          disabled={blocked}
          onClick={() => onReindex(row)}
        >
          <RefreshCw size={14} className={running ? "spinning" : undefined} />
        </button>
        <button
          type="button"
          className="icon-button"
          aria-label={`Clear index for ${row.projectName}`}
          title={`Clear index for ${row.projectName}`}
          disabled={blocked}
          onClick={() => onClear(row)}
        >
          <Trash2 size={14} />
        </button>
      </td>
    </tr>
  );
});
