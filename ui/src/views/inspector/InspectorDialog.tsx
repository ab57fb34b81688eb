// The project inspector dialog: scans the project locally into a context the user reviews in
// full, sends it to the chosen provider only after an explicit approval, and saves the returned
// PROJECT.md draft only while the project's inspector write access is on (the back end confirms
// every write again). A prepared context that the user abandons, or that arrives after the
// dialog closed, is discarded at once.
import { useEffect, useId, useRef, useState } from "react";
import { call, errorText } from "../../api/commands";
import type {
  CompletionDiagnostics,
  FileContent,
  InspectorContextView,
  Settings,
} from "../../api/records";
import { MarkdownView } from "../../components/MarkdownView";
import { Modal } from "../../components/Modal";
import { Select } from "../../components/Select";
import { useCommand, useEachAnswer } from "../../state/useCommand";
import "../../styles/inspector.css";
import { AiModelPicker, useAiModelState } from "../ai/AiModelPicker";
import { ContextReview } from "./ContextReview";
import {
  INITIAL_SCAN_FORM,
  MAX_INPUT_KIB,
  MIN_INPUT_KIB,
  SCAN_LEVELS,
  accessButtonDisabled,
  accessStatus,
  approvalText,
  budgetValue,
  canSave,
  dialogText,
  mainButton,
  profileHelp,
  profileOptions,
  responseLine,
  scanOptions,
  selectedProfileId,
  type ScanForm,
  type ScanLevel,
  type Step,
} from "./inspectorModel";

export interface InspectorDialogProps {
  projectId: string;
  /** The project's label, as the library shows it. */
  projectName: string;
  /** Whether the project folder is connected. */
  available: boolean;
  settings: Settings;
  onClose: () => void;
  /** Called with the saved PROJECT.md; the caller closes the dialog. */
  onSaved: (file: FileContent) => void;
}

interface Draft {
  content: string;
  revision: string | null;
  writeBlocked: string | null;
}

/** Drops a prepared context in the back end; it expires there anyway, so failures are ignored. */
function discard(contextId: string) {
  call("discard_inspector_context", { contextId }).catch(() => {});
}

export default function InspectorDialog({
  projectId,
  projectName,
  available,
  settings,
  onClose,
  onSaved,
}: InspectorDialogProps) {
  const ai = useAiModelState("inspector", settings);
  const inspector = settings.inspector;
  const ids = useId();

  const [form, setForm] = useState<ScanForm>(INITIAL_SCAN_FORM);
  const [profileChoice, setProfileChoice] = useState("");
  const [access, setAccess] = useState<boolean>();
  const [context, setContextState] = useState<InspectorContextView | null>(null);
  const [approved, setApproved] = useState(false);
  const [sent, setSent] = useState<InspectorContextView | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [draftText, setDraftText] = useState("");
  const [step, setStepState] = useState<Step>("");
  const [error, setError] = useState("");
  const [diagnostics, setDiagnostics] = useState<CompletionDiagnostics | null>(null);
  const [previewOpen, setPreviewOpen] = useState(false);

  // Outside the render state: the context to discard on closing, whether the dialog is still
  // shown when an answer arrives, and the running step that keeps operations from overlapping.
  const contextRef = useRef<InspectorContextView | null>(null);
  const shownRef = useRef(true);
  const stepRef = useRef<Step>("");

  const setContext = (next: InspectorContextView | null) => {
    contextRef.current = next;
    setContextState(next);
  };
  /** Marks a step as running; false (and nothing changes) while another one runs. */
  const begin = (next: Step) => {
    if (stepRef.current !== "") return false;
    stepRef.current = next;
    setStepState(next);
    return true;
  };
  const finish = () => {
    stepRef.current = "";
    if (shownRef.current) setStepState("");
  };

  useEffect(() => {
    shownRef.current = true;
    return () => {
      shownRef.current = false;
      const prepared = contextRef.current;
      contextRef.current = null;
      if (prepared) discard(prepared.id);
    };
  }, []);

  // The stored write access seeds the toggle when it arrives; a failure to read it shows in the
  // error line like the failure of any step.
  const storedAccess = useCommand(projectId, () =>
    call("get_inspector_write_access", { projectId }),
  );
  useEachAnswer(storedAccess.latest, (answer) => {
    if (answer.error) setError(answer.error);
    else setAccess(answer.value);
  });

  const profileId = selectedProfileId(inspector, profileChoice);
  const prepared = context !== null;
  const running = step !== "";
  const locked = running || prepared;
  const main = mainButton({
    step,
    available,
    prepared,
    approved,
    hasDraft: draft !== null,
    modelReady: ai.ready,
    preferencesSaving: ai.prefs.saving,
    inputKib: budgetValue(form.budgetText),
  });
  const saveAllowed = canSave({
    step,
    available,
    access,
    writeBlocked: draft?.writeBlocked ?? null,
    draftText,
  });
  const edit = (change: Partial<ScanForm>) => setForm((current) => ({ ...current, ...change }));

  const scan = async () => {
    if (!begin("scan")) return;
    setError("");
    setDiagnostics(null);
    try {
      const result = await call("prepare_inspector_context", {
        projectId,
        profileId,
        options: scanOptions(form),
      });
      if (!shownRef.current) {
        discard(result.id);
        return;
      }
      setContext(result);
      setApproved(false);
    } catch (failure) {
      if (shownRef.current) setError(errorText(failure));
    } finally {
      finish();
    }
  };

  const send = async () => {
    const reviewed = contextRef.current;
    if (!reviewed || !approved || !begin("draft")) return;
    setError("");
    setDiagnostics(null);
    try {
      const reply = await call("draft_project_overview", { projectId, contextId: reviewed.id });
      // The back end has consumed the context, whatever the reply says.
      contextRef.current = null;
      if (!shownRef.current) return;
      setContext(null);
      setApproved(false);
      if ("error" in reply) {
        setError(reply.error.message);
        setDiagnostics(reply.error.response);
      } else {
        setDraft(reply);
        setDraftText(reply.content);
        setSent(reviewed);
      }
    } catch (failure) {
      contextRef.current = null;
      discard(reviewed.id);
      if (!shownRef.current) return;
      setContext(null);
      setApproved(false);
      setError(errorText(failure));
    } finally {
      finish();
    }
  };

  const changeScan = () => {
    if (stepRef.current !== "") return;
    const reviewed = contextRef.current;
    if (reviewed) discard(reviewed.id);
    setContext(null);
    setApproved(false);
    setError("");
  };

  const toggleAccess = async () => {
    if (access === undefined || !begin("access")) return;
    try {
      const granted = await call("set_inspector_write_access", { projectId, enabled: !access });
      if (shownRef.current) setAccess(granted);
    } catch (failure) {
      if (shownRef.current) setError(errorText(failure));
    } finally {
      finish();
    }
  };

  const save = async () => {
    if (!draft || !saveAllowed || !begin("save")) return;
    try {
      const file = await call("apply_project_overview", {
        projectId,
        content: draftText,
        revision: draft.revision,
      });
      // Null: the user declined the confirmation; the dialog stays as it is.
      if (file && shownRef.current) onSaved(file);
    } catch (failure) {
      if (shownRef.current) setError(errorText(failure));
    } finally {
      finish();
    }
  };

  const close = () => {
    if (stepRef.current !== "save") onClose();
  };

  return (
    <Modal title="Project inspector" onClose={close} wide className="inspector-dialog">
      <div className="inspector-body">
        <p className="dialog-text">{dialogText(projectName)}</p>

        <div className="inspector-model">
          <AiModelPicker state={ai} settings={settings} disabled={locked} />
          {ai.ready && <p className="inspector-muted">Sends to {ai.destination}</p>}
        </div>

        {inspector && (
          <div className="field">
            <label id={`${ids}-profile`}>Prompt profile</label>
            <Select
              ariaLabelledBy={`${ids}-profile`}
              searchable
              disabled={locked}
              value={profileId ?? ""}
              options={profileOptions(inspector)}
              onChange={setProfileChoice}
            />
            <small>{profileHelp(inspector, ai.choice.provider)}</small>
          </div>
        )}

        <div className="inspector-scan-row">
          <div className="field">
            <label id={`${ids}-level`}>Scan level</label>
            <Select
              ariaLabelledBy={`${ids}-level`}
              searchable={false}
              disabled={locked}
              value={form.level}
              options={SCAN_LEVELS}
              onChange={(value) => edit({ level: value as ScanLevel })}
            />
          </div>
          <label className="field">
            <span>Input budget (KiB)</span>
            <input
              type="number"
              min={MIN_INPUT_KIB}
              max={MAX_INPUT_KIB}
              step={1}
              disabled={locked}
              value={form.budgetText}
              onChange={(event) => edit({ budgetText: event.target.value })}
            />
          </label>
        </div>
        <details className="inspector-options">
          <summary>Focus, exclusions and one-time file access</summary>
          <label className="field">
            <span>Focus folder</span>
            <input
              type="text"
              disabled={locked}
              placeholder="For example, src/modules"
              value={form.focus}
              onChange={(event) => edit({ focus: event.target.value })}
            />
            <small>Scan this subtree with depth measured from the selected folder.</small>
          </label>
          <label className="field">
            <span>Exclude for this scan</span>
            <textarea
              rows={2}
              className="mono"
              spellCheck={false}
              disabled={locked}
              placeholder={"samples/\n**/customer-notes*.md"}
              value={form.excludeText}
              onChange={(event) => edit({ excludeText: event.target.value })}
            />
            <small>One Git-style pattern per line, added to the saved and project rules.</small>
          </label>
          <label className="field">
            <span>Additional file for one-time review</span>
            <input
              type="text"
              disabled={locked}
              placeholder="For example, private/handover.md"
              value={form.additionalFile}
              onChange={(event) => edit({ additionalFile: event.target.value })}
            />
            <small>
              Approve the exact path in a system dialog. Credential and ignore rules still apply.
            </small>
          </label>
        </details>

        <section className="inspector-access" aria-label="Inspector write access">
          <div>
            <strong>{accessStatus(access)}</strong>
            <p className="inspector-muted">
              Inspector writes are limited to PROJECT.md. Each save requires confirmation.
            </p>
          </div>
          <button
            type="button"
            className="button"
            disabled={accessButtonDisabled(access, step, available)}
            onClick={() => void toggleAccess()}
          >
            {access ? "Revoke full access" : "Enable full access"}
          </button>
        </section>

        {ai.prefs.loaded && !ai.ready && (
          <p className="inspector-notice">
            Choose a connected provider and model to draft an overview.
          </p>
        )}
        {!available && (
          <p className="inspector-notice">
            Reconnect the project folder to scan it or save a draft.
          </p>
        )}

        {context ? (
          <>
            <ContextReview title="Review before sending" context={context} />
            <label className="inspector-approval">
              <input
                type="checkbox"
                checked={approved}
                disabled={running}
                onChange={(event) => setApproved(event.target.checked)}
              />
              <span>{approvalText(context.destination)}</span>
            </label>
          </>
        ) : (
          draft && sent && <ContextReview title="Context sent" context={sent} />
        )}

        {draft && (
          <div className="inspector-draft">
            <div className="inspector-draft-bar">
              <button
                type="button"
                className="button"
                disabled={draftText.trim() === ""}
                onClick={() => setPreviewOpen(true)}
              >
                Preview rendered Markdown
              </button>
            </div>
            <label className="field">
              <span>PROJECT.md draft</span>
              <textarea
                rows={10}
                className="mono"
                spellCheck={false}
                readOnly={running}
                value={draftText}
                onChange={(event) => setDraftText(event.target.value)}
              />
            </label>
            {draft.writeBlocked !== null && (
              <p className="inspector-notice" role="note">
                {draft.writeBlocked}
              </p>
            )}
          </div>
        )}

        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}

        {diagnostics && (
          <details className="inspector-section inspector-response">
            <summary>Provider response</summary>
            <p>{responseLine(diagnostics)}</p>
            {diagnostics.truncated && <p>Showing the first 16 KiB of the response.</p>}
            {diagnostics.bodyExcerpt === "" ? (
              <p>The response body was empty.</p>
            ) : (
              <pre>{diagnostics.bodyExcerpt}</pre>
            )}
          </details>
        )}

        <div className="dialog-actions">
          {prepared && (
            <button type="button" className="button" disabled={running} onClick={changeScan}>
              Change scan
            </button>
          )}
          <button
            type="button"
            className={main.primary ? "button primary" : "button"}
            disabled={main.disabled}
            onClick={() => void (prepared ? send() : scan())}
          >
            {main.label}
          </button>
          {draft && (
            <button
              type="button"
              className="button primary"
              disabled={!saveAllowed}
              onClick={() => void save()}
            >
              {draft.revision !== null ? "Review replacement" : "Review and save"}
            </button>
          )}
        </div>
      </div>

      {previewOpen && (
        <Modal
          title="PROJECT.md preview"
          onClose={() => setPreviewOpen(false)}
          className="inspector-preview-dialog"
        >
          <MarkdownView content={draftText} allowImages={false} allowLinks={false} />
        </Modal>
      )}
    </Modal>
  );
}
