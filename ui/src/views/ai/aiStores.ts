// The page-wide AI stores: the AI preferences (per-mode selections and preferred models) and the
// cache of provider catalogs. Both live until the page reloads and notify every subscribed screen
// of each change, so a selection saved in one picker, or a catalog fetched by one screen, shows
// at once everywhere. Screens read them through `useSyncExternalStore`.
import { IN_DESKTOP_SHELL, call, errorText } from "../../api/commands";
import type { PositionalCommand } from "../../api/commandTypes";
import type {
  AiMode,
  AiPreferences,
  ModelChoice,
  Provider,
  ProviderCatalog,
  Settings,
} from "../../api/records";
import { endpointSettingsFor, isEndpointProvider } from "./aiEndpoints";

/** The commands the stores use, and whether the command bridge is there at all. */
export interface AiCommands {
  available: boolean;
  preferences: PositionalCommand<"ai_preferences", []>;
  select: PositionalCommand<"set_ai_selection", ["mode", "choice"]>;
  savePreferred: PositionalCommand<"save_preferred_local_models", ["provider", "models"]>;
  catalog: PositionalCommand<"ai_provider_catalog", ["provider"]>;
  open: PositionalCommand<"open_ai_provider", ["provider", "signIn"]>;
}

const bridgeCommands: AiCommands = {
  available: IN_DESKTOP_SHELL,
  preferences: () => call("ai_preferences"),
  select: (mode, choice) => call("set_ai_selection", { mode, choice }),
  savePreferred: (provider, models) => call("save_preferred_local_models", { provider, models }),
  catalog: (provider) => call("ai_provider_catalog", { provider }),
  open: (provider, signIn) => call("open_ai_provider", { provider, signIn }),
};

type Listener = () => void;

export interface PreferencesState {
  value: AiPreferences;
  loaded: boolean;
  saving: boolean;
  /** The last failure's text; "" when none. */
  error: string;
}

const EMPTY_PREFERENCES: AiPreferences = { preferredLocalModels: [], selections: {} };

export class AiPreferencesStore {
  private state: PreferencesState = {
    value: EMPTY_PREFERENCES,
    loaded: false,
    saving: false,
    error: "",
  };
  private readonly listeners = new Set<Listener>();
  private loading = false;

  constructor(private readonly commands: AiCommands) {}

  get bridgeAvailable(): boolean {
    return this.commands.available;
  }

  /** Subscribes a screen; a store not loaded yet (or whose load failed) loads now. */
  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    void this.load();
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): PreferencesState => this.state;

  private update(change: Partial<PreferencesState>) {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  async load(): Promise<void> {
    if (!this.commands.available || this.loading || this.state.loaded) return;
    this.loading = true;
    try {
      const value = await this.commands.preferences();
      this.state = { value, loaded: true, saving: false, error: "" };
    } catch (failure) {
      this.state = { ...this.state, error: errorText(failure) };
    } finally {
      this.loading = false;
      this.update({});
    }
  }

  private async save(run: () => Promise<AiPreferences>): Promise<boolean> {
    if (!this.state.loaded || this.state.saving) return false;
    this.update({ saving: true, error: "" });
    try {
      const value = await run();
      this.update({ value, saving: false });
      return true;
    } catch (failure) {
      this.update({ error: errorText(failure), saving: false });
      return false;
    }
  }

  /** Stores the choice for a mode; false when refused, or when the save failed (see `error`). */
  select(mode: AiMode, choice: ModelChoice): Promise<boolean> {
    return this.save(() => this.commands.select(mode, choice));
  }

  savePreferred(provider: Provider, models: string[]): Promise<boolean> {
    return this.save(() => this.commands.savePreferred(provider, models));
  }

  /** Reads the preferences again and replaces the value; a failure goes to the caller. */
  async reload(): Promise<void> {
    const value = await this.commands.preferences();
    this.update({ value, loaded: true, error: "" });
  }

  async openProvider(provider: Provider, signIn: boolean): Promise<void> {
    await this.commands.open(provider, signIn);
  }
}

export interface CatalogEntry {
  pending: boolean;
  /** Absent until the first answer; a failed fetch is stored as an unavailable catalog. */
  result?: ProviderCatalog;
}

export type CatalogEntries = ReadonlyMap<string, CatalogEntry>;

/**
 * The cache key of a provider's catalog: for an endpoint the JSON text of the settings that
 * decide what it lists (enabled, base URL, key presence), so a model change alone keeps the
 * entry; for the command-line agents their name.
 */
export function catalogKey(settings: Settings, provider: Provider): string {
  if (!isEndpointProvider(provider)) return provider;
  const endpoint = endpointSettingsFor(settings, provider);
  return JSON.stringify([provider, endpoint.enabled, endpoint.baseUrl, endpoint.hasKey ?? false]);
}

export class ProviderCatalogCache {
  private entries: CatalogEntries = new Map();
  private readonly listeners = new Set<Listener>();

  constructor(private readonly commands: AiCommands) {}

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): CatalogEntries => this.entries;

  private put(key: string, entry: CatalogEntry) {
    const next = new Map(this.entries);
    next.set(key, entry);
    this.entries = next;
    for (const listener of [...this.listeners]) listener();
  }

  /** Fetches the entry once: nothing happens when the key is already cached. */
  ensure(provider: Provider, key: string): void {
    if (!this.entries.has(key)) void this.refresh(provider, key);
  }

  /** Fetches the entry again, keeping its previous result while the fetch runs. */
  async refresh(provider: Provider, key: string): Promise<void> {
    const previous = this.entries.get(key);
    if (!this.commands.available || previous?.pending) return;
    this.put(key, { pending: true, result: previous?.result });
    let result: ProviderCatalog;
    try {
      result = await this.commands.catalog(provider);
    } catch (failure) {
      result = { connection: "unavailable", models: [], detail: errorText(failure) };
    }
    this.put(key, { pending: false, result });
  }

  /** Files a catalog obtained elsewhere (a connection test) under the key of these settings. */
  store(provider: Provider, catalog: ProviderCatalog, settings: Settings): void {
    this.put(catalogKey(settings, provider), { pending: false, result: catalog });
  }
}

export const aiPreferencesStore = new AiPreferencesStore(bridgeCommands);
export const providerCatalogCache = new ProviderCatalogCache(bridgeCommands);
