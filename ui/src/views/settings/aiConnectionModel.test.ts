import { describe, expect, it } from "vitest";
import type {
  AiEndpointSettings,
  AiPreferences,
  EndpointProvider,
  ProviderCatalog,
  Settings,
} from "../../api/records";
import { normalizeAiSettings } from "../ai/aiEndpoints";
import {
  comboboxEmptyText,
  discoveryPossible,
  initialEndpoint,
  keyPlaceholder,
  modelOptions,
  preferredModelsOf,
  subscriptionButtons,
  updateEndpoint,
  visibleOptions,
} from "./aiConnectionModel";

const LEGACY: Settings = {
  tools: [],
  aiBaseUrl: "http://127.0.0.1:1234/v1",
  aiModel: "qwen",
  aiHasKey: false,
  scanIntervalSeconds: 60,
};

/** Settings whose endpoint list is the normalised one with these entries changed. */
function withEntries(...changes: Partial<AiEndpointSettings>[]): Settings {
  const normal = normalizeAiSettings(LEGACY);
  return {
    ...normal,
    aiProviders: normal.aiProviders?.map((entry) => {
      const change = changes.find((item) => item.provider === entry.provider);
      return change ? { ...entry, ...change } : entry;
    }),
  };
}

const entryOf = (settings: Settings, provider: string) =>
  settings.aiProviders?.find((entry) => entry.provider === provider);

describe("endpoint editing", () => {
  it.each([
    ["nothing enabled", withEntries({ provider: "local", enabled: false }), "local"],
    [
      "only Groq",
      withEntries({ provider: "local", enabled: false }, { provider: "groq", enabled: true }),
      "groq",
    ],
    ["local and Groq", withEntries({ provider: "groq", enabled: true }), "local"],
    ["legacy fields only", LEGACY, "local"],
  ])("the first shown endpoint with %s", (_, settings, provider) => {
    expect(initialEndpoint(settings)).toBe(provider);
  });

  it("an edit of the local server moves the legacy fields with it", () => {
    const edited = updateEndpoint(LEGACY, "local", { baseUrl: " http://h:1/v1", model: "m" });
    expect(edited.aiProviders).toHaveLength(10);
    expect(entryOf(edited, "local")).toMatchObject({ baseUrl: " http://h:1/v1", model: "m" });
    expect([edited.aiBaseUrl, edited.aiModel, edited.aiHasKey]).toEqual([
      " http://h:1/v1",
      "m",
      false,
    ]);
  });

  it("an edit of another endpoint leaves the local server and the legacy fields alone", () => {
    const start = withEntries({ provider: "local", hasKey: true });
    const edited = updateEndpoint(start, "openai", { enabled: true, model: "gpt" });
    expect(entryOf(edited, "openai")).toMatchObject({ enabled: true, model: "gpt" });
    expect(entryOf(edited, "local")).toEqual(entryOf(start, "local"));
    expect([edited.aiBaseUrl, edited.aiModel, edited.aiHasKey]).toEqual([
      LEGACY.aiBaseUrl,
      "qwen",
      true,
    ]);
  });

  const savedCustom = withEntries({ provider: "custom", enabled: true, baseUrl: "http://h/v1" });
  it.each([
    ["saved, enabled, same address", savedCustom, savedCustom, true],
    [
      "a new address typed",
      savedCustom,
      updateEndpoint(savedCustom, "custom", { baseUrl: "http://h/v2" }),
      false,
    ],
    [
      "a trailing space typed",
      savedCustom,
      updateEndpoint(savedCustom, "custom", { baseUrl: "http://h/v1 " }),
      false,
    ],
    [
      "enabled only in the working copy",
      withEntries(),
      updateEndpoint(withEntries(), "custom", { enabled: true }),
      false,
    ],
    [
      "saved disabled",
      withEntries({ provider: "custom", baseUrl: "http://h/v1" }),
      savedCustom,
      false,
    ],
    [
      "saved with a blank address",
      withEntries({ provider: "custom", enabled: true, baseUrl: "  " }),
      withEntries({ provider: "custom", enabled: true, baseUrl: "  " }),
      false,
    ],
    [
      "only the model typed",
      savedCustom,
      updateEndpoint(savedCustom, "custom", { model: "x" }),
      true,
    ],
  ])("discovery: %s", (_, saved, working, possible) => {
    expect(discoveryPossible(saved, working, "custom")).toBe(possible);
  });

  it.each<[AiPreferences, EndpointProvider, string[]]>([
    [{ preferredLocalModels: ["a"] }, "local", ["a"]],
    [{ preferredLocalModels: ["a"] }, "groq", []],
    [{ preferredLocalModels: ["a"], preferredModels: { local: ["b"] } }, "local", ["b"]],
    [{ preferredModels: { groq: ["g"] } }, "groq", ["g"]],
  ])("preferred models of %j for %s", (prefs, provider, models) => {
    expect(preferredModelsOf(prefs, provider)).toEqual(models);
  });

  it.each([
    [true, "custom", "•••••••• · enter to replace"],
    [false, "ollama", "Optional for local servers"],
    [false, "custom", "Paste your API key"],
  ] as const)("key placeholder with a key %s for %s", (hasKey, provider, text) => {
    expect(keyPlaceholder(hasKey, provider)).toBe(text);
  });
});

describe("model lists", () => {
  const catalog = (...ids: string[]): ProviderCatalog => ({
    connection: "ready",
    models: ids.map((id) => ({ id, label: id })),
  });

  it("offers the preferred models first, then the catalog's, without repeats", () => {
    expect(modelOptions(["b", "x"], catalog("a", "b", "c"))).toEqual(["b", "x", "a", "c"]);
    expect(modelOptions(["x"])).toEqual(["x"]);
  });

  const many = Array.from({ length: 300 }, (_, index) => `model-${index}`);
  it.each([
    ["no filter shows the first ten", many, null, many.slice(0, 10)],
    ["blank text is no filter", ["a", "b"], "   ", ["a", "b"]],
    [
      "case and surrounding spaces ignored",
      ["Llama-3", "qwen", "LLAMA-2"],
      " llama ",
      ["Llama-3", "LLAMA-2"],
    ],
    ["matches anywhere", ["org/qwen-7b", "qwen"], "7B", ["org/qwen-7b"]],
    [
      "capped at ten matches",
      many,
      "model-1",
      many.filter((id) => id.includes("model-1")).slice(0, 10),
    ],
    ["nothing matching", ["a"], "z", []],
  ])("filter: %s", (_, options, filter, shown) => {
    expect(visibleOptions(options, filter)).toEqual(shown);
  });

  it.each([
    [true, 5, undefined, "Loading models…"],
    [false, 5, undefined, "No matching models. You can still enter this model ID manually."],
    [
      false,
      0,
      "Enter any model ID to add it to your quick pickers.",
      "Enter any model ID to add it to your quick pickers.",
    ],
    [false, 0, undefined, "No models available."],
  ])("empty text while loading %s with %d options", (loading, count, message, text) => {
    expect(comboboxEmptyText(loading, count, message)).toBe(text);
  });
});

describe("subscription cards", () => {
  const result = (connection: ProviderCatalog["connection"]): ProviderCatalog => ({
    connection,
    models: [],
  });
  it.each([
    ["claude", undefined, []],
    ["claude", result("ready"), ["openClaude"]],
    ["claude", result("signIn"), ["signIn", "openClaude"]],
    ["claude", result("missing"), ["install"]],
    ["cursor", result("ready"), ["test", "signInAgain"]],
    ["cursor", result("setup"), ["install"]],
    ["cursor", result("unavailable"), ["test", "signIn"]],
    ["codex", result("signIn"), ["signIn"]],
    ["codex", result("ready"), ["signInAgain"]],
  ] as const)("%s with %j offers %j", (provider, catalog, buttons) => {
    expect(subscriptionButtons(provider, catalog)).toEqual(buttons);
  });
});
