// The front end's table of AI endpoint providers: their labels, default addresses, and the rule
// that finds a provider's endpoint settings inside `Settings` (falling back to the legacy
// single-endpoint fields for the local server). Every screen that reads or compares AI settings
// goes through `normalizeAiSettings`, so the provider list always has the same ten entries.
import type { AiEndpointSettings, EndpointProvider, Provider, Settings } from "../../api/records";

export interface EndpointDefault {
  provider: EndpointProvider;
  label: string;
  baseUrl: string;
  group: "local" | "cloud";
}

/** The ten endpoint providers, in the order of the normalised `aiProviders` list. */
export const endpointDefaults: readonly EndpointDefault[] = [
  { provider: "local", label: "LM Studio", baseUrl: "http://127.0.0.1:1234/v1", group: "local" },
  { provider: "unsloth", label: "Unsloth", baseUrl: "http://127.0.0.1:8888/v1", group: "local" },
  { provider: "ollama", label: "Ollama", baseUrl: "http://127.0.0.1:11434/v1", group: "local" },
  { provider: "openai", label: "OpenAI", baseUrl: "https://api.openai.com/v1", group: "cloud" },
  {
    provider: "gemini",
    label: "Google Gemini",
    baseUrl: "https://generativelanguage.googleapis.com/v1beta/openai",
    group: "cloud",
  },
  {
    provider: "openrouter",
    label: "OpenRouter",
    baseUrl: "https://openrouter.ai/api/v1",
    group: "cloud",
  },
  { provider: "deepseek", label: "DeepSeek", baseUrl: "https://api.deepseek.com", group: "cloud" },
  { provider: "groq", label: "Groq", baseUrl: "https://api.groq.com/openai/v1", group: "cloud" },
  { provider: "mistral", label: "Mistral", baseUrl: "https://api.mistral.ai/v1", group: "cloud" },
  { provider: "custom", label: "Custom", baseUrl: "", group: "cloud" },
];

export const providerLabels: Readonly<Record<Provider, string>> = {
  local: "LM Studio",
  unsloth: "Unsloth",
  ollama: "Ollama",
  openai: "OpenAI",
  gemini: "Google Gemini",
  openrouter: "OpenRouter",
  deepseek: "DeepSeek",
  groq: "Groq",
  mistral: "Mistral",
  custom: "Custom",
  codex: "ChatGPT Codex",
  cursor: "Cursor",
  claude: "Claude Code",
};

/** The command-line agents' installation guides, opened by "Installation instructions". */
export const cliDocumentationUrls: Readonly<Record<"codex" | "cursor" | "claude", string>> = {
  codex: "https://developers.openai.com/codex/cli",
  cursor: "https://docs.cursor.com/en/cli/installation",
  claude: "https://docs.anthropic.com/en/docs/claude-code/setup",
};

export function isEndpointProvider(provider: string): provider is EndpointProvider {
  return endpointDefaults.some((entry) => entry.provider === provider);
}

function defaultEntry(provider: EndpointProvider): AiEndpointSettings {
  const base = endpointDefaults.find((entry) => entry.provider === provider)?.baseUrl ?? "";
  return { provider, enabled: provider === "local", baseUrl: base, model: "", hasKey: false };
}

/**
 * The endpoint settings of one provider: its entry in `aiProviders`; for the local server without
 * an entry, the legacy single-endpoint fields; otherwise the provider's default entry.
 */
export function endpointSettingsFor(
  settings: Settings,
  provider: EndpointProvider,
): AiEndpointSettings {
  const stored = settings.aiProviders?.find((entry) => entry.provider === provider);
  if (stored) return stored;
  if (provider === "local") {
    return {
      provider,
      enabled: settings.aiBaseUrl.trim() !== "",
      baseUrl: settings.aiBaseUrl,
      model: settings.aiModel,
      hasKey: settings.aiHasKey,
    };
  }
  return defaultEntry(provider);
}

/** A copy with all ten endpoint entries in table order and a chosen endpoint provider. */
export function normalizeAiSettings(settings: Settings): Settings {
  return {
    ...settings,
    aiProviders: endpointDefaults.map((entry) => endpointSettingsFor(settings, entry.provider)),
    aiProvider: settings.aiProvider ?? "local",
  };
}
