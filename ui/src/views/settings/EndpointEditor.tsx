// The editor of one endpoint provider in the "AI connection" section, over the settings working
// copy: address, model, key and preferred models.
import { useEffect, type Dispatch, type FormEvent, type SetStateAction } from "react";
import { RefreshCw, ShieldCheck } from "lucide-react";
import type { EndpointProvider, Settings } from "../../api/records";
import { useAiPreferences, useProviderCatalogs } from "../ai/AiModelPicker";
import { endpointDefaults, endpointSettingsFor, providerLabels } from "../ai/aiEndpoints";
import { catalogKey, providerCatalogCache } from "../ai/aiStores";
import { ProviderIcon } from "../ai/ProviderIcon";
import {
  discoveryPossible,
  modelOptions,
  preferredModelsOf,
  updateEndpoint,
} from "./aiConnectionModel";
import { KeyField, PreferredModelsField } from "./EndpointEditorParts";
import { ModelCombobox } from "./ModelCombobox";
import { Switch, type RunAction } from "./SectionParts";

/** The Custom preset's example address (it has no default of its own). */
export const CUSTOM_BASE_URL_EXAMPLE = "https://llm.example.com/v1";

export interface AiConnectionProps {
  working: Settings;
  setWorking: Dispatch<SetStateAction<Settings>>;
  /** The snapshot's settings: key marks, discovery and catalogs follow what is stored. */
  saved: Settings;
  busy: boolean;
  onSave: (event: FormEvent) => void;
  runAction: RunAction;
  onRefresh: () => Promise<void>;
}

export interface EndpointEditorProps extends AiConnectionProps {
  provider: EndpointProvider;
  typedKey: string;
  setTypedKey: (provider: EndpointProvider, text: string) => void;
  typedPreferred: string;
  setTypedPreferred: (text: string) => void;
}

export function EndpointEditor(props: EndpointEditorProps) {
  const { provider, working, setWorking, saved, busy, onSave, runAction, onRefresh } = props;
  const { typedKey, setTypedKey, typedPreferred, setTypedPreferred } = props;
  const prefs = useAiPreferences();
  const catalogs = useProviderCatalogs();
  const preset = endpointDefaults.find((entry) => entry.provider === provider);
  const label = providerLabels[provider];
  const local = preset?.group === "local";
  const entry = endpointSettingsFor(working, provider);
  const key = catalogKey(saved, provider);
  const catalog = catalogs.get(key);
  const pending = catalog?.pending ?? false;
  const detail = catalog?.result?.detail;
  const discovery = discoveryPossible(saved, working, provider);
  const preferred = preferredModelsOf(prefs.value, provider);
  const options = modelOptions(preferred, catalog?.result);
  const found = catalog?.result?.models.length ?? 0;

  useEffect(() => providerCatalogCache.ensure(provider, key), [provider, key]);

  const edit = (change: Parameters<typeof updateEndpoint>[2]) =>
    setWorking((current) => updateEndpoint(current, provider, change));
  const refresh = () => void providerCatalogCache.refresh(provider, key);
  const openList = () => {
    if (discovery && found === 0 && !pending) refresh();
  };

  let status = "";
  if (pending) status = "Checking models…";
  else if (!discovery) status = "Save and enable to discover models, or enter a model ID.";
  else if (detail) status = detail;

  return (
    <div className="settings-card endpoint-editor" aria-label={`${label} settings`} role="group">
      <div className="settings-card-head">
        <div>
          <h3>
            <ProviderIcon provider={provider} /> {label}
          </h3>
          <p className="settings-help">
            {provider === "custom"
              ? "Any OpenAI-compatible endpoint"
              : local
                ? "Local server · API key optional"
                : "Cloud API · use your provider API key"}
          </p>
        </div>
        <span className="endpoint-switch">
          <span className="settings-muted">{entry.enabled ? "Enabled" : "Disabled"}</span>
          <Switch
            checked={entry.enabled}
            label={`Enable ${label}`}
            disabled={busy}
            onChange={(enabled) => edit({ enabled })}
          />
        </span>
      </div>
      <form onSubmit={onSave} aria-label={`${label} endpoint`}>
        <fieldset disabled={busy}>
          <label className="field">
            <span>Base URL</span>
            <input
              type="url"
              maxLength={2000}
              spellCheck={false}
              autoComplete="off"
              value={entry.baseUrl}
              placeholder={preset?.baseUrl || CUSTOM_BASE_URL_EXAMPLE}
              title="Include the API prefix. Remote endpoints must use HTTPS."
              onChange={(event) => edit({ baseUrl: event.target.value })}
            />
          </label>
          <div className="field">
            <span>Model</span>
            <div className="model-field">
              <ModelCombobox
                label="Model"
                value={entry.model}
                onChange={(model) => edit({ model })}
                options={options}
                loading={pending}
                placeholder="Search or enter a model ID"
                emptyMessage={detail || "Enter a model ID, or save and refresh to discover models."}
                onOpen={openList}
              />
              {discovery && found > 0 && (
                <span className="settings-muted">{`${found} available`}</span>
              )}
              <button
                type="button"
                className="icon-button"
                aria-label="Refresh models"
                title={
                  discovery ? "Refresh models" : "Save and enable this provider to discover models"
                }
                disabled={pending || !discovery}
                onClick={refresh}
              >
                <RefreshCw size={14} className={pending ? "spinning" : undefined} />
              </button>
            </div>
            {status !== "" && (
              <small className="settings-help" role="status">
                {status}
              </small>
            )}
            {prefs.error !== "" && (
              <p className="form-error" role="alert">
                {prefs.error}
              </p>
            )}
          </div>
          <KeyField
            provider={provider}
            saved={saved}
            typedKey={typedKey}
            setTypedKey={setTypedKey}
            busy={busy}
            runAction={runAction}
            onRefresh={onRefresh}
          />
          <PreferredModelsField
            provider={provider}
            prefs={prefs}
            preferred={preferred}
            options={options}
            loading={pending}
            onOpenList={openList}
            typedPreferred={typedPreferred}
            setTypedPreferred={setTypedPreferred}
          />
          <div className="settings-actions endpoint-footer">
            <span className="settings-help">
              <ShieldCheck size={14} /> Keys stay in the system keyring.
            </span>
            <button type="submit" className="button primary small">
              Save provider
            </button>
          </div>
        </fieldset>
      </form>
    </div>
  );
}
