// The custom tool editor: display name, executable and the JSON argument list. Its state is the
// frame's (so that the unsaved-changes guard sees it); the form only edits it and submits.
import type { Dispatch, FormEvent, SetStateAction } from "react";
import { X } from "lucide-react";
import { CLOSED_EDITOR, type ToolEditor, type ToolForm } from "./toolsModel";

export interface ToolEditorFormProps {
  editor: ToolEditor;
  setEditor: Dispatch<SetStateAction<ToolEditor>>;
  busy: boolean;
  onSubmit: (event: FormEvent) => void;
}

export function ToolEditorForm({ editor, setEditor, busy, onSubmit }: ToolEditorFormProps) {
  const editForm = (patch: Partial<ToolForm>) =>
    setEditor((current) => ({ ...current, form: { ...current.form, ...patch } }));
  return (
    <form className="settings-card" aria-label="Tool editor" onSubmit={onSubmit}>
      <div className="settings-card-head">
        <h2>{editor.editingId ? "Edit tool" : "New tool"}</h2>
        <button
          type="button"
          className="icon-button"
          aria-label="Close tool editor"
          onClick={() => setEditor(CLOSED_EDITOR)}
        >
          <X size={14} />
        </button>
      </div>
      <TextField
        label="Display name"
        value={editor.form.name}
        placeholder="Visual Studio Code"
        onChange={(name) => editForm({ name })}
      />
      <TextField
        label="Executable"
        value={editor.form.executable}
        placeholder="code or /opt/tools/editor"
        onChange={(executable) => editForm({ executable })}
      />
      <label className="field">
        <span>Arguments</span>
        <small className="settings-help">
          JSON array of strings. {"{{project}}"} expands to the full project path as one argument.
        </small>
        <textarea
          required
          rows={4}
          className="mono"
          spellCheck={false}
          value={editor.form.args}
          onChange={(event) => editForm({ args: event.target.value })}
        />
      </label>
      <p className="settings-help">
        Working directory is always the selected project. Shell operators such as &gt; and
        &amp;&amp; are ordinary arguments; use a dedicated script executable when needed.
      </p>
      <div className="settings-actions">
        <button type="submit" className="button primary" disabled={busy}>
          Save tool
        </button>
      </div>
    </form>
  );
}

interface TextFieldProps {
  label: string;
  value: string;
  placeholder: string;
  onChange: (value: string) => void;
}

/** A required one-line text field under its label. */
function TextField({ label, value, placeholder, onChange }: TextFieldProps) {
  return (
    <label className="field">
      <span>{label}</span>
      <input
        required
        value={value}
        placeholder={placeholder}
        onChange={(event) => onChange(event.target.value)}
      />
    </label>
  );
}
