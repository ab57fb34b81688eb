// The two-step AI picker of a screen's tool row (provider, then model) and the hook that gives a
// screen the AI state of one mode. Choosing a provider stores it with its default model; choosing
// a model stores both. The stores are shared, so every picker of the mode shows the change.
import { useEffect, useMemo, useSyncExternalStore } from "react";
import type { AiMode, Provider, Settings } from "../../api/records";
import { Select } from "../../components/Select";
import {
  aiModelState,
  decodeModelValue,
  IN_APP_PROVIDERS,
  pickerModel,
  type AiModelState,
} from "./aiModelState";
import { aiPreferencesStore, catalogKey, providerCatalogCache } from "./aiStores";
import { ProviderIcon } from "./ProviderIcon";

/** The shared AI preferences, loading them when no screen has yet. */
export function useAiPreferences() {
  return useSyncExternalStore(aiPreferencesStore.subscribe, aiPreferencesStore.getSnapshot);
}

export function useProviderCatalogs() {
  return useSyncExternalStore(providerCatalogCache.subscribe, providerCatalogCache.getSnapshot);
}

/**
 * The AI state of a mode for a screen's settings. Fetches, once per page, the catalog of every
 * in-app provider whose key these settings make new.
 */
export function useAiModelState(mode: AiMode, settings: Settings): AiModelState {
  const prefs = useAiPreferences();
  const cache = useProviderCatalogs();
  const keys = IN_APP_PROVIDERS.map((provider) => catalogKey(settings, provider)).join("\n");
  useEffect(() => {
    const list = keys.split("\n");
    IN_APP_PROVIDERS.forEach((provider, index) =>
      providerCatalogCache.ensure(provider, list[index] ?? provider),
    );
  }, [keys]);
  return useMemo(
    () => aiModelState(mode, settings, prefs, cache, aiPreferencesStore.bridgeAvailable),
    [mode, settings, prefs, cache],
  );
}

export interface AiModelPickerProps {
  state: AiModelState;
  settings: Settings;
  disabled?: boolean;
  /** Offers only the endpoint providers (for screens that need an image-capable endpoint). */
  endpointsOnly?: boolean;
}

export function AiModelPicker({
  state,
  settings,
  disabled = false,
  endpointsOnly = false,
}: AiModelPickerProps) {
  const model = pickerModel(state, settings, disabled, endpointsOnly);
  const providerOptions = model.providerOptions.map((option) => ({
    ...option,
    icon: <ProviderIcon provider={option.value} size={16} />,
  }));
  const chooseProvider = (value: string) => {
    const provider = value as Provider;
    void aiPreferencesStore.select(state.mode, { provider, model: null });
  };
  const chooseModel = (value: string) => {
    const choice = decodeModelValue(value);
    if (choice) void aiPreferencesStore.select(state.mode, choice);
  };
  return (
    <div className="ai-model-picker" role="group" aria-label="AI provider and model selection">
      <div className="ai-model-picker-row">
        <Select
          compact
          ariaLabel="AI provider"
          searchable={false}
          value={model.providerValue}
          onChange={chooseProvider}
          options={providerOptions}
          placeholder="Choose provider"
          title={model.providerTitle}
          disabled={model.disabled}
          icon={
            model.providerValue ? <ProviderIcon provider={model.providerValue} size={16} /> : null
          }
        />
        <Select
          compact
          ariaLabel="AI model"
          searchable
          value={model.modelValue}
          onChange={chooseModel}
          options={model.modelOptions}
          placeholder="Choose model"
          title={model.modelTitle}
          disabled={model.modelDisabled}
        />
      </div>
      {state.prefs.error && (
        <p className="ai-model-picker-error" role="alert">
          {state.prefs.error}
        </p>
      )}
    </div>
  );
}
