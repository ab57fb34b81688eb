// Two fields of the endpoint editor that act at once rather than with "Save provider": the API
// key (saved to or removed from the system keyring) and the preferred models (saved to the AI
// preferences).
import { KeyRound, Plus, ShieldCheck, Trash2, X } from "lucide-react";
import { call } from "../../api/commands";
import type { EndpointProvider, Settings } from "../../api/records";
import { useDialogs } from "../../components/DialogService";
import { endpointSettingsFor, providerLabels } from "../ai/aiEndpoints";
import {
  aiPreferencesStore,
  catalogKey,
  providerCatalogCache,
  type PreferencesState,
} from "../ai/aiStores";
import { keyPlaceholder, updateEndpoint } from "./aiConnectionModel";
import { ModelCombobox } from "./ModelCombobox";
import type { RunAction } from "./SectionParts";

export interface KeyFieldProps {
  provider: EndpointProvider;
  /** The snapshot's settings: whether a key is stored, and the catalog to fetch after a change. */
  saved: Settings;
  typedKey: string;
  setTypedKey: (provider: EndpointProvider, text: string) => void;
  busy: boolean;
  runAction: RunAction;
  onRefresh: () => Promise<void>;
}

export function KeyField(props: KeyFieldProps) {
  const { provider, saved, typedKey, setTypedKey, busy, runAction, onRefresh } = props;
  const dialogs = useDialogs();
  const hasKey = endpointSettingsFor(saved, provider).hasKey;
  const saveKey = async (text: string) => {
    const removing = text === "";
    const done = await runAction(
      async () => {
        await call("save_ai_key", { provider, key: text });
        await onRefresh();
      },
      removing ? "Stored API key removed." : "API key saved securely.",
    );
    if (!done) return;
    setTypedKey(provider, "");
    const after = updateEndpoint(saved, provider, { hasKey: text.trim() !== "" });
    void providerCatalogCache.refresh(provider, catalogKey(after, provider));
  };
  const removeKey = async () => {
    const confirmed = await dialogs.confirm({
      title: `Remove ${providerLabels[provider]} API key?`,
      message: "You can add a new key at any time.",
      confirmLabel: "Remove key",
      danger: true,
    });
    if (confirmed) await saveKey("");
  };
  return (
    <div className="field">
      <span className="key-label">
        API key
        {hasKey && (
          <span className="key-saved" title="Stored securely in the system keyring">
            <ShieldCheck size={14} /> Saved
          </span>
        )}
      </span>
      <div className="key-row">
        <input
          type="password"
          aria-label="API key"
          maxLength={8192}
          autoComplete="off"
          value={typedKey}
          placeholder={keyPlaceholder(hasKey ?? false, provider)}
          onChange={(event) => setTypedKey(provider, event.target.value)}
          onKeyDown={(event) => {
            if (event.key !== "Enter") return;
            event.preventDefault();
            if (typedKey.trim() !== "" && !busy) void saveKey(typedKey);
          }}
        />
        <button
          type="button"
          className="icon-button"
          aria-label="Save key"
          title="Save key securely"
          disabled={typedKey.trim() === "" || busy}
          onClick={() => void saveKey(typedKey)}
        >
          <KeyRound size={14} />
        </button>
        {hasKey && (
          <button
            type="button"
            className="icon-button"
            aria-label="Remove key"
            title="Remove stored key"
            disabled={busy}
            onClick={() => void removeKey()}
          >
            <Trash2 size={14} />
          </button>
        )}
      </div>
    </div>
  );
}

export interface PreferredModelsFieldProps {
  provider: EndpointProvider;
  prefs: PreferencesState;
  /** The provider's preferred models, as saved. */
  preferred: string[];
  /** The models to offer: the preferred ones and what the catalog lists. */
  options: string[];
  loading: boolean;
  onOpenList: () => void;
  typedPreferred: string;
  setTypedPreferred: (text: string) => void;
}

export function PreferredModelsField(props: PreferredModelsFieldProps) {
  const { provider, prefs, preferred, typedPreferred, setTypedPreferred } = props;
  const trimmedPreferred = typedPreferred.trim();
  const canAddPreferred =
    prefs.loaded &&
    !prefs.saving &&
    trimmedPreferred !== "" &&
    !preferred.includes(trimmedPreferred);
  const addPreferred = async () => {
    if (await aiPreferencesStore.savePreferred(provider, [...preferred, trimmedPreferred])) {
      setTypedPreferred("");
    }
  };
  return (
    <div className="field">
      <span>Preferred models</span>
      <div className="model-field">
        <ModelCombobox
          label="Preferred models"
          value={typedPreferred}
          onChange={setTypedPreferred}
          options={props.options.filter((option) => !preferred.includes(option))}
          loading={props.loading}
          placeholder="Add a model to quick pickers"
          emptyMessage="Enter any model ID to add it to your quick pickers."
          onOpen={props.onOpenList}
        />
        <button
          type="button"
          className="icon-button"
          aria-label="Add preferred model"
          title="Add preferred model"
          disabled={!canAddPreferred}
          onClick={() => void addPreferred()}
        >
          <Plus size={14} />
        </button>
      </div>
      <ul className="preferred-models" aria-label="Saved preferred models">
        {preferred.map((model) => (
          <li key={model} title={model}>
            <span>{model}</span>
            <button
              type="button"
              className="icon-button"
              aria-label={`Remove preferred model ${model}`}
              disabled={prefs.saving}
              onClick={() =>
                void aiPreferencesStore.savePreferred(
                  provider,
                  preferred.filter((entry) => entry !== model),
                )
              }
            >
              <X size={12} />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
