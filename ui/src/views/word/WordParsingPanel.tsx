// The visual Word parsing panel of a DOCX preview: the switch, the model and the formatting
// instructions, a run that sends the document page by page to the vision model (resumable, since
// the back end keeps completed pages), and saving the assembled Markdown beside the document.
// Only one run goes at a time; a run that was stopped or left behind never touches the panel again.
import { useEffect, useRef, useState } from "react";
import { call, errorText } from "../../api/commands";
import type { Settings, WordDocumentResult } from "../../api/records";
import { Spinner } from "../../components/Spinner";
import { endpointSettingsFor, isEndpointProvider } from "../ai/aiEndpoints";
import { AiModelPicker, useAiModelState } from "../ai/AiModelPicker";
import type { AiModelState } from "../ai/aiModelState";
import "../../styles/word.css";
import { loadPdf } from "./pdfPages";
import {
  FINISHED_STATUS,
  markdownTarget,
  runningStatus,
  STOPPED_SENTENCE,
  STOPPING_STATUS,
  type WordProgress,
} from "./wordModel";
import { runWordParse, type WordRunSteps } from "./wordRun";

export interface WordParsingPanelProps {
  projectId: string;
  path: string;
  settings: Settings;
  enabled: boolean;
  result: WordDocumentResult | null;
  onEnabled: (enabled: boolean) => void;
  onResult: (result: WordDocumentResult | null, sessionId: string | null) => void;
  onBusy: (busy: boolean) => void;
  onSaved: (path: string) => void;
}

const MAX_INSTRUCTIONS = 4000;

/** The choice, where it sends, and the model that will answer; a change stops a running parse. */
function modelKey(state: AiModelState, settings: Settings): string {
  const { provider, model } = state.choice;
  const modelName =
    model ?? (isEndpointProvider(provider) ? endpointSettingsFor(settings, provider).model : "");
  return JSON.stringify([provider, model, state.destination, modelName]);
}

interface ActiveRun {
  controller: AbortController;
  /** Set when the panel no longer wants anything from the run (model change, unmount). */
  discarded: boolean;
}

export default function WordParsingPanel({
  projectId,
  path,
  settings,
  enabled,
  result,
  onEnabled,
  onResult,
  onBusy,
  onSaved,
}: WordParsingPanelProps) {
  const ai = useAiModelState("wordParser", settings);
  const [instructions, setInstructions] = useState("");
  const [progress, setProgress] = useState<WordProgress>();
  const [running, setRunning] = useState(false);
  const [stopping, setStopping] = useState(false);
  const [saving, setSaving] = useState(false);
  const [status, setStatus] = useState("");
  const [error, setError] = useState("");
  const active = useRef<ActiveRun | null>(null);
  const savingNow = useRef(false);
  const mounted = useRef(true);
  // The latest callbacks, so that a run started earlier reports to the current preview.
  const callbacks = useRef({ onResult, onBusy, onSaved });
  useEffect(() => {
    callbacks.current = { onResult, onBusy, onSaved };
  });

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      // Leaving the document stops a running parse at its next check.
      if (active.current) {
        active.current.discarded = true;
        active.current.controller.abort();
      }
    };
  }, []);

  const key = modelKey(ai, settings);
  const seenKey = useRef(key);
  useEffect(() => {
    if (seenKey.current === key) return;
    seenKey.current = key;
    if (active.current) {
      active.current.discarded = true;
      active.current.controller.abort();
    }
    callbacks.current.onResult(null, null);
    setProgress(undefined);
    setStatus("");
  }, [key]);

  const run = async () => {
    if (active.current) return;
    const current: ActiveRun = { controller: new AbortController(), discarded: false };
    active.current = current;
    setRunning(true);
    setStopping(false);
    callbacks.current.onBusy(true);
    setError("");
    setStatus("");
    callbacks.current.onResult(null, null);
    const steps: WordRunSteps = {
      prepare: () => call("prepare_word_document", { projectId, path, instructions }),
      load: loadPdf,
      parsePage: (id, page, totalPages, pageText, image) =>
        call("parse_word_page", { projectId, id, page, totalPages, pageText, image }),
      complete: (id, totalPages) => call("complete_word_document", { projectId, id, totalPages }),
    };
    try {
      const outcome = await runWordParse(steps, current.controller.signal, (next) => {
        if (!current.discarded) setProgress(next);
      });
      if (!current.discarded) {
        callbacks.current.onResult(outcome.result, outcome.sessionId);
        setStatus(FINISHED_STATUS);
      }
    } catch (failure) {
      if (mounted.current) {
        const sentence = errorText(failure);
        setError(sentence);
        if (sentence === STOPPED_SENTENCE) setStatus("");
      }
    } finally {
      active.current = null;
      if (mounted.current) {
        setRunning(false);
        setStopping(false);
        callbacks.current.onBusy(false);
      }
    }
  };

  const stop = () => {
    if (!active.current) return;
    active.current.controller.abort();
    setStopping(true);
    setStatus(STOPPING_STATUS);
  };

  const save = async () => {
    if (!result || savingNow.current) return;
    savingNow.current = true;
    const target = markdownTarget(path);
    setSaving(true);
    setError("");
    try {
      await call("write_file", {
        projectId,
        path: target,
        content: result.content,
        revision: null,
        force: false,
      });
      if (!mounted.current) return;
      setStatus(`Saved ${target}`);
      callbacks.current.onSaved(target);
    } catch (failure) {
      if (mounted.current) setError(errorText(failure));
    } finally {
      savingNow.current = false;
      if (mounted.current) setSaving(false);
    }
  };

  const resumable = progress !== undefined && result === null;
  return (
    <section className="word-panel" aria-label="Visual Word parsing">
      <label className="word-switch">
        <input
          type="checkbox"
          role="switch"
          checked={enabled}
          disabled={running}
          onChange={(event) => onEnabled(event.target.checked)}
        />
        Visual Word parsing
      </label>
      {enabled && (
        <>
          <details className="word-options" open={result === null}>
            <summary>Model and formatting options</summary>
            <p className="word-note">
              Render every page and send its image, text and formatting to a vision model. Pages are
              processed individually; completed pages are cached for one hour in this app session.
              Larger documents take more requests.
            </p>
            <div className="word-model">
              <AiModelPicker state={ai} settings={settings} disabled={running} endpointsOnly />
              <span className="word-destination">Sends to {ai.destination}</span>
            </div>
            <label className="word-instructions">
              Formatting instructions
              <textarea
                aria-label="Word formatting instructions"
                rows={2}
                maxLength={MAX_INSTRUCTIONS}
                placeholder="For example: preserve the original headings and lists; use GitHub Markdown tables."
                value={instructions}
                disabled={running}
                onChange={(event) => {
                  setInstructions(event.target.value);
                  callbacks.current.onResult(null, null);
                  setProgress(undefined);
                  setStatus("");
                }}
              />
            </label>
          </details>
          <div className="word-actions">
            <button
              type="button"
              className="button primary small"
              disabled={running || !ai.ready}
              onClick={() => void run()}
            >
              {resumable ? "Resume parsing" : "Parse all pages"}
            </button>
            {running && (
              <button type="button" className="button small" disabled={stopping} onClick={stop}>
                Stop after page
              </button>
            )}
            {result !== null && (
              <button
                type="button"
                className="button small"
                disabled={saving}
                onClick={() => void save()}
              >
                {saving ? "Saving…" : "Save Markdown"}
              </button>
            )}
          </div>
          {running && (
            <p className="word-running">
              <Spinner size={14} /> {runningStatus(progress)}
            </p>
          )}
          {progress && (
            <progress
              className="word-progress"
              aria-label="Word parsing progress"
              value={progress.completed}
              max={progress.total}
            />
          )}
          {running && progress?.image !== undefined && (
            <details className="word-page-image" open>
              <summary>Current page image · {progress.renderer}</summary>
              <img src={progress.image} alt={`Rendered Word page ${progress.page ?? ""}`} />
            </details>
          )}
          {status && (
            <p className="word-status" role="status">
              {status}
            </p>
          )}
          {error && (
            <p className="word-error" role="alert">
              {error}
            </p>
          )}
        </>
      )}
    </section>
  );
}
