// The endpoint table against the back end's default endpoint list, and the legacy fallback of the
// local server.
import { describe, expect, it } from "vitest";
import backEndDefaults from "../../../../src/records/ai_endpoints.cpp?raw";
import backEndHeader from "../../../../src/records/ai_endpoints.h?raw";
import type { Settings } from "../../api/records";
import { endpointDefaults, endpointSettingsFor, normalizeAiSettings } from "./aiEndpoints";

const ENUM_NAMES: Record<string, string> = {
  Local: "local",
  Unsloth: "unsloth",
  Ollama: "ollama",
  OpenAi: "openai",
  Gemini: "gemini",
  OpenRouter: "openrouter",
  DeepSeek: "deepseek",
  Groq: "groq",
  Mistral: "mistral",
  Custom: "custom",
};

function backEndBases(): [string, string][] {
  const local = /DEFAULT_LOCAL_BASE_URL\s*=\s*"([^"]*)"/.exec(backEndHeader)?.[1];
  return Array.from(
    backEndDefaults.matchAll(
      /\{EndpointProvider::(\w+),\s*(?:"([^"]*)"|DEFAULT_LOCAL_BASE_URL)\}/g,
    ),
    (row) => [ENUM_NAMES[row[1] ?? ""] ?? row[1] ?? "", row[2] ?? local ?? "?"],
  );
}

const baseSettings: Settings = {
  tools: [],
  aiBaseUrl: "http://127.0.0.1:1234/v1",
  aiModel: "qwen",
  aiHasKey: true,
  scanIntervalSeconds: 60,
};

describe("endpoint defaults", () => {
  it("match the back end's providers, order and base URLs", () => {
    const table = endpointDefaults.map((entry) => [entry.provider, entry.baseUrl]);
    expect(backEndBases()).toHaveLength(10);
    expect(table).toEqual(backEndBases());
  });
});

describe("normalizeAiSettings", () => {
  it("fills ten entries, taking the local one from the legacy fields when missing", () => {
    const normal = normalizeAiSettings({
      ...baseSettings,
      aiProviders: [
        { provider: "groq", enabled: true, baseUrl: "https://g", model: "m", hasKey: true },
      ],
    });
    expect(normal.aiProviders?.map((entry) => entry.provider)).toEqual(
      endpointDefaults.map((entry) => entry.provider),
    );
    expect(normal.aiProviders?.[0]).toEqual({
      provider: "local",
      enabled: true,
      baseUrl: "http://127.0.0.1:1234/v1",
      model: "qwen",
      hasKey: true,
    });
    expect(endpointSettingsFor(normal, "groq").baseUrl).toBe("https://g");
    expect(endpointSettingsFor(normal, "openai")).toMatchObject({ enabled: false, hasKey: false });
    expect(normal.aiProvider).toBe("local");
  });

  it("treats a blank legacy address as a disabled local server", () => {
    expect(endpointSettingsFor({ ...baseSettings, aiBaseUrl: "  " }, "local").enabled).toBe(false);
  });
});
