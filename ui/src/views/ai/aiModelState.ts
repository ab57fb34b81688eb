// What a screen knows about the AI of one mode: the stored choice, whether it may send, where its
// requests go, and the options of the two-step picker (provider, then model). Pure functions of
// the preferences, the catalog cache and the screen's settings.
import type { AiMode, EndpointProvider, ModelChoice, Provider, Settings } from "../../api/records";
import type { SelectOption } from "../../components/Select";
import {
  endpointDefaults,
  endpointSettingsFor,
  isEndpointProvider,
  providerLabels,
} from "./aiEndpoints";
import {
  catalogKey,
  type CatalogEntries,
  type CatalogEntry,
  type PreferencesState,
} from "./aiStores";

const ENDPOINTS: readonly EndpointProvider[] = endpointDefaults.map((entry) => entry.provider);

/** The providers usable inside the app: the two subscriptions, then the ten endpoints. */
export const IN_APP_PROVIDERS: readonly Provider[] = ["codex", "cursor", ...ENDPOINTS];

export interface AiModelState {
  mode: AiMode;
  prefs: PreferencesState;
  /** The catalog entries of the in-app providers (none for Claude Code, never offered here). */
  choices: Partial<Record<Provider, CatalogEntry>>;
  choice: ModelChoice;
  ready: boolean;
  /** The chosen endpoint's base URL, else the provider's label. */
  destination: string;
}

export function catalogEntries(
  settings: Settings,
  cache: CatalogEntries,
): Partial<Record<Provider, CatalogEntry>> {
  const choices: Partial<Record<Provider, CatalogEntry>> = {};
  for (const provider of IN_APP_PROVIDERS) {
    const entry = cache.get(catalogKey(settings, provider));
    if (entry) choices[provider] = entry;
  }
  return choices;
}

/** An endpoint with complete settings, or a subscription whose agent is ready. */
export function isUsable(
  provider: Provider,
  settings: Settings,
  choices: Partial<Record<Provider, CatalogEntry>>,
): boolean {
  if (isEndpointProvider(provider)) {
    const endpoint = endpointSettingsFor(settings, provider);
    return endpoint.enabled && endpoint.baseUrl.trim() !== "";
  }
  if (provider === "codex" || provider === "cursor") {
    return choices[provider]?.result?.connection === "ready";
  }
  return false;
}

export function aiModelState(
  mode: AiMode,
  settings: Settings,
  prefs: PreferencesState,
  cache: CatalogEntries,
  bridgeAvailable: boolean,
): AiModelState {
  const choices = catalogEntries(settings, cache);
  const choice = prefs.value.selections?.[mode] ?? { provider: "local", model: null };
  const provider = choice.provider;
  let ready = prefs.loaded || !bridgeAvailable;
  if (isEndpointProvider(provider)) {
    const endpoint = endpointSettingsFor(settings, provider);
    const model = (choice.model ?? endpoint.model).trim();
    ready &&= isUsable(provider, settings, choices) && model !== "";
  } else {
    ready &&= isUsable(provider, settings, choices);
  }
  const destination = isEndpointProvider(provider)
    ? endpointSettingsFor(settings, provider).baseUrl
    : providerLabels[provider];
  return { mode, prefs, choices, choice, ready, destination };
}

export type ProviderGroup = "Local servers" | "Cloud APIs" | "Subscriptions";

export interface PickerModel {
  providerOptions: (SelectOption & { value: Provider })[];
  /** The chosen provider when offered, else "" (the placeholder shows). */
  providerValue: Provider | "";
  providerTitle: string;
  modelOptions: SelectOption[];
  modelValue: string;
  modelTitle: string;
  disabled: boolean;
  modelDisabled: boolean;
}

export function modelValue(provider: Provider, model: string | null): string {
  return JSON.stringify([provider, model]);
}

/** The choice an option's value stands for, or undefined for a value this picker never made. */
export function decodeModelValue(value: string): ModelChoice | undefined {
  try {
    const parsed: unknown = JSON.parse(value);
    if (!Array.isArray(parsed) || parsed.length !== 2) return undefined;
    const [provider, model] = parsed as unknown[];
    if (typeof provider !== "string" || !(provider in providerLabels)) return undefined;
    if (model !== null && typeof model !== "string") return undefined;
    return { provider: provider as Provider, model };
  } catch {
    return undefined;
  }
}

function groupOf(provider: Provider): ProviderGroup {
  const entry = endpointDefaults.find((row) => row.provider === provider);
  if (!entry) return "Subscriptions";
  return entry.group === "local" ? "Local servers" : "Cloud APIs";
}

function defaultLabel(provider: Provider, settings: Settings): string {
  if (provider === "cursor") return "Auto (recommended)";
  if (provider === "codex") return "Provider default";
  if (!isEndpointProvider(provider)) return "Provider default";
  return endpointSettingsFor(settings, provider).model.trim() || "Choose a model";
}

function preferredModels(state: AiModelState, provider: EndpointProvider): string[] {
  const value = state.prefs.value;
  return (
    value.preferredModels?.[provider] ??
    (provider === "local" ? (value.preferredLocalModels ?? []) : [])
  );
}

export function pickerModel(
  state: AiModelState,
  settings: Settings,
  disabled: boolean,
  endpointsOnly = false,
): PickerModel {
  const offered = endpointsOnly ? ENDPOINTS : IN_APP_PROVIDERS;
  const { choice, choices } = state;
  const provider = choice.provider;
  const isOffered = offered.includes(provider);
  const usable = isUsable(provider, settings, choices);
  const count = (candidate: Provider) => choices[candidate]?.result?.models.length ?? 0;

  const providerOptions = offered.map((candidate) => {
    const candidateUsable = isUsable(candidate, settings, choices);
    return {
      value: candidate,
      label: providerLabels[candidate],
      group: groupOf(candidate),
      disabled: !candidateUsable,
      description: candidateUsable
        ? `${count(candidate).toLocaleString()} models available`
        : "Set up in Settings → AI connection",
    };
  });

  const modelOptions: SelectOption[] = [];
  if (isOffered) {
    const label = providerLabels[provider];
    const endpoint = isEndpointProvider(provider) ? endpointSettingsFor(settings, provider) : null;
    modelOptions.push({
      value: modelValue(provider, null),
      label: defaultLabel(provider, settings),
      group: "Default",
      disabled: !usable || (endpoint !== null && endpoint.model.trim() === ""),
    });
    const catalog = choices[provider]?.result?.models ?? [];
    const catalogLabel = (id: string) => catalog.find((model) => model.id === id)?.label ?? id;
    const taken = new Set<string>([modelOptions[0]?.value ?? ""]);
    const add = (id: string, text: string, group: string) => {
      const value = modelValue(provider, id);
      if (taken.has(value)) return;
      taken.add(value);
      modelOptions.push({ value, label: text, group, keywords: [id] });
    };
    if (isEndpointProvider(provider)) {
      for (const id of preferredModels(state, provider)) {
        add(id, catalogLabel(id), `Preferred · ${label}`);
      }
    }
    for (const model of catalog) add(model.id, model.label, label);
    if (choice.model !== null && !taken.has(modelValue(provider, choice.model))) {
      add(choice.model, choice.model, "Current selection");
    }
  }

  const value = isOffered ? modelValue(provider, choice.model) : "";
  const chosenLabel = modelOptions.find((option) => option.value === value)?.label;
  const pending = choices[provider]?.pending ?? false;
  const busy = disabled || !state.prefs.loaded || state.prefs.saving;
  return {
    providerOptions,
    providerValue: isOffered ? provider : "",
    providerTitle: `1 Provider · ${providerLabels[provider]}`,
    modelOptions,
    modelValue: value,
    modelTitle: [
      "2 Model",
      providerLabels[provider],
      chosenLabel ?? "Choose a model",
      pending ? "Loading models…" : `${count(provider).toLocaleString()} available`,
    ].join(" · "),
    disabled: busy,
    modelDisabled: busy || !isOffered || !usable,
  };
}
