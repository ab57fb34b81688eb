// The AI step's address rule, its first provider and the settings it saves for an endpoint.
import { describe, expect, it } from "vitest";
import type { Settings } from "../../api/records";
import {
  CREDENTIALS_REFUSED,
  PLAIN_HTTP_REFUSED,
  initialChoice,
  normalizeOnboardingEndpoint,
  withEndpoint,
} from "./onboardingModel";

describe("normalizeOnboardingEndpoint", () => {
  it.each([
    ["127.0.0.1:1234", "http://127.0.0.1:1234/v1"],
    ["localhost:11434/", "http://localhost:11434/v1"],
    ["  HTTP://LocalHost:8080//  ", "http://localhost:8080/v1"],
    ["https://openrouter.ai/api/v1/", "https://openrouter.ai/api/v1"],
    ["https://Example.com", "https://example.com/v1"],
    ["[::1]:8080", "http://[::1]:8080/v1"],
    ["http://127.0.0.1:1234/custom/path", "http://127.0.0.1:1234/custom/path"],
  ])("turns %j into %j", (text, expected) => {
    expect(normalizeOnboardingEndpoint(text)).toBe(expected);
  });

  it.each([
    ["http://example.com", PLAIN_HTTP_REFUSED],
    ["10.0.0.5:1234", PLAIN_HTTP_REFUSED],
    ["ftp://localhost", PLAIN_HTTP_REFUSED],
    ["http://u@localhost:1", CREDENTIALS_REFUSED],
    ["https://user:pw@example.com/v1", CREDENTIALS_REFUSED],
    ["https://example.com/v1?key=1", CREDENTIALS_REFUSED],
    ["https://example.com/v1#top", CREDENTIALS_REFUSED],
  ])("refuses %j", (text, sentence) => {
    expect(() => normalizeOnboardingEndpoint(text)).toThrow(sentence);
  });

  it("passes the URL parser's own failure on for text that is no address", () => {
    expect(() => normalizeOnboardingEndpoint("http://[::1")).toThrow(TypeError);
  });
});

describe("initialChoice", () => {
  const settings: Settings = {
    tools: [],
    aiBaseUrl: "http://127.0.0.1:1234/v1",
    aiModel: "",
    aiHasKey: false,
    scanIntervalSeconds: 60,
    aiProviders: [
      {
        provider: "custom",
        enabled: true,
        baseUrl: "https://x.test/v1",
        model: "big",
        hasKey: true,
      },
    ],
  };

  it.each([
    [
      "a stored model",
      { provider: "cursor", model: "gpt-5" },
      settings,
      { provider: "cursor", model: "gpt-5" },
    ],
    [
      "an endpoint's configured model",
      { provider: "custom", model: null },
      settings,
      { provider: "custom", model: "big" },
    ],
    [
      "an agent's default",
      { provider: "codex", model: null },
      settings,
      { provider: "codex", model: "" },
    ],
    [
      "the legacy endpoint when a model is set",
      undefined,
      { ...settings, aiModel: "qwen" },
      { provider: "local" },
    ],
    [
      "the legacy endpoint's provider",
      undefined,
      { ...settings, aiModel: "qwen", aiProvider: "ollama" },
      { provider: "ollama" },
    ],
    ["nothing without a choice or a model", undefined, settings, null],
  ] as const)("starts from %s", (_name, assistant, given, expected) => {
    expect(initialChoice(assistant, given)).toEqual(expected);
  });
});

describe("withEndpoint", () => {
  const legacy: Settings = {
    tools: [],
    aiBaseUrl: "http://127.0.0.1:1234/v1",
    aiModel: "small",
    aiHasKey: false,
    scanIntervalSeconds: 60,
  };

  it("changes only the named entry; the legacy fields follow the local one", () => {
    const local = withEndpoint(
      legacy,
      "local",
      { enabled: true, baseUrl: "http://127.0.0.1:8080/v1", model: "" },
      "local",
    );
    expect(local).toMatchObject({
      aiProvider: "local",
      aiBaseUrl: "http://127.0.0.1:8080/v1",
      aiModel: "",
    });
    const custom = withEndpoint(local, "custom", { model: "big" });
    const entry = (settings: Settings, provider: string) =>
      settings.aiProviders?.find((candidate) => candidate.provider === provider);
    expect(entry(custom, "custom")?.model).toBe("big");
    expect(entry(custom, "local")).toEqual(entry(local, "local"));
    expect(custom).toMatchObject({
      aiProvider: "local",
      aiBaseUrl: "http://127.0.0.1:8080/v1",
      aiModel: "",
    });
    expect(withEndpoint(legacy, "custom", { model: "big" }, "custom").aiProvider).toBe("custom");
  });
});
