// The editor of one project text file: loads it with its revision, saves 650 ms after the last
// change, keeps the unsaved text as a local draft until a save succeeds, notices changes made on
// disk, and lets the user retry, reload or overwrite. Markdown files show as source, rendered
// preview or both side by side. Navigations wait for its save through the before-navigate event.
import {
  lazy,
  Suspense,
  useCallback,
  useEffect,
  useRef,
  useState,
  useSyncExternalStore,
} from "react";
import { WrapText } from "lucide-react";
import { call, errorText } from "../../api/commands";
import type { FileSettings } from "../../api/records";
import { MarkdownView } from "../../components/MarkdownView";
import { useDialogs } from "../../components/DialogService";
import { Spinner } from "../../components/Spinner";
import {
  BEFORE_NAVIGATE_EVENT,
  UnsavedEditsError,
  type BeforeNavigateDetail,
} from "../../state/beforeNavigate";
import { pageStorage, readStored, writeStored } from "../../state/storage";
import {
  discardDraft,
  newDocument,
  saveDocument,
  settledSave,
  statusOf,
  storeDraft,
  type DocumentRecord,
  type SaveStatus,
  type WriteFile,
} from "./documentSaves";
import {
  draftKey,
  fileStateKey,
  footerType,
  initialMode,
  isMarkdownPath,
  lineCount,
  parseDraft,
  type MarkdownMode,
  type StoredDraft,
} from "./editorModel";
import { attachScrollMemory } from "./scrollMemory";
import { useZoom, ZoomControl } from "./zoom";

const CodeSurface = lazy(() => import("./CodeSurface"));

export interface EditorProps {
  projectId: string;
  path: string;
  preferences: FileSettings;
  refreshVersion: number;
  onError: (sentence: string) => void;
}

export const AUTOSAVE_DELAY_MS = 650;
export const ASSISTANT_CONFLICT =
  "CONFLICT: The assistant changed this file on disk. Your local edits are preserved. Reload the disk version or review your edits before overwriting.";
const DRAFT_STORAGE_FULL =
  "Local draft storage is full. Keep this file open until it is saved to disk.";
const EMPTY_PREVIEW = "*This document is empty. Switch to Edit to start writing.*";
const STATUS_TEXT: Record<SaveStatus, string> = {
  saved: "Saved",
  pending: "Unsaved changes",
  saving: "Saving…",
  error: "Save needs attention",
};
const SAVE_STATUSES = Object.keys(STATUS_TEXT) as SaveStatus[];

const writeFile: WriteFile = (args) => call("write_file", args);

function subscribeNarrow(onChange: () => void) {
  const query = window.matchMedia?.("(max-width: 760px)");
  query?.addEventListener("change", onChange);
  return () => query?.removeEventListener("change", onChange);
}
const isNarrow = () => window.matchMedia?.("(max-width: 760px)").matches ?? false;

interface Shown {
  content: string;
  status: SaveStatus;
  error: string;
}

type Phase =
  { kind: "opening" } | { kind: "failed"; error: string } | { kind: "ready"; shown: Shown };

export default function Editor({
  projectId,
  path,
  preferences,
  refreshVersion,
  onError,
}: EditorProps) {
  const dialogs = useDialogs();
  const stateKey = fileStateKey(projectId, path);
  const remember = preferences.rememberSession && preferences.rememberPositions;
  const markdown = isMarkdownPath(path);
  const [mode, setModeState] = useState<MarkdownMode>(() =>
    initialMode(path, readStored(`${stateKey}:mode`), remember, preferences.defaultMode),
  );
  const [wrap, setWrap] = useState(preferences.wrapLines);
  const [phase, setPhase] = useState<Phase>({ kind: "opening" });
  const [offer, setOffer] = useState<StoredDraft | null>(null);
  const [refreshError, setRefreshError] = useState("");
  // Counts replacements of the text from outside the code surface (disk, restored draft).
  const [replaced, setReplaced] = useState(0);
  const narrow = useSyncExternalStore(subscribeNarrow, isNarrow);
  const rootRef = useRef<HTMLDivElement>(null);
  const zoom = useZoom(
    projectId,
    path,
    preferences,
    rootRef,
    mode === "preview" && markdown ? "preview" : "editor",
  );
  const recordRef = useRef<DocumentRecord | null>(null);
  const offerRef = useRef<StoredDraft | null>(null);
  const timerRef = useRef<number | undefined>(undefined);
  const onErrorRef = useRef(onError);
  useEffect(() => {
    onErrorRef.current = onError;
    offerRef.current = offer;
  });

  /** Shows the record's current state. */
  const sync = useCallback(() => {
    const record = recordRef.current;
    if (!record || record.disposed) return;
    setPhase({
      kind: "ready",
      shown: { content: record.content, status: statusOf(record), error: record.error },
    });
  }, []);

  const save = useCallback(
    (force = false) => {
      window.clearTimeout(timerRef.current);
      const record = recordRef.current;
      if (!record) return Promise.resolve();
      return saveDocument(record, writeFile, sync, force);
    },
    [sync],
  );

  // Opening: wait for a running save of the same file, then read it and look for a draft.
  useEffect(() => {
    let alive = true;
    const key = `${projectId}:${path}`;
    settledSave(key)
      .then(() => call("read_file", { projectId, path }))
      .then((file) => {
        if (!alive) return;
        const record = newDocument(projectId, path, file);
        recordRef.current = record;
        const draft = parseDraft(readStored(draftKey(projectId, path)));
        if (draft && draft.content !== file.content) setOffer(draft);
        else if (draft) discardDraft(projectId, path);
        setPhase({ kind: "ready", shown: { content: file.content, status: "saved", error: "" } });
      })
      .catch((failure: unknown) => {
        if (alive) setPhase({ kind: "failed", error: errorText(failure) });
      });
    return () => {
      alive = false;
      window.clearTimeout(timerRef.current);
      const record = recordRef.current;
      if (record) {
        record.disposed = true;
        saveDocument(record, writeFile, () => {}).catch(() => {
          // The draft keeps the text.
        });
      }
      recordRef.current = null;
    };
  }, [projectId, path]);

  // Navigations wait for the save; a failed save refuses them with the draft's state.
  useEffect(() => {
    const onNavigate = (event: Event) => {
      const detail = (event as CustomEvent<BeforeNavigateDetail>).detail;
      const record = recordRef.current;
      if (!record) return;
      detail.promises.push(
        save().catch((failure: unknown) => {
          throw new UnsavedEditsError(errorText(failure), storeDraft(record, pageStorage()));
        }),
      );
    };
    const onUnload = (event: BeforeUnloadEvent) => {
      const record = recordRef.current;
      if (!record || record.content === record.savedContent) return;
      storeDraft(record, pageStorage());
      event.preventDefault();
      event.returnValue = "";
    };
    window.addEventListener(BEFORE_NAVIGATE_EVENT, onNavigate);
    window.addEventListener("beforeunload", onUnload);
    return () => {
      window.removeEventListener(BEFORE_NAVIGATE_EVENT, onNavigate);
      window.removeEventListener("beforeunload", onUnload);
    };
  }, [save]);

  const edit = useCallback(
    (text: string) => {
      const record = recordRef.current;
      if (!record || record.content === text) return;
      record.content = text;
      if (!storeDraft(record, pageStorage())) onErrorRef.current(DRAFT_STORAGE_FULL);
      sync();
      window.clearTimeout(timerRef.current);
      timerRef.current = window.setTimeout(() => {
        save().catch(() => {
          // The error notice shows the failure; the draft keeps the text.
        });
      }, AUTOSAVE_DELAY_MS);
    },
    [save, sync],
  );

  // Outside changes: read again; replace silently unless the user's text would be lost.
  const seenVersion = useRef(refreshVersion);
  useEffect(() => {
    if (seenVersion.current === refreshVersion) return;
    seenVersion.current = refreshVersion;
    const record = recordRef.current;
    if (!record) return;
    let alive = true;
    call("read_file", { projectId, path })
      .then((file) => {
        if (!alive || recordRef.current !== record || record.disposed) return;
        setRefreshError("");
        if (file.revision === record.revision) return;
        const busy =
          record.content !== record.savedContent ||
          record.saving ||
          record.error !== "" ||
          offerRef.current !== null;
        if (busy) {
          record.error = ASSISTANT_CONFLICT;
          storeDraft(record, pageStorage());
        } else {
          record.content = file.content;
          record.savedContent = file.content;
          record.revision = file.revision;
          setReplaced((count) => count + 1);
        }
        sync();
      })
      .catch((failure: unknown) => {
        if (alive) setRefreshError(errorText(failure));
      });
    return () => {
      alive = false;
    };
  }, [refreshVersion, projectId, path, sync]);

  const setMode = (next: MarkdownMode) => {
    setModeState(next);
    zoom.setTarget(next === "preview" ? "preview" : "editor");
    if (remember) writeStored(`${stateKey}:mode`, next);
  };

  const reloadDisk = async () => {
    const record = recordRef.current;
    if (!record) return;
    try {
      const file = await call("read_file", { projectId, path });
      const mine = record.content;
      const oldRevision = record.revision;
      record.content = file.content;
      record.savedContent = file.content;
      record.revision = file.revision;
      record.error = "";
      setRefreshError("");
      if (mine !== file.content) {
        setOffer({ content: mine, revision: oldRevision, savedAt: Date.now() });
      }
      setReplaced((count) => count + 1);
      sync();
    } catch (failure) {
      onError(errorText(failure));
    }
  };

  const retry = () => {
    const record = recordRef.current;
    if (!record) return;
    record.error = "";
    save().catch(() => {});
  };

  const overwrite = async () => {
    const confirmed = await dialogs.confirm({
      title: "Replace file on disk?",
      message:
        "Replace the current file on disk with your edited version? Your local draft will be kept if saving fails.",
      confirmLabel: "Replace file",
      danger: true,
    });
    const record = recordRef.current;
    if (!confirmed || !record) return;
    record.error = "";
    save(true).catch(() => {});
  };

  const restoreDraft = () => {
    const record = recordRef.current;
    if (!record || !offer) return;
    record.revision = offer.revision;
    record.error = "";
    setOffer(null);
    edit(offer.content);
    setReplaced((count) => count + 1);
    setMode(markdown ? "split" : "edit");
  };

  const dropDraft = () => {
    discardDraft(projectId, path);
    setOffer(null);
  };

  const [previewPane, setPreviewPane] = useState<HTMLDivElement | null>(null);
  useEffect(() => {
    if (!previewPane || !remember) return;
    return attachScrollMemory(previewPane, `${stateKey}:preview`);
  }, [previewPane, remember, stateKey]);

  if (phase.kind === "opening") {
    return (
      <div className="editor-state" role="status">
        <Spinner size={18} /> Opening {path}…
      </div>
    );
  }
  if (phase.kind === "failed") {
    return (
      <div className="empty-state">
        <h2>Unable to open this file</h2>
        <p role="alert">{phase.error}</p>
        <button
          type="button"
          className="button"
          onClick={() =>
            void call("launch_tool", { projectId, toolId: "default", path }).catch(
              (failure: unknown) => onError(errorText(failure)),
            )
          }
        >
          Open in default app
        </button>
      </div>
    );
  }

  const { shown } = phase;
  const showCode = !(markdown && mode === "preview");
  const showPreview = markdown && (mode === "preview" || (mode === "split" && !narrow));
  const previewStyle =
    preferences.previewLayout === "boxed"
      ? { maxWidth: preferences.previewWidth, margin: "0 auto" }
      : { padding: `0 ${preferences.fullWidthPadding}px` };

  return (
    <div ref={rootRef} className="editor" aria-label={`Editor for ${path}`}>
      <div className="editor-toolbar">
        <span className="editor-path selectable">{path}</span>
        {/* Every status text lies in the same place and the status keeps the room of the widest,
            so the toolbar holds still, and the text below it, while a save goes through. */}
        <span className={`save-status ${shown.status}`} role="status">
          {SAVE_STATUSES.map((status) => (
            <span
              key={status}
              className={`save-status-text${status === shown.status ? " shown" : ""}`}
              aria-hidden={status === shown.status ? undefined : true}
            >
              {status === "saving" && <Spinner size={12} />}
              {STATUS_TEXT[status]}
            </span>
          ))}
        </span>
        <ZoomControl zoom={zoom} />
        {markdown && (
          <div role="group" aria-label="Markdown view" className="mode-switch">
            {(["preview", "edit", "split"] as const).map((name) => (
              <button
                key={name}
                type="button"
                className={`button small${mode === name ? " pressed" : ""}`}
                aria-pressed={mode === name}
                onClick={() => setMode(name)}
              >
                {name === "preview" ? "Preview" : name === "edit" ? "Edit" : "Split"}
              </button>
            ))}
          </div>
        )}
        {/* The wrap toggle comes after the view buttons, which it therefore never moves. In the
            preview it keeps its width, unseen and without height, so that a row it would hold
            alone takes no room. */}
        <button
          type="button"
          className={`button small${wrap ? " pressed" : ""}${showCode ? "" : " keeps-room"}`}
          aria-pressed={wrap}
          aria-hidden={showCode ? undefined : true}
          disabled={!showCode}
          title={wrap ? "Disable text wrap" : "Enable text wrap"}
          onClick={() => setWrap((value) => !value)}
        >
          <WrapText size={13} aria-hidden /> Text wrap
        </button>
      </div>
      {offer && (
        <div className="editor-notice" role="region" aria-label="Recovered draft">
          <span>
            A recovered local draft is available from {new Date(offer.savedAt).toLocaleString()}.
          </span>
          <button type="button" className="button small primary" onClick={restoreDraft}>
            Restore draft
          </button>
          <button type="button" className="button small" onClick={dropDraft}>
            Discard draft
          </button>
        </div>
      )}
      {shown.error && (
        <div className="editor-notice error" role="alert">
          <span>{shown.error} Your edited text remains here and in a local recovery draft.</span>
          <button type="button" className="button small" onClick={retry}>
            Retry
          </button>
          <button type="button" className="button small" onClick={() => void reloadDisk()}>
            Reload disk version
          </button>
          <button type="button" className="button small danger" onClick={() => void overwrite()}>
            Overwrite disk
          </button>
        </div>
      )}
      {refreshError && (
        <div className="editor-notice error" role="alert">
          <span>
            The assistant updated this file, but the preview could not refresh. {refreshError}
          </span>
          <button type="button" className="button small" onClick={() => void reloadDisk()}>
            Reload disk version
          </button>
        </div>
      )}
      <div className={`editor-body${showCode && showPreview ? " split" : ""}`}>
        {showCode && (
          <div
            className="code-pane"
            onPointerDown={() => zoom.setTarget("editor")}
            onFocus={() => zoom.setTarget("editor")}
          >
            <Suspense fallback={<p className="editor-state">Loading editor…</p>}>
              <CodeSurface
                path={path}
                content={shown.content}
                replaced={replaced}
                onChange={edit}
                wrapLines={wrap}
                stateKey={stateKey}
                rememberPosition={remember}
                lineNumbers={preferences.lineNumbers}
                fontSize={zoom.editor}
              />
            </Suspense>
          </div>
        )}
        {showPreview && (
          <div
            ref={setPreviewPane}
            className="preview-pane"
            tabIndex={-1}
            onPointerDown={() => zoom.setTarget("preview")}
            onFocus={() => zoom.setTarget("preview")}
            style={{ fontSize: zoom.preview }}
          >
            <div style={previewStyle}>
              <MarkdownView content={shown.content === "" ? EMPTY_PREVIEW : shown.content} />
            </div>
          </div>
        )}
      </div>
      <footer className="editor-footer">
        <span>UTF-8</span>
        <span>{footerType(path)}</span>
        <span>{lineCount(shown.content).toLocaleString()} lines</span>
        <span>Autosave · Ctrl+Z undo · Ctrl+F find</span>
      </footer>
    </div>
  );
}
