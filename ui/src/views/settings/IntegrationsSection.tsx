// The "Integrations" section: the saved connections to external workspaces with their actions,
// the catalog of providers to add one from, and the editor of one connection built from its
// provider's fields. It works on the integration commands directly and shows its own error and
// success boxes; every change reloads the list and lets the sidebar reload its own.
import { useCallback, useEffect, useRef, useState, type FormEvent } from "react";
import {
  FolderOpen,
  LayoutGrid,
  Plug,
  Plus,
  Power,
  PowerOff,
  Settings2,
  Trash2,
} from "lucide-react";
import { call, errorText } from "../../api/commands";
import type { Integration, IntegrationProviderDescriptor } from "../../api/records";
import { useDialogs } from "../../components/DialogService";
import { Spinner } from "../../components/Spinner";
import {
  BEFORE_NAVIGATE_EVENT,
  runBeforeNavigate,
  type BeforeNavigateDetail,
} from "../../state/beforeNavigate";
import { useCommand, useEachAnswer } from "../../state/useCommand";
import {
  INTEGRATION_UNSAVED_MESSAGE,
  fieldValue,
  integrationText,
  newIntegration,
  withField,
} from "./integrationsModel";
import { TitleBlock } from "./SectionParts";

export interface IntegrationsSectionProps {
  onIntegrationsChanged: () => Promise<void>;
  onOpenIntegration: (id: string) => Promise<void>;
}

interface EditorState {
  form: Integration;
  loaded: string;
}

interface EditorProps {
  provider: IntegrationProviderDescriptor;
  editor: EditorState;
  loading: boolean;
  onChange: (form: Integration) => void;
  onSubmit: () => void;
  onCancel: () => void;
}

function IntegrationEditor({
  provider,
  editor,
  loading,
  onChange,
  onSubmit,
  onCancel,
}: EditorProps) {
  const dialogs = useDialogs();
  const [error, setError] = useState("");
  const [choosing, setChoosing] = useState(false);
  const { form } = editor;

  // The guard reads the latest form through a ref, so the listener is added once.
  const latest = useRef(editor);
  useEffect(() => {
    latest.current = editor;
  });
  useEffect(() => {
    const listener = (event: Event) => {
      const current = latest.current;
      if (integrationText(current.form) === current.loaded) return;
      const detail = (event as CustomEvent<BeforeNavigateDetail>).detail;
      detail.promises.push(
        dialogs
          .confirm({
            title: "Discard integration changes?",
            message: "Leave without saving this integration?",
            confirmLabel: "Discard changes",
          })
          .then((leave) => {
            if (!leave) throw new Error(INTEGRATION_UNSAVED_MESSAGE);
          }),
      );
    };
    window.addEventListener(BEFORE_NAVIGATE_EVENT, listener);
    return () => window.removeEventListener(BEFORE_NAVIGATE_EVENT, listener);
  }, [dialogs]);

  const browse = async (key: string) => {
    setChoosing(true);
    setError("");
    try {
      const path = await call("choose_integration_file", {
        providerId: provider.id,
        fieldKey: key,
      });
      if (path)
        onChange({
          ...latest.current.form,
          config: withField(latest.current.form.config, key, path),
        });
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setChoosing(false);
    }
  };

  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };

  return (
    <form
      className="settings-card integration-editor"
      onSubmit={submit}
      aria-label="Integration editor"
    >
      <h2>Configure {provider.name}</h2>
      <label className="field">
        <span>Workspace name</span>
        <input
          type="text"
          required
          maxLength={160}
          disabled={loading}
          value={form.name}
          onChange={(event) => onChange({ ...form, name: event.target.value })}
        />
      </label>
      {provider.fields.map((field) => {
        const id = `integration-field-${field.key}`;
        return (
          <div className="field" key={field.key}>
            <label htmlFor={id}>{field.label}</label>
            <span className="source-add-row">
              <input
                id={id}
                type="text"
                required
                disabled={loading || choosing}
                aria-describedby={`${id}-help`}
                value={fieldValue(form.config, field.key)}
                onChange={(event) =>
                  onChange({
                    ...form,
                    config: withField(form.config, field.key, event.target.value),
                  })
                }
              />
              {field.kind === "file" && (
                <button
                  type="button"
                  className="button"
                  aria-label={`Browse ${field.label}`}
                  disabled={loading || choosing}
                  onClick={() => void browse(field.key)}
                >
                  <FolderOpen size={14} /> Browse
                </button>
              )}
            </span>
            <small id={`${id}-help`} className="settings-help">
              {field.help}
            </small>
          </div>
        );
      })}
      <div className="integration-permissions">
        <p>This integration can</p>
        <ul>
          {provider.permissions.map((permission) => (
            <li key={permission}>{permission}</li>
          ))}
        </ul>
      </div>
      {error !== "" && (
        <p role="alert" className="form-error">
          {error}
        </p>
      )}
      <div className="settings-actions">
        <button type="submit" className="button primary" disabled={loading || choosing}>
          {loading ? "Saving…" : "Save integration"}
        </button>
        <button type="button" className="button" disabled={loading || choosing} onClick={onCancel}>
          Cancel
        </button>
      </div>
    </form>
  );
}

export function IntegrationsSection({
  onIntegrationsChanged,
  onOpenIntegration,
}: IntegrationsSectionProps) {
  const dialogs = useDialogs();
  const [catalog, setCatalog] = useState<IntegrationProviderDescriptor[]>([]);
  const [connections, setConnections] = useState<Integration[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState("");
  const [success, setSuccess] = useState("");
  const [editor, setEditor] = useState<EditorState | null>(null);

  // The first read of the catalog and the connections; the actions below change both afterwards.
  const first = useCommand("integrations", () =>
    Promise.all([call("integration_catalog"), call("list_integrations")]),
  );
  useEachAnswer(first.latest, (answer) => {
    if (answer.value) {
      setCatalog(answer.value[0]);
      setConnections(answer.value[1]);
    } else {
      setError(answer.error);
    }
    setLoading(false);
  });

  const providerOf = (connection: Integration) =>
    catalog.find((provider) => provider.id === connection.providerId);

  const act = useCallback(
    async (work: () => Promise<void>, text: string) => {
      setLoading(true);
      setError("");
      setSuccess("");
      try {
        await work();
        setConnections(await call("list_integrations"));
        await onIntegrationsChanged();
        setSuccess(text);
      } catch (failure) {
        setError(errorText(failure));
      } finally {
        setLoading(false);
      }
    },
    [onIntegrationsChanged],
  );

  const openEditor = (form: Integration) => setEditor({ form, loaded: integrationText(form) });

  const configure = async (connection: Integration) => {
    if (editor && editor.form.id !== connection.id) {
      try {
        await runBeforeNavigate();
      } catch {
        return;
      }
    }
    openEditor(connection);
  };

  const toggle = (connection: Integration) =>
    act(
      async () => {
        await call("save_integration", {
          integration: { ...connection, enabled: !connection.enabled },
        });
      },
      connection.enabled ? "Integration disabled." : "Integration enabled.",
    );

  const remove = async (connection: Integration) => {
    const confirmed = await dialogs.confirm({
      title: `Remove “${connection.name}”?`,
      message:
        "This removes the connection and its workspace from Quillet. External settings and project folders are kept.",
      confirmLabel: "Remove integration",
      danger: true,
    });
    if (!confirmed) return;
    await act(async () => {
      await call("remove_integration", { id: connection.id });
      setEditor((current) => (current?.form.id === connection.id ? null : current));
    }, "Integration removed. External files were kept.");
  };

  const save = () => {
    if (!editor) return;
    void act(async () => {
      await call("save_integration", { integration: editor.form });
      setEditor(null);
    }, "Integration saved. Its workspace is available in the sidebar.");
  };

  const add = (provider: IntegrationProviderDescriptor) => {
    setSuccess("");
    openEditor(newIntegration(provider, crypto.randomUUID()));
  };

  const editedProvider = editor
    ? catalog.find((provider) => provider.id === editor.form.providerId)
    : undefined;

  return (
    <section className="settings-section" aria-label="Integrations">
      <TitleBlock id="integrations" />
      {error !== "" && (
        <p role="alert" className="form-error integration-section-error">
          {error}
        </p>
      )}
      {success !== "" && (
        <p role="status" className="settings-notice">
          {success}
        </p>
      )}
      <div className="settings-card">
        <div className="settings-card-head">
          <div>
            <h2>Your connections</h2>
            <p>Enable, configure or remove each integration independently.</p>
          </div>
          <Plug size={18} />
        </div>
        {loading && connections.length === 0 ? (
          <Spinner size={16} label="Loading integrations" />
        ) : connections.length === 0 ? (
          <p className="settings-muted">
            No integrations yet. Add a provider below to get started.
          </p>
        ) : (
          <ul className="source-list" aria-label="Your connections">
            {connections.map((connection) => {
              const provider = providerOf(connection);
              const badge = provider
                ? connection.enabled
                  ? "Enabled"
                  : "Disabled"
                : "Unavailable";
              const warning = !(provider && connection.enabled);
              return (
                <li key={connection.id} className="source-row" aria-label={connection.name}>
                  <Plug size={18} />
                  <div className="source-text">
                    <strong>{connection.name}</strong>
                    <small>{provider ? provider.name : "Provider unavailable"}</small>
                  </div>
                  <span className={`settings-badge${warning ? " warning" : " ok"}`}>{badge}</span>
                  {provider &&
                    connection.enabled &&
                    provider.capabilities.includes("workspace") && (
                      <button
                        type="button"
                        className="button small"
                        disabled={loading}
                        onClick={() => void onOpenIntegration(connection.id)}
                      >
                        <LayoutGrid size={14} /> Open workspace
                      </button>
                    )}
                  {provider && (
                    <>
                      <button
                        type="button"
                        className="button small"
                        aria-label={`Configure ${connection.name}`}
                        disabled={loading}
                        onClick={() => void configure(connection)}
                      >
                        <Settings2 size={14} /> Configure
                      </button>
                      <button
                        type="button"
                        className="button small"
                        aria-label={`${connection.enabled ? "Disable" : "Enable"} ${connection.name}`}
                        disabled={loading || editor?.form.id === connection.id}
                        onClick={() => void toggle(connection)}
                      >
                        {connection.enabled ? <PowerOff size={14} /> : <Power size={14} />}
                        {connection.enabled ? " Disable" : " Enable"}
                      </button>
                    </>
                  )}
                  <button
                    type="button"
                    className="icon-button"
                    aria-label={`Remove ${connection.name}`}
                    title={`Remove ${connection.name}`}
                    disabled={loading}
                    onClick={() => void remove(connection)}
                  >
                    <Trash2 size={14} />
                  </button>
                </li>
              );
            })}
          </ul>
        )}
      </div>
      {editor && editedProvider ? (
        <IntegrationEditor
          key={editor.form.id}
          provider={editedProvider}
          editor={editor}
          loading={loading}
          onChange={(form) => setEditor((current) => (current ? { ...current, form } : current))}
          onSubmit={save}
          onCancel={() => setEditor(null)}
        />
      ) : (
        <div className="settings-card">
          <div className="settings-card-head">
            <div>
              <h2>Available integrations</h2>
              <p>Add separate connections for different profiles or settings files.</p>
            </div>
          </div>
          <ul className="source-list" aria-label="Available integrations">
            {catalog.map((provider) => (
              <li key={provider.id} className="source-row" aria-label={provider.name}>
                <div className="source-text">
                  <strong>{provider.name}</strong>
                  <small>{provider.description}</small>
                </div>
                <span className="settings-badge">
                  {provider.capabilities.includes("workspace") ? "Workspace view" : "Integration"}
                </span>
                <button
                  type="button"
                  className="button small"
                  disabled={loading}
                  onClick={() => add(provider)}
                >
                  <Plus size={14} /> Add integration
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </section>
  );
}
