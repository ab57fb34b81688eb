// The two sections that are plain forms over the working copy: "Files & editor" (session, editor
// and preview preferences) and "General" (refresh interval, onboarding, about and shortcuts).
// The browser's own field validation must pass before either form submits.
import type { Dispatch, FormEvent, ReactNode, SetStateAction } from "react";
import { Sparkles } from "lucide-react";
import type { FileSettings, Settings } from "../../api/records";
import { Select } from "../../components/Select";
import { TitleBlock } from "./SectionParts";
import { ZOOM_STEPS, fileSettings } from "../editor/editorModel";
import { APP_VERSION } from "./settingsModel";

export interface WorkingCopyProps {
  working: Settings;
  setWorking: Dispatch<SetStateAction<Settings>>;
  busy: boolean;
  onSave: (event: FormEvent) => void;
}

/** A number field's text: an emptied field holds NaN until the user types a number again. */
function numberText(value: number): number | string {
  return Number.isNaN(value) ? "" : value;
}

function fontOptions(defaultSize: number) {
  return ZOOM_STEPS.map((size) => ({
    value: String(size),
    label: `${size} px${size === defaultSize ? " (default)" : ""}`,
  }));
}

function Check({
  label,
  help,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  help?: string;
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <label className="settings-check">
      <input
        type="checkbox"
        checked={checked}
        disabled={disabled}
        onChange={(event) => onChange(event.target.checked)}
      />
      <span>
        {label}
        {help && <small>{help}</small>}
      </span>
    </label>
  );
}

function Field({ label, id, children }: { label: string; id: string; children: ReactNode }) {
  return (
    <div className="field">
      <label htmlFor={id} id={`${id}-label`}>
        {label}
      </label>
      {children}
    </div>
  );
}

export function FilesSection({ working, setWorking, busy, onSave }: WorkingCopyProps) {
  const files = fileSettings(working);
  const edit = <K extends keyof FileSettings>(key: K, value: FileSettings[K]) =>
    setWorking((current) => ({ ...current, files: { ...fileSettings(current), [key]: value } }));
  const sessionOff = !files.rememberSession;
  return (
    <section className="settings-section" aria-label="Files & editor">
      <TitleBlock id="files" />
      <form className="settings-card" onSubmit={onSave}>
        <h2>Session</h2>
        <Check
          label="Remember project sessions"
          help="Keep the last project view, current folder and expanded folders when you return or restart the app."
          checked={files.rememberSession}
          disabled={busy}
          onChange={(value) => edit("rememberSession", value)}
        />
        <Check
          label="Restore open file tabs"
          help="Reopen your files and select the last active file when returning to a project."
          checked={files.restoreOpenFiles}
          disabled={busy || sessionOff}
          onChange={(value) => edit("restoreOpenFiles", value)}
        />
        <Check
          label="Remember file positions and views"
          help="Keep scroll positions, cursor selections and each file’s Preview, Edit or Split view."
          checked={files.rememberPositions}
          disabled={busy || sessionOff}
          onChange={(value) => edit("rememberPositions", value)}
        />
        <h2>Editor</h2>
        <div className="settings-grid">
          <Field label="Default Markdown view" id="settings-default-mode">
            <Select
              id="settings-default-mode"
              ariaLabelledBy="settings-default-mode-label"
              value={files.defaultMode}
              onChange={(value) => edit("defaultMode", value as FileSettings["defaultMode"])}
              options={[
                { value: "preview", label: "Preview" },
                { value: "edit", label: "Edit" },
                { value: "split", label: "Split" },
              ]}
            />
          </Field>
          <Field label="Editor font size" id="settings-editor-font">
            <Select
              id="settings-editor-font"
              ariaLabelledBy="settings-editor-font-label"
              searchable={false}
              value={String(files.editorFontSize)}
              onChange={(value) => edit("editorFontSize", Number(value))}
              options={fontOptions(12)}
            />
          </Field>
        </div>
        <Check
          label="Wrap long lines by default"
          checked={files.wrapLines}
          disabled={busy}
          onChange={(value) => edit("wrapLines", value)}
        />
        <Check
          label="Show line numbers"
          checked={files.lineNumbers}
          disabled={busy}
          onChange={(value) => edit("lineNumbers", value)}
        />
        <h2>Preview</h2>
        <div className="settings-grid">
          <Field label="Preview layout" id="settings-preview-layout">
            <Select
              id="settings-preview-layout"
              ariaLabelledBy="settings-preview-layout-label"
              value={files.previewLayout}
              onChange={(value) => edit("previewLayout", value as FileSettings["previewLayout"])}
              options={[
                { value: "boxed", label: "Boxed" },
                { value: "full", label: "Full width" },
              ]}
            />
          </Field>
          <Field label="Preview font size" id="settings-preview-font">
            <Select
              id="settings-preview-font"
              ariaLabelledBy="settings-preview-font-label"
              searchable={false}
              value={String(files.previewFontSize)}
              onChange={(value) => edit("previewFontSize", Number(value))}
              options={fontOptions(13)}
            />
          </Field>
          <Field label="Boxed preview width (px)" id="settings-preview-width">
            <input
              id="settings-preview-width"
              type="number"
              required
              min={320}
              max={1800}
              step={10}
              value={numberText(files.previewWidth)}
              onChange={(event) => edit("previewWidth", event.target.valueAsNumber)}
            />
          </Field>
          <Field label="Full width side padding (px)" id="settings-padding">
            <input
              id="settings-padding"
              type="number"
              required
              min={0}
              max={80}
              value={numberText(files.fullWidthPadding)}
              onChange={(event) => edit("fullWidthPadding", event.target.valueAsNumber)}
            />
          </Field>
        </div>
        <p className="settings-help">
          Ctrl + + / − changes the active file’s font size from 9–46 px. In Split view, click a pane
          first. Ctrl + 0 or Reset zoom returns to these defaults. File zoom stays with its tab and
          resets when that tab is closed.
        </p>
        <div className="settings-actions">
          <button type="submit" className="button primary" disabled={busy}>
            Save file preferences
          </button>
        </div>
      </form>
    </section>
  );
}

const SHORTCUTS: [string, string[][]][] = [
  ["Find files", [["Ctrl", "K"]]],
  ["Find in editor", [["Ctrl", "F"]]],
  [
    "Undo / redo",
    [
      ["Ctrl", "Z"],
      ["Ctrl", "Y"],
    ],
  ],
];

export function GeneralSection({
  working,
  setWorking,
  busy,
  onSave,
  onRunOnboarding,
}: WorkingCopyProps & { onRunOnboarding: (() => Promise<void>) | undefined }) {
  return (
    <section className="settings-section" aria-label="General">
      <TitleBlock id="general" />
      <form className="settings-card" onSubmit={onSave}>
        <div className="field">
          <label htmlFor="settings-interval">Automatic refresh interval (seconds)</label>
          <input
            id="settings-interval"
            type="number"
            required
            min={30}
            max={3600}
            step={1}
            value={numberText(working.scanIntervalSeconds)}
            onChange={(event) =>
              setWorking((current) => ({
                ...current,
                scanIntervalSeconds: event.target.valueAsNumber,
              }))
            }
          />
          <small className="settings-help">
            Refreshes sources and indexes while the app is open. Use 30–3600 seconds.
          </small>
        </div>
        <div className="settings-actions">
          <button type="submit" className="button primary" disabled={busy}>
            Save preferences
          </button>
        </div>
      </form>
      {onRunOnboarding && (
        <div className="settings-card">
          <h2>Set up your workspace</h2>
          <p>Revisit sources, AI connections, templates and the project inspector.</p>
          <button type="button" className="button" onClick={() => void onRunOnboarding()}>
            <Sparkles size={14} /> Run onboarding
          </button>
        </div>
      )}
      <div className="settings-card">
        <h2>
          Quillet <span className="settings-badge">Version</span> {APP_VERSION}
        </h2>
        <p>A local workspace for projects, files and the tools you use every day.</p>
        <dl className="settings-about">
          <dt>Project information</dt>
          <dd>PROJECT.md, kept inside each project</dd>
          <dt>Organisation, search &amp; chat history</dt>
          <dd>Local SQLite database in app data</dd>
          <dt>Editing</dt>
          <dd>Autosave with local recovery drafts and conflict detection</dd>
          <dt>Appearance</dt>
          <dd>Dark, system typography, reduced-motion aware</dd>
        </dl>
        <p className="settings-help">
          “Secure” folders are excluded from content indexing. This is an organisational convention,
          not encryption.
        </p>
      </div>
      <div className="settings-card">
        <h2>Keyboard shortcuts</h2>
        <dl className="settings-shortcuts">
          {SHORTCUTS.map(([action, chords]) => (
            <div key={action}>
              <dt>{action}</dt>
              <dd>
                {chords.map((keys, index) => (
                  <span key={keys.join("+")}>
                    {index > 0 && " / "}
                    {keys.map((key, at) => (
                      <span key={key}>
                        {at > 0 && " + "}
                        <kbd>{key}</kbd>
                      </span>
                    ))}
                  </span>
                ))}
              </dd>
            </div>
          ))}
        </dl>
      </div>
    </section>
  );
}
