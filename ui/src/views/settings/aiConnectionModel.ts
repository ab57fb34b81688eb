// The rules of the "AI connection" section: which endpoint shows first, how an edit of one
// endpoint changes the working copy, when its models can be discovered, what the model fields
// offer, and what each subscription card says and offers from its catalog.
import type {
  AiEndpointSettings,
  AiPreferences,
  EndpointProvider,
  ProviderCatalog,
  Settings,
} from "../../api/records";
import { endpointDefaults, endpointSettingsFor, normalizeAiSettings } from "../ai/aiEndpoints";

/** The endpoint shown first: the first enabled one in table order, else the local server. */
export function initialEndpoint(working: Settings): EndpointProvider {
  const enabled = endpointDefaults.find(
    (entry) => endpointSettingsFor(working, entry.provider).enabled,
  );
  return enabled?.provider ?? "local";
}

/**
 * The working copy after an edit of one endpoint: normalised, that entry changed, and the legacy
 * single-endpoint fields mirroring the local server's entry.
 */
export function updateEndpoint(
  working: Settings,
  provider: EndpointProvider,
  change: Partial<Omit<AiEndpointSettings, "provider">>,
): Settings {
  const normal = normalizeAiSettings(working);
  const providers = (normal.aiProviders ?? []).map((entry) =>
    entry.provider === provider ? { ...entry, ...change } : entry,
  );
  const local = providers.find((entry) => entry.provider === "local");
  return {
    ...normal,
    aiProviders: providers,
    aiBaseUrl: local?.baseUrl ?? normal.aiBaseUrl,
    aiModel: local?.model ?? normal.aiModel,
    aiHasKey: local?.hasKey ?? false,
  };
}

export function enabledEndpoints(working: Settings): number {
  return endpointDefaults.filter((entry) => endpointSettingsFor(working, entry.provider).enabled)
    .length;
}

/**
 * Models can be discovered for a saved, enabled endpoint with a base URL, while the typed base
 * URL is still the saved one (the back end only knows the saved address).
 */
export function discoveryPossible(
  saved: Settings,
  working: Settings,
  provider: EndpointProvider,
): boolean {
  const stored = endpointSettingsFor(saved, provider);
  return (
    stored.enabled &&
    stored.baseUrl.trim() !== "" &&
    endpointSettingsFor(working, provider).baseUrl === stored.baseUrl
  );
}

/** A provider's preferred models; the local server falls back to the older shared list. */
export function preferredModelsOf(prefs: AiPreferences, provider: EndpointProvider): string[] {
  return (
    prefs.preferredModels?.[provider] ??
    (provider === "local" ? (prefs.preferredLocalModels ?? []) : [])
  );
}

/** The model field's options: the preferred models, then the catalog's, without repeats. */
export function modelOptions(preferred: readonly string[], catalog?: ProviderCatalog): string[] {
  return [...new Set([...preferred, ...(catalog?.models.map((model) => model.id) ?? [])])];
}

export const COMBOBOX_LIMIT = 10;

/** The options a combobox lists: those containing the trimmed text, at most ten. */
export function visibleOptions(options: readonly string[], filter: string | null): string[] {
  const text = (filter ?? "").trim().toLocaleLowerCase();
  const matches =
    text === "" ? options : options.filter((option) => option.toLocaleLowerCase().includes(text));
  return matches.slice(0, COMBOBOX_LIMIT);
}

/** What a combobox with nothing to list says. */
export function comboboxEmptyText(
  loading: boolean,
  optionCount: number,
  emptyMessage = "No models available.",
): string {
  if (loading) return "Loading models…";
  if (optionCount > 0) return "No matching models. You can still enter this model ID manually.";
  return emptyMessage;
}

/** The key input's placeholder. */
export function keyPlaceholder(hasKey: boolean, provider: EndpointProvider): string {
  if (hasKey) return "•••••••• · enter to replace";
  const local = endpointDefaults.find((entry) => entry.provider === provider)?.group === "local";
  return local ? "Optional for local servers" : "Paste your API key";
}

// ---- subscription cards ----

export type Subscription = "codex" | "cursor" | "claude";

export const SUBSCRIPTIONS: readonly Subscription[] = ["codex", "cursor", "claude"];

export function subscriptionStatus(pending: boolean, result?: ProviderCatalog): string {
  if (pending || !result) return "Checking installation…";
  switch (result.connection) {
    case "ready":
      return "Signed in";
    case "signIn":
      return "Installed · sign in required";
    case "missing":
    case "setup":
      return "CLI installation required";
    default:
      return "Connection unavailable";
  }
}

export type CardButton = "test" | "install" | "signIn" | "signInAgain" | "openClaude";

/** The card's buttons, in order, from its catalog result. */
export function subscriptionButtons(
  provider: Subscription,
  result: ProviderCatalog | undefined,
): CardButton[] {
  if (!result) return [];
  const install = result.connection === "missing" || result.connection === "setup";
  const ready = result.connection === "ready";
  const buttons: CardButton[] = [];
  if (provider === "cursor" && !install) buttons.push("test");
  if (install) buttons.push("install");
  if (!install && !(provider === "claude" && ready)) buttons.push(ready ? "signInAgain" : "signIn");
  if (provider === "claude" && !install) buttons.push("openClaude");
  return buttons;
}
