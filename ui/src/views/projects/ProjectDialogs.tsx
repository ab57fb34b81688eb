// The rename dialog (display label only) and the project-details dialog (label, client, tags,
// colour). Both start from the project as it was when they opened and save through
// `update_project`; a refusal stays in the dialog with the user's input.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { call, errorText } from "../../api/commands";
import type { Project, ProjectPatch } from "../../api/records";
import { Modal } from "../../components/Modal";
import { projectLabel } from "../../state/projectNames";
import { PROJECT_COLOURS, parseTags } from "./projectRules";

export interface ProjectDialogProps {
  project: Project;
  onClose: () => void;
  onSaved: (project: Project, toast: string) => void;
}

/** Saving state shared by both dialogs: a flag, the error line and the save itself. */
function useSave(props: ProjectDialogProps, toast: string) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");
  const save = async (patch: ProjectPatch) => {
    setSaving(true);
    setError("");
    try {
      props.onSaved(await call("update_project", { id: props.project.id, patch }), toast);
    } catch (failure) {
      setError(errorText(failure));
      setSaving(false);
    }
  };
  const close = () => {
    if (!saving) props.onClose();
  };
  return { saving, error, save, close };
}

export function RenameDialog(props: ProjectDialogProps) {
  const { project } = props;
  const [text, setText] = useState(project.alias.trim() !== "" ? project.alias : project.name);
  const { saving, error, save, close } = useSave(props, "Display label saved");
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, []);

  const submit = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = text.trim();
    void save({ alias: trimmed === project.name ? "" : trimmed });
  };

  return (
    <Modal title="Rename display label" onClose={close}>
      <form className="dialog-form" onSubmit={submit}>
        <p className="dialog-text">
          This changes the name shown in Quillet. Your folder stays named “{project.name}”.
        </p>
        <label className="field">
          <span>Display name</span>
          <input
            ref={field}
            value={text}
            maxLength={200}
            disabled={saving}
            onChange={(event) => setText(event.target.value)}
          />
          <small>Leave empty to use the original folder name.</small>
        </label>
        {error !== "" && (
          <p role="alert" className="form-error">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" className="button" onClick={close} disabled={saving}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={saving}>
            {saving ? "Saving…" : "Save label"}
          </button>
        </div>
      </form>
    </Modal>
  );
}

export function DetailsDialog(props: ProjectDialogProps) {
  const { project } = props;
  const [alias, setAlias] = useState(project.alias);
  const [client, setClient] = useState(project.client);
  const [tags, setTags] = useState(project.tags.join(", "));
  const [color, setColor] = useState(project.color);
  const { saving, error, save, close } = useSave(props, "Project details saved");

  const submit = (event: FormEvent) => {
    event.preventDefault();
    void save({ alias: alias.trim(), client: client.trim(), tags: parseTags(tags), color });
  };

  return (
    <Modal title="Project details" onClose={close}>
      <form className="dialog-form" onSubmit={submit}>
        <p className="dialog-text">Make {projectLabel(project)} easy to find.</p>
        <label className="field">
          <span>Display name</span>
          <input
            data-autofocus
            value={alias}
            placeholder={project.name}
            maxLength={200}
            disabled={saving}
            onChange={(event) => setAlias(event.target.value)}
          />
          <small>Your folder keeps its original name: {project.name}</small>
        </label>
        <label className="field">
          <span>Client</span>
          <input
            value={client}
            placeholder="Client or organisation"
            maxLength={200}
            disabled={saving}
            onChange={(event) => setClient(event.target.value)}
          />
        </label>
        <label className="field">
          <span>Tags</span>
          <input
            value={tags}
            placeholder="design, website, active"
            maxLength={500}
            disabled={saving}
            onChange={(event) => setTags(event.target.value)}
          />
          <small>Separate tags with commas.</small>
        </label>
        <div className="field">
          <span>Project colour</span>
          <div className="colour-swatches">
            {PROJECT_COLOURS.map((colour) => (
              <button
                key={colour}
                type="button"
                className={`swatch${colour === color ? " current" : ""}`}
                aria-label={`Colour ${colour}`}
                aria-pressed={colour === color}
                disabled={saving}
                style={{ background: colour }}
                onClick={() => setColor(colour)}
              />
            ))}
          </div>
        </div>
        <p className="dialog-path">{project.path}</p>
        {error !== "" && (
          <p role="alert" className="form-error">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" className="button" onClick={close} disabled={saving}>
            Cancel
          </button>
          <button type="submit" className="button primary" disabled={saving}>
            {saving ? "Saving…" : "Save details"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
