// The shared preferences store and catalog cache: cache keys, one fetch per key, failures kept as
// values, and saves refused while another runs.
import { describe, expect, it, vi } from "vitest";
import type { AiPreferences, ProviderCatalog, Settings } from "../../api/records";
import { AiPreferencesStore, ProviderCatalogCache, catalogKey, type AiCommands } from "./aiStores";
import { deferred } from "../../test/deferred";

const SETTINGS: Settings = {
  tools: [],
  aiBaseUrl: "http://127.0.0.1:1234/v1",
  aiModel: "qwen",
  aiHasKey: false,
  scanIntervalSeconds: 60,
};

function commands(overrides: Partial<AiCommands> = {}): AiCommands {
  return {
    available: true,
    preferences: vi.fn(() => Promise.resolve<AiPreferences>({ selections: {} })),
    select: vi.fn((mode, choice) =>
      Promise.resolve<AiPreferences>({ selections: { [mode]: choice } }),
    ),
    savePreferred: vi.fn(() => Promise.resolve<AiPreferences>({})),
    catalog: vi.fn(() => Promise.resolve<ProviderCatalog>({ connection: "ready", models: [] })),
    open: vi.fn(() => Promise.resolve()),
    ...overrides,
  };
}

describe("catalogKey", () => {
  it.each([
    [
      "the legacy local endpoint",
      SETTINGS,
      "local",
      '["local",true,"http://127.0.0.1:1234/v1",false]',
    ],
    [
      "a default cloud entry",
      SETTINGS,
      "groq",
      '["groq",false,"https://api.groq.com/openai/v1",false]',
    ],
    [
      "a model change alone keeps the key",
      { ...SETTINGS, aiModel: "other" },
      "local",
      '["local",true,"http://127.0.0.1:1234/v1",false]',
    ],
    [
      "a stored key changes it",
      { ...SETTINGS, aiHasKey: true },
      "local",
      '["local",true,"http://127.0.0.1:1234/v1",true]',
    ],
    ["codex by name", SETTINGS, "codex", "codex"],
    ["cursor by name", SETTINGS, "cursor", "cursor"],
  ] as const)("%s", (_name, settings, provider, key) => {
    expect(catalogKey(settings, provider)).toBe(key);
  });
});

describe("ProviderCatalogCache", () => {
  it("fetches a key once, however many screens ask, and notifies at start and end", async () => {
    const answer = deferred<ProviderCatalog>();
    const bridge = commands({ catalog: vi.fn(() => answer.promise) });
    const cache = new ProviderCatalogCache(bridge);
    const seen: boolean[] = [];
    cache.subscribe(() => seen.push(cache.getSnapshot().get("codex")?.pending ?? false));
    cache.ensure("codex", "codex");
    cache.ensure("codex", "codex");
    void cache.refresh("codex", "codex");
    answer.resolve({ connection: "ready", models: [{ id: "m", label: "M" }] });
    await vi.waitFor(() => expect(seen).toEqual([true, false]));
    cache.ensure("codex", "codex");
    expect(bridge.catalog).toHaveBeenCalledTimes(1);
    expect(cache.getSnapshot().get("codex")?.result?.models).toHaveLength(1);
  });

  it("stores a failure as an unavailable catalog and keeps the old result while refreshing", async () => {
    const second = deferred<ProviderCatalog>();
    const catalog = vi
      .fn<AiCommands["catalog"]>()
      .mockRejectedValueOnce(new Error("Cursor is not installed."))
      .mockReturnValueOnce(second.promise);
    const cache = new ProviderCatalogCache(commands({ catalog }));
    await cache.refresh("cursor", "cursor");
    const failed = { connection: "unavailable", models: [], detail: "Cursor is not installed." };
    expect(cache.getSnapshot().get("cursor")).toEqual({ pending: false, result: failed });
    void cache.refresh("cursor", "cursor");
    expect(cache.getSnapshot().get("cursor")).toEqual({ pending: true, result: failed });
    second.resolve({ connection: "ready", models: [] });
    await vi.waitFor(() => expect(cache.getSnapshot().get("cursor")?.pending).toBe(false));
  });

  it("fetches nothing without a bridge, and files results found elsewhere under the settings' key", () => {
    const bridge = commands({ available: false });
    const cache = new ProviderCatalogCache(bridge);
    cache.ensure("local", catalogKey(SETTINGS, "local"));
    expect(bridge.catalog).not.toHaveBeenCalled();
    cache.store("local", { connection: "ready", models: [] }, SETTINGS);
    expect(cache.getSnapshot().get(catalogKey(SETTINGS, "local"))?.pending).toBe(false);
  });
});

describe("AiPreferencesStore", () => {
  it("loads on the first subscription and retries a failed load on the next", async () => {
    const preferences = vi
      .fn<AiCommands["preferences"]>()
      .mockRejectedValueOnce(new Error("Cannot read AI preferences."))
      .mockResolvedValueOnce({ selections: { inspector: { provider: "cursor", model: null } } });
    const store = new AiPreferencesStore(commands({ preferences }));
    const stop = store.subscribe(() => {});
    await vi.waitFor(() => expect(store.getSnapshot().error).toBe("Cannot read AI preferences."));
    expect(store.getSnapshot().loaded).toBe(false);
    stop();
    store.subscribe(() => {});
    await vi.waitFor(() => expect(store.getSnapshot().loaded).toBe(true));
    expect(store.getSnapshot()).toMatchObject({
      error: "",
      value: { selections: { inspector: { provider: "cursor", model: null } } },
    });
  });

  it("refuses saves before loading and while one runs; a failed save keeps the value", async () => {
    const running = deferred<AiPreferences>();
    const select = vi
      .fn<AiCommands["select"]>()
      .mockReturnValueOnce(running.promise)
      .mockRejectedValueOnce(new Error("Choose an available provider and a valid model."));
    const store = new AiPreferencesStore(commands({ select }));
    expect(await store.select("assistant", { provider: "local", model: null })).toBe(false);
    await store.load();
    const first = store.select("assistant", { provider: "cursor", model: null });
    expect(await store.select("assistant", { provider: "codex", model: null })).toBe(false);
    running.resolve({ selections: { assistant: { provider: "cursor", model: null } } });
    expect(await first).toBe(true);
    expect(await store.select("assistant", { provider: "local", model: "bad\n" })).toBe(false);
    expect(store.getSnapshot()).toMatchObject({
      saving: false,
      error: "Choose an available provider and a valid model.",
      value: { selections: { assistant: { provider: "cursor", model: null } } },
    });
    expect(select).toHaveBeenCalledTimes(2);
  });
});
