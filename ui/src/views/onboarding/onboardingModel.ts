// The rules of the first-run dialog that need no page: its step table, the endpoint address
// rule of the AI step, the AI step's initial provider and the settings it saves for an endpoint.
import type { EndpointProvider, ModelChoice, Provider, Settings } from "../../api/records";
import { endpointSettingsFor, isEndpointProvider, normalizeAiSettings } from "../ai/aiEndpoints";

export interface StepInfo {
  title: string;
  detail: string;
  eyebrow: string;
  heading: string;
  introduction: string;
}

export const STEPS: readonly StepInfo[] = [
  {
    title: "Project sources",
    detail: "Bring your work together",
    eyebrow: "01 / A PLACE FOR YOUR PROJECTS",
    heading: "Bring your work together.",
    introduction:
      "Choose a parent folder. Each folder inside it becomes a project — right where it already lives.",
  },
  {
    title: "AI assistant",
    detail: "A little extra help, if you like",
    eyebrow: "02 / A LITTLE EXTRA HELP",
    heading: "Choose your AI companion.",
    introduction:
      "Connect a provider for project conversations and overviews. AI is optional; your library works without it.",
  },
  {
    title: "Project templates",
    detail: "A home for every new idea",
    eyebrow: "03 / START WITH A LITTLE STRUCTURE",
    heading: "Make your next project feel familiar.",
    introduction:
      "Pick your default template, or build one in a few simple steps. Templates create folders and starter files for new projects.",
  },
  {
    title: "Meet the inspector",
    detail: "Turn a project into an overview",
    eyebrow: "04 / GET TO KNOW YOUR PROJECT",
    heading: "Less digging. More understanding.",
    introduction:
      "The project inspector turns a folder of work into a useful overview, with you in control of every step.",
  },
];

export const CREDENTIALS_REFUSED =
  "Use an endpoint URL without credentials, query parameters or a fragment.";
export const PLAIN_HTTP_REFUSED = "Use HTTPS for other servers, or HTTP for localhost / 127.0.0.1.";

const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "[::1]"]);

/**
 * The base URL the AI step saves for a typed address: a scheme added when missing, "/v1" when no
 * path is given, plain HTTP only for the loopback host, and no credentials, query or fragment.
 * Throws with the sentence to show (or the URL parser's own message).
 */
export function normalizeOnboardingEndpoint(text: string): string {
  let address = text.trim().replace(/\/+$/, "");
  if (!/^https?:\/\//i.test(address)) address = `http://${address}`;
  const url = new URL(address);
  if (!url.hostname || url.username || url.password || url.search || url.hash) {
    throw new Error(CREDENTIALS_REFUSED);
  }
  const secure = url.protocol === "https:";
  if (!secure && !(url.protocol === "http:" && LOOPBACK_HOSTS.has(url.hostname))) {
    throw new Error(PLAIN_HTTP_REFUSED);
  }
  if (url.pathname === "" || url.pathname === "/") url.pathname = "/v1";
  return url.href.replace(/\/+$/, "");
}

export interface InitialChoice {
  provider: Provider;
  /** The model field's text; undefined keeps what choosing the provider fills in. */
  model?: string;
}

/**
 * The provider the AI step starts with: the assistant mode's stored choice, else the legacy
 * endpoint when a model was configured, else none.
 */
export function initialChoice(
  assistant: ModelChoice | undefined,
  settings: Settings,
): InitialChoice | null {
  if (assistant) {
    const { provider, model } = assistant;
    if (model !== null) return { provider, model };
    if (isEndpointProvider(provider)) {
      return { provider, model: endpointSettingsFor(settings, provider).model };
    }
    return { provider, model: "" };
  }
  if (settings.aiModel !== "") return { provider: settings.aiProvider ?? "local" };
  return null;
}

/** The settings with one endpoint entry replaced and the legacy fields following the local one. */
export function withEndpoint(
  settings: Settings,
  provider: EndpointProvider,
  change: { enabled?: boolean; baseUrl?: string; model: string },
  chosen?: EndpointProvider,
): Settings {
  const normal = normalizeAiSettings(settings);
  const aiProviders = (normal.aiProviders ?? []).map((entry) =>
    entry.provider === provider ? { ...entry, ...change } : entry,
  );
  const local = aiProviders.find((entry) => entry.provider === "local");
  return {
    ...normal,
    aiProviders,
    aiProvider: chosen ?? normal.aiProvider,
    aiBaseUrl: local?.baseUrl ?? normal.aiBaseUrl,
    aiModel: local?.model ?? normal.aiModel,
  };
}
