// The new-project dialog: a name, an optional client, a source folder as destination and a
// template. The name is checked here first so that a plainly invalid folder name never reaches
// the back end; `create_project` then makes the folder from the template.
import { useState, type FormEvent } from "react";
import { File, Folder } from "lucide-react";
import { call, errorText } from "../../api/commands";
import type { LibrarySnapshot, Project } from "../../api/records";
import { Modal } from "../../components/Modal";
import { Select } from "../../components/Select";
import { NAME_LIMIT, joinPath, projectNameProblem } from "./projectRules";

export interface NewProjectDialogProps {
  snapshot: LibrarySnapshot;
  onClose: () => void;
  onCreated: (project: Project) => void;
  onOpenSettings: () => void;
}

export function NewProjectDialog({
  snapshot,
  onClose,
  onCreated,
  onOpenSettings,
}: NewProjectDialogProps) {
  const { sources, templates, settings } = snapshot;
  const [name, setName] = useState("");
  const [client, setClient] = useState("");
  const [sourceId, setSourceId] = useState(
    () => sources.find((source) => source.connected !== false && source.available)?.id ?? "",
  );
  const [templateId, setTemplateId] = useState(
    () =>
      templates.find((template) => template.id === settings.defaultTemplateId)?.id ??
      templates[0]?.id ??
      "",
  );
  const [creating, setCreating] = useState(false);
  const [error, setError] = useState("");
  const source = sources.find((entry) => entry.id === sourceId);
  const template = templates.find((entry) => entry.id === templateId);
  const anyConnected = sources.some((entry) => entry.connected !== false);

  const close = () => {
    if (!creating) onClose();
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    const problem =
      projectNameProblem(name) ||
      (!source || !template ? "Choose a destination and template first." : "");
    if (problem !== "") {
      setError(problem);
      return;
    }
    setCreating(true);
    setError("");
    try {
      onCreated(
        await call("create_project", { sourceId, name, templateId, client: client.trim() }),
      );
    } catch (failure) {
      setError(errorText(failure));
      setCreating(false);
    }
  };

  const destination = source && name !== "" ? joinPath(source.path, name) : "";

  return (
    <Modal title="Create project" onClose={close}>
      <form className="dialog-form" onSubmit={(event) => void submit(event)} noValidate>
        <p className="dialog-text">A fresh workspace, with everything in its place.</p>
        <label className="field">
          <span>Project name</span>
          <input
            data-autofocus
            required
            value={name}
            placeholder="e.g. Website redesign"
            maxLength={NAME_LIMIT}
            disabled={creating}
            onChange={(event) => setName(event.target.value)}
          />
        </label>
        <label className="field">
          <span>
            Client <em className="optional">Optional</em>
          </span>
          <input
            value={client}
            placeholder="Client or organisation"
            maxLength={200}
            disabled={creating}
            onChange={(event) => setClient(event.target.value)}
          />
        </label>
        <div className="field">
          <span id="new-project-destination">Destination</span>
          <Select
            ariaLabelledBy="new-project-destination"
            searchable
            placeholder="Choose a source folder"
            value={sourceId}
            disabled={creating}
            onChange={setSourceId}
            options={sources.map((entry) => ({
              value: entry.id,
              label:
                entry.path +
                (entry.connected === false
                  ? " (disconnected)"
                  : !entry.available
                    ? " (offline)"
                    : ""),
              disabled: entry.connected === false || !entry.available,
              keywords: [entry.name],
            }))}
          />
        </div>
        {!anyConnected && (
          <p className="dialog-note">
            {sources.length > 0
              ? "Reconnect a saved project source to create a project. "
              : "Add a project source to choose where projects live. "}
            <button
              type="button"
              className="text-button"
              onClick={() => {
                onClose();
                onOpenSettings();
              }}
            >
              Open settings
            </button>
          </p>
        )}
        <div className="field">
          <span id="new-project-template">Project template</span>
          <Select
            ariaLabelledBy="new-project-template"
            searchable
            placeholder="Choose a project template"
            value={templateId}
            disabled={creating}
            onChange={setTemplateId}
            options={templates.map((entry) => ({ value: entry.id, label: entry.name }))}
          />
        </div>
        {template && (
          <div className="template-structure">
            <div className="overline">YOUR STARTING STRUCTURE</div>
            <ul>
              {template.directories.map((directory) => (
                <li key={`d-${directory}`}>
                  <Folder size={13} aria-hidden /> {directory}
                </li>
              ))}
              {template.files.map((file) => (
                <li key={`f-${file.path}`}>
                  <File size={13} aria-hidden /> {file.path}
                </li>
              ))}
            </ul>
          </div>
        )}
        {destination !== "" && (
          <p className="dialog-path" title={destination}>
            {destination}
          </p>
        )}
        {error !== "" && (
          <p role="alert" className="form-error">
            {error}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" className="button" onClick={close} disabled={creating}>
            Cancel
          </button>
          <button
            type="submit"
            className="button primary"
            disabled={creating || !source || !template}
            title={!source || !template ? "Choose a destination and template first." : undefined}
          >
            {creating ? "Creating…" : "Create project"}
          </button>
        </div>
      </form>
    </Modal>
  );
}
