// The "Project templates" section: choose a template or start a new one, edit its name, folders
// and starter files, save or delete it. The form itself is held by the frame so that the
// unsaved-changes guard sees it; the starter-file editor switches between one JSON text and a
// block per file, both editing the same text.
import { useState, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { Plus, Save, Trash2 } from "lucide-react";
import { call } from "../../api/commands";
import type { TemplateFile } from "../../api/records";
import { useDialogs } from "../../components/DialogService";
import { MarkdownView } from "../../components/MarkdownView";
import { Select } from "../../components/Select";
import { TitleBlock } from "./SectionParts";
import {
  examplePreview,
  filesText,
  formText,
  loadedState,
  previewsAsMarkdown,
  templateToSave,
  validateStarterFiles,
  type TemplateForm,
  type TemplateState,
} from "./settingsModel";
import type { ActionSectionProps } from "./SourcesSection";

interface TemplatesProps extends ActionSectionProps {
  state: TemplateState;
  setState: Dispatch<SetStateAction<TemplateState>>;
  loadTemplate: (id: string) => void;
}

export function TemplatesSection({
  data,
  busy,
  runAction,
  onRefresh,
  onError,
  state,
  setState,
  loadTemplate,
}: TemplatesProps) {
  const dialogs = useDialogs();
  const { form, selectedId } = state;
  const edit = (patch: Partial<TemplateForm>) =>
    setState((current) => ({ ...current, form: { ...current.form, ...patch } }));

  const save = (event: FormEvent) => {
    event.preventDefault();
    void runAction(async () => {
      const built = templateToSave(form, selectedId, () => crypto.randomUUID());
      if (!built.ok) throw new Error(built.error);
      const saved = await call("save_template", { template: built.value });
      setState((current) => ({
        ...current,
        selectedId: saved.id,
        loaded: formText(current.form),
      }));
      await onRefresh();
    }, "Template saved. It is available when creating a project.");
  };

  const remove = async () => {
    const confirmed = await dialogs.confirm({
      title: "Delete template?",
      message: "Delete this template? Existing projects are unaffected.",
      confirmLabel: "Delete template",
      danger: true,
    });
    if (!confirmed) return;
    await runAction(async () => {
      await call("delete_template", { id: selectedId });
      setState(loadedState(undefined));
      await onRefresh();
    }, "Template deleted.");
  };

  const options = [
    { value: "", label: "New template" },
    ...data.templates.map((template) => ({ value: template.id, label: template.name })),
  ];

  return (
    <section className="settings-section" aria-label="Project templates">
      <TitleBlock id="templates" />
      <div className="template-selector">
        <div className="field">
          <span id="settings-template-label">Template</span>
          <Select
            ariaLabelledBy="settings-template-label"
            searchable
            value={selectedId}
            options={options}
            onChange={loadTemplate}
          />
        </div>
        <button type="button" className="button" onClick={() => loadTemplate("")}>
          <Plus size={14} /> New template
        </button>
      </div>
      <form className="settings-card" onSubmit={save}>
        <label className="field">
          <span>Template name</span>
          <input
            type="text"
            required
            maxLength={120}
            placeholder="Client project"
            value={form.name}
            onChange={(event) => edit({ name: event.target.value })}
          />
        </label>
        <label className="field">
          <span>Folders</span>
          <small className="settings-help">
            One relative path per line. Use / for nested folders.
          </small>
          <textarea
            rows={8}
            spellCheck={false}
            placeholder={"Docs\nDesign\nSecure/Access\nApp"}
            value={form.folders}
            onChange={(event) => edit({ folders: event.target.value })}
          />
        </label>
        <StarterFiles
          key={selectedId}
          text={form.files}
          onChange={(files) => edit({ files })}
          onError={onError}
        />
        <div className="settings-actions">
          <button type="submit" className="button primary" disabled={busy}>
            <Save size={14} /> {busy ? "Saving…" : "Save template"}
          </button>
          {selectedId !== "" && (
            <button
              type="button"
              className="button danger"
              disabled={busy}
              onClick={() => void remove()}
            >
              <Trash2 size={14} /> Delete template
            </button>
          )}
        </div>
      </form>
    </section>
  );
}

function StarterFiles({
  text,
  onChange,
}: {
  text: string;
  onChange: (text: string) => void;
  onError: (failure: unknown) => void;
}) {
  const [format, setFormat] = useState<"JSON" | "Markdown">("JSON");
  const [error, setError] = useState("");

  const toMarkdown = () => {
    const checked = validateStarterFiles(text);
    if (!checked.ok) {
      setError(checked.error);
      return;
    }
    setError("");
    setFormat("Markdown");
  };

  const checked = validateStarterFiles(text);
  const files: TemplateFile[] = checked.ok ? checked.value : [];
  const rewrite = (next: TemplateFile[]) => onChange(filesText(next));
  const editFile = (index: number, patch: Partial<TemplateFile>) =>
    rewrite(files.map((file, at) => (at === index ? { ...file, ...patch } : file)));

  return (
    <fieldset className="starter-files">
      <legend>Starter files</legend>
      <div className="format-toggle" role="group" aria-label="Starter file format">
        <button
          type="button"
          className="button small"
          aria-pressed={format === "JSON"}
          onClick={() => setFormat("JSON")}
        >
          JSON
        </button>
        <button
          type="button"
          className="button small"
          aria-pressed={format === "Markdown"}
          onClick={toMarkdown}
        >
          Markdown
        </button>
      </div>
      <p className="settings-help">
        Use {"{{name}}"} and {"{{client}}"} in file content. Edits in either format are saved as
        starter files.
      </p>
      {format === "JSON" ? (
        <label className="field">
          <span>Starter files JSON</span>
          <textarea
            className="mono"
            required
            rows={12}
            spellCheck={false}
            value={text}
            onChange={(event) => {
              setError("");
              onChange(event.target.value);
            }}
          />
        </label>
      ) : (
        <div className="starter-blocks">
          {files.map((file, index) => {
            const n = index + 1;
            return (
              <div key={index} className="starter-block">
                <label className="field">
                  <span>File path {n}</span>
                  <input
                    type="text"
                    required
                    placeholder="Docs/README.md"
                    value={file.path}
                    onChange={(event) => editFile(index, { path: event.target.value })}
                  />
                </label>
                <label className="field">
                  <span>File content {n}</span>
                  <textarea
                    rows={7}
                    spellCheck={false}
                    value={file.content}
                    onChange={(event) => editFile(index, { content: event.target.value })}
                  />
                </label>
                <StarterPreview file={file} n={n} />
                <button
                  type="button"
                  className="button small"
                  onClick={() => rewrite(files.filter((_, at) => at !== index))}
                >
                  <Trash2 size={14} /> Remove file {n}
                </button>
              </div>
            );
          })}
          <button
            type="button"
            className="button small"
            onClick={() => rewrite([...files, { path: "", content: "" }])}
          >
            <Plus size={14} /> Add starter file
          </button>
        </div>
      )}
      {error !== "" && (
        <p role="alert" className="form-error">
          {error}
        </p>
      )}
    </fieldset>
  );
}

function StarterPreview({ file, n }: { file: TemplateFile; n: number }) {
  const [open, setOpen] = useState(false);
  const content = open ? examplePreview(file.content) : "";
  return (
    <details onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>{file.path === "" ? `Preview file ${n}` : `Preview ${file.path}`}</summary>
      {open &&
        (previewsAsMarkdown(file.path) ? (
          <MarkdownView content={content} allowImages={false} className="starter-preview" />
        ) : (
          <pre className="starter-preview">{content}</pre>
        ))}
    </details>
  );
}
