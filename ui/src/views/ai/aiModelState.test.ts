// Readiness of a mode and the picker's options, from preferences, cached catalogs and settings.
import { describe, expect, it } from "vitest";
import type { AiPreferences, ModelChoice, ProviderCatalog, Settings } from "../../api/records";
import { aiModelState, decodeModelValue, pickerModel } from "./aiModelState";
import { catalogKey, type CatalogEntry, type PreferencesState } from "./aiStores";

const BASE: Settings = {
  tools: [],
  aiBaseUrl: "",
  aiModel: "",
  aiHasKey: false,
  scanIntervalSeconds: 60,
};

const LOCAL_READY: Settings = {
  ...BASE,
  aiProviders: [
    {
      provider: "local",
      enabled: true,
      baseUrl: "http://127.0.0.1:1234/v1",
      model: "qwen",
      hasKey: false,
    },
  ],
};

const LOCAL_NO_MODEL: Settings = {
  ...BASE,
  aiProviders: [{ ...LOCAL_READY.aiProviders![0]!, model: " " }],
};

const LEGACY: Settings = { ...BASE, aiBaseUrl: "http://127.0.0.1:1234/v1", aiModel: "qwen" };

function prefs(
  selection?: ModelChoice,
  extra: AiPreferences = {},
  loaded = true,
): PreferencesState {
  return {
    value: {
      preferredLocalModels: [],
      selections: selection ? { assistant: selection } : {},
      ...extra,
    },
    loaded,
    saving: false,
    error: "",
  };
}

function cache(settings: Settings, catalogs: [string, ProviderCatalog, boolean?][] = []) {
  return new Map<string, CatalogEntry>(
    catalogs.map(([provider, result, pending]) => [
      catalogKey(settings, provider as ModelChoice["provider"]),
      { pending: pending ?? false, result },
    ]),
  );
}

const ready = (models: string[] = []): ProviderCatalog => ({
  connection: "ready",
  models: models.map((id) => ({ id, label: id.toUpperCase() })),
});

describe("readiness", () => {
  const cases: [string, Settings, PreferencesState, boolean, [string, ProviderCatalog][]?][] = [
    ["no preferences, local without a model", LOCAL_NO_MODEL, prefs(), false],
    ["no preferences, local with a configured model", LOCAL_READY, prefs(), true],
    ["legacy single-endpoint fields count as the local endpoint", LEGACY, prefs(), true],
    [
      "a chosen model makes up for a blank configured one",
      LOCAL_NO_MODEL,
      prefs({ provider: "local", model: "m" }),
      true,
    ],
    ["a disabled endpoint", BASE, prefs({ provider: "openai", model: "gpt" }), false],
    ["preferences not loaded yet", LOCAL_READY, prefs(undefined, {}, false), false],
    [
      "codex with a ready agent",
      BASE,
      prefs({ provider: "codex", model: null }),
      true,
      [["codex", ready()]],
    ],
    [
      "cursor signed out",
      BASE,
      prefs({ provider: "cursor", model: null }),
      false,
      [["cursor", { connection: "signIn", models: [] }]],
    ],
    ["claude is never ready in the app", BASE, prefs({ provider: "claude", model: null }), false],
  ];
  it.each(cases)("%s", (_name, settings, state, expected, catalogs) => {
    const result = aiModelState("assistant", settings, state, cache(settings, catalogs), true);
    expect(result.ready).toBe(expected);
  });

  it("is ready without a command bridge when the endpoint is complete", () => {
    expect(
      aiModelState("inspector", LEGACY, prefs(undefined, {}, false), new Map(), false).ready,
    ).toBe(true);
  });

  it("names the endpoint's address, or the agent's label, as the destination", () => {
    expect(aiModelState("assistant", LEGACY, prefs(), new Map(), true).destination).toBe(
      "http://127.0.0.1:1234/v1",
    );
    const cursor = aiModelState(
      "assistant",
      BASE,
      prefs({ provider: "cursor", model: null }),
      new Map(),
      true,
    );
    expect(cursor.destination).toBe("Cursor");
  });
});

describe("picker options", () => {
  const choose = (
    choice: ModelChoice | undefined,
    settings: Settings,
    extra: AiPreferences = {},
    catalogs: [string, ProviderCatalog, boolean?][] = [],
    endpointsOnly = false,
  ) =>
    pickerModel(
      aiModelState("assistant", settings, prefs(choice, extra), cache(settings, catalogs), true),
      settings,
      false,
      endpointsOnly,
    );

  it("groups the providers, disables the unusable ones and counts models", () => {
    const model = choose(undefined, LOCAL_READY, {}, [
      ["local", ready(["a", "b"])],
      ["cursor", ready()],
    ]);
    const row = (value: string) => model.providerOptions.find((option) => option.value === value);
    expect(model.providerOptions.map((option) => option.value).slice(0, 4)).toEqual([
      "codex",
      "cursor",
      "local",
      "unsloth",
    ]);
    expect(row("local")).toMatchObject({
      group: "Local servers",
      disabled: false,
      description: "2 models available",
    });
    expect(row("cursor")).toMatchObject({
      group: "Subscriptions",
      disabled: false,
      description: "0 models available",
    });
    expect(row("openai")).toMatchObject({
      group: "Cloud APIs",
      disabled: true,
      description: "Set up in Settings → AI connection",
    });
    expect(model.providerOptions.some((option) => option.value === "claude")).toBe(false);
    expect(model.providerTitle).toBe("1 Provider · LM Studio");
  });

  it("lists the default, preferred, catalog and a vanished current model in their groups", () => {
    const model = choose(
      { provider: "local", model: "gone" },
      LOCAL_READY,
      { preferredLocalModels: ["b", "x"] },
      [["local", ready(["a", "b"])]],
    );
    expect(model.modelOptions.map((option) => [option.group, option.label, option.value])).toEqual([
      ["Default", "qwen", '["local",null]'],
      ["Preferred · LM Studio", "B", '["local","b"]'],
      ["Preferred · LM Studio", "x", '["local","x"]'],
      ["LM Studio", "A", '["local","a"]'],
      ["Current selection", "gone", '["local","gone"]'],
    ]);
    expect(model.modelValue).toBe('["local","gone"]');
    expect(model.modelTitle).toBe("2 Model · LM Studio · gone · 2 available");
  });

  it("prefers the provider's own preferred list and shows a pending catalog as loading", () => {
    const model = choose(
      undefined,
      LOCAL_NO_MODEL,
      { preferredLocalModels: ["old"], preferredModels: { local: ["new"] } },
      [["local", ready(["new"]), true]],
    );
    expect(model.modelOptions.map((option) => option.label)).toEqual(["Choose a model", "NEW"]);
    expect(model.modelOptions[0]?.disabled).toBe(true);
    expect(model.modelTitle).toBe("2 Model · LM Studio · Choose a model · Loading models…");
  });

  it.each([
    ["cursor", "Auto (recommended)"],
    ["codex", "Provider default"],
  ] as const)("labels the default model of %s", (provider, label) => {
    const model = choose({ provider, model: null }, BASE, {}, [[provider, ready()]]);
    expect(model.modelOptions[0]).toMatchObject({ label, disabled: false });
    expect(model.modelDisabled).toBe(false);
  });

  it("with endpoints only, a stored codex choice shows no provider and a disabled model list", () => {
    const model = choose(
      { provider: "codex", model: "gpt-5" },
      LOCAL_READY,
      {},
      [["codex", ready()]],
      true,
    );
    expect(model.providerOptions.map((option) => option.value)).not.toContain("codex");
    expect(model.providerValue).toBe("");
    expect(model.modelOptions).toEqual([]);
    expect(model.modelDisabled).toBe(true);
  });

  it("is disabled while the preferences are not loaded or being saved", () => {
    const state = aiModelState("assistant", LOCAL_READY, prefs(), new Map(), true);
    expect(
      pickerModel({ ...state, prefs: { ...state.prefs, saving: true } }, LOCAL_READY, false)
        .disabled,
    ).toBe(true);
    expect(
      pickerModel({ ...state, prefs: { ...state.prefs, loaded: false } }, LOCAL_READY, false)
        .modelDisabled,
    ).toBe(true);
    expect(pickerModel(state, LOCAL_READY, false).disabled).toBe(false);
  });

  it.each([
    ['["local",null]', { provider: "local", model: null }],
    ['["cursor","gpt-5"]', { provider: "cursor", model: "gpt-5" }],
    ['["nobody","x"]', undefined],
    ['["local",3]', undefined],
    ["not json", undefined],
  ])("decodes the option value %s", (value, expected) => {
    expect(decodeModelValue(value)).toEqual(expected);
  });
});
