// The preview of a CSV, XLSX or DOCX file: the text the back end extracted, CSV records as a
// table, the raw text on request (always for XLSX), the Word formatting records when present,
// copying the content and sharing it with the Assistant. A DOCX file also gets the visual Word
// parsing panel below the toolbar; its result replaces the local extraction while its switch is on.
import { lazy, Suspense, useEffect, useRef, useState } from "react";
import { Copy } from "lucide-react";
import { call, errorText } from "../../api/commands";
import type { FileSettings, Settings, WordDocumentResult } from "../../api/records";
import { MarkdownView } from "../../components/MarkdownView";
import { useCommand } from "../../state/useCommand";
import { csvRows } from "./editorModel";
import { attachScrollMemory } from "./scrollMemory";
import { useZoom, ZoomControl } from "./zoom";

const WordParsingPanel = lazy(() => import("../word/WordParsingPanel"));

export interface DocumentPreviewProps {
  projectId: string;
  path: string;
  preferences: FileSettings;
  refreshVersion: number;
  /** The whole settings record, for the model picker of the Word panel. */
  settings: Settings;
  onError: (sentence: string) => void;
  /** Told the path of a Markdown file the Word panel saved. */
  onSaved: (path: string) => void;
  /** Shares this document with the Assistant; told the Word session whose result to include. */
  onInclude: (wordResultId?: string) => void;
}

/** The Word panel's result and running flag; both belong to one load of the document. */
interface VisualState {
  key: string;
  result: WordDocumentResult | null;
  sessionId: string | null;
  busy: boolean;
}

export default function DocumentPreview({
  projectId,
  path,
  preferences,
  refreshVersion,
  settings,
  onError,
  onSaved,
  onInclude,
}: DocumentPreviewProps) {
  const [retry, setRetry] = useState(0);
  const key = `${refreshVersion}:${retry}`;
  const [raw, setRaw] = useState(false);
  const [formatting, setFormatting] = useState(false);
  // The switch survives reloads of the file; the visual result does not.
  const [visualEnabled, setVisualEnabled] = useState(false);
  const [visualState, setVisualState] = useState<VisualState>();
  const [content, setContent] = useState<HTMLDivElement | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);
  const zoom = useZoom(projectId, path, preferences, rootRef, "preview");
  const remember = preferences.rememberSession && preferences.rememberPositions;

  const extraction = useCommand(`${projectId}\u0000${path}\u0000${key}`, () =>
    call("examine_file", { projectId, path }),
  );

  useEffect(() => {
    if (!content || !remember) return;
    return attachScrollMemory(
      content,
      `quillet:workspace:${projectId}:file:${path}:document-preview`,
    );
  }, [content, remember, projectId, path]);

  if (extraction.loading) return <p className="editor-state">Reading document…</p>;
  if (!extraction.value) {
    return (
      <div className="empty-state">
        <p role="alert">{extraction.error}</p>
        <button type="button" className="button" onClick={() => setRetry((count) => count + 1)}>
          Retry
        </button>
      </div>
    );
  }
  const extract = extraction.value;
  const visual =
    visualState?.key === key ? visualState : { key, result: null, sessionId: null, busy: false };
  const updateVisual = (change: Partial<VisualState>) =>
    setVisualState((previous) => ({
      ...(previous?.key === key ? previous : visual),
      ...change,
      key,
    }));
  const visualShown = visualEnabled && visual.result !== null;
  const shown = visualShown && visual.result ? visual.result : extract;
  const copyDisabled = visual.busy || (visualEnabled && visual.result === null);
  const xlsx = extract.format === "xlsx";
  const rows = shown.format === "csv" ? csvRows(shown.content) : [];
  const columns = rows[0]?.cells.length ?? 0;
  const hasFormatting = extract.formatting !== undefined && extract.formatting !== null;
  const layout =
    preferences.previewLayout === "boxed"
      ? { maxWidth: preferences.previewWidth, margin: "0 auto" }
      : { padding: `0 ${preferences.fullWidthPadding}px` };

  return (
    <div ref={rootRef} className="document-preview">
      <div className="editor-toolbar">
        <span className="editor-path selectable">{path}</span>
        <ZoomControl zoom={zoom} />
        {!xlsx && (
          <button type="button" className="button small" onClick={() => setRaw((value) => !value)}>
            {raw ? "Preview" : "Extracted text"}
          </button>
        )}
        {hasFormatting && (
          <button
            type="button"
            className="button small"
            aria-pressed={formatting}
            onClick={() => setFormatting((value) => !value)}
          >
            Formatting details
          </button>
        )}
        <button
          type="button"
          className="icon-button"
          aria-label="Copy extracted content"
          title="Copy extracted content"
          disabled={copyDisabled}
          onClick={() =>
            void navigator.clipboard
              .writeText(shown.content)
              .catch((failure: unknown) => onError(errorText(failure)))
          }
        >
          <Copy size={14} aria-hidden />
        </button>
        <button
          type="button"
          className="button small"
          disabled={copyDisabled}
          onClick={() => onInclude(visualEnabled ? (visual.sessionId ?? undefined) : undefined)}
        >
          Include in Assistant
        </button>
      </div>
      {extract.format === "docx" && (
        <Suspense fallback={null}>
          <WordParsingPanel
            key={key}
            projectId={projectId}
            path={path}
            settings={settings}
            enabled={visualEnabled}
            result={visual.result}
            onEnabled={setVisualEnabled}
            onResult={(result, sessionId) => updateVisual({ result, sessionId })}
            onBusy={(busy) => updateVisual({ busy })}
            onSaved={onSaved}
          />
        </Suspense>
      )}
      {formatting && hasFormatting && (
        <details open className="formatting-details">
          <summary>Original Word formatting · fonts, point sizes, styles and sections</summary>
          <pre>{JSON.stringify(extract.formatting, null, 2)}</pre>
        </details>
      )}
      {shown.warnings.length > 0 && (
        <div className="document-warnings">
          {shown.warnings.map((warning, index) => (
            <p key={`${index}:${warning}`}>{warning}</p>
          ))}
        </div>
      )}
      <div
        ref={setContent}
        className="document-content"
        aria-label="Extracted document content"
        tabIndex={0}
        style={{ fontSize: zoom.preview }}
      >
        <div style={layout}>
          {xlsx || raw ? (
            <pre className="document-raw">{shown.content}</pre>
          ) : rows.length > 0 ? (
            <table className="csv-table">
              <caption>All CSV records in original order</caption>
              <thead>
                <tr>
                  <th>Row</th>
                  {Array.from({ length: columns }, (_, column) => (
                    <th key={column}>Column {column + 1}</th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {rows.map((row) => (
                  <tr key={row.number}>
                    <th scope="row">{row.number}</th>
                    {row.cells.map((cell, column) => (
                      <td key={column}>{cell}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          ) : (
            <MarkdownView content={shown.content} allowImages={false} allowLinks={false} />
          )}
        </div>
      </div>
      <footer className="editor-footer">
        <span>{`${extract.format.toUpperCase()} · ${visualShown ? "Visual Markdown" : "Local extraction"} · Read-only preview`}</span>
        <span>Include in Assistant to share this content with your chosen model.</span>
      </footer>
    </div>
  );
}
