// The small mark of an AI provider beside its name: a logo for the providers that have one here,
// a code icon for a custom endpoint, otherwise a monogram tile (tinted for some providers).
import { Code2 } from "lucide-react";
import type { Provider } from "../../api/records";
import { providerLabels } from "./aiEndpoints";
import "../../styles/ai.css";

const MONOGRAMS: Partial<Record<Provider, string>> = { openrouter: "OR", deepseek: "DS" };
const TINTED = new Set<Provider>(["gemini", "deepseek", "groq", "mistral"]);

function Logo({ provider }: { provider: Provider }) {
  switch (provider) {
    case "local":
      return (
        <>
          <rect x="3" y="5" width="12" height="2.5" rx="1.25" />
          <rect x="6" y="10.75" width="15" height="2.5" rx="1.25" />
          <rect x="3" y="16.5" width="10" height="2.5" rx="1.25" />
        </>
      );
    case "unsloth":
      return (
        <>
          <circle cx="12" cy="12" r="8" fill="none" stroke="currentColor" strokeWidth="2" />
          <circle cx="9" cy="10.5" r="1.4" />
          <circle cx="15" cy="10.5" r="1.4" />
          <path d="M8.5 14.5q3.5 2.5 7 0" fill="none" stroke="currentColor" strokeWidth="1.6" />
        </>
      );
    case "codex":
    case "openai":
      return (
        <path
          d="M12 3l7.8 4.5v9L12 21l-7.8-4.5v-9zM12 7.2l-3.9 2.25v4.5L12 16.2l3.9-2.25v-4.5z"
          fillRule="evenodd"
        />
      );
    case "claude":
      return (
        <path d="M12 2.5l1.6 6.3 6.2-2-4.4 4.9 4.9 4.4-6.3-1.6-2 6.2-1.6-6.3-6.2 2 4.4-4.9-4.9-4.4 6.3 1.6z" />
      );
    default:
      return <path d="M4 6.5L12 2l8 4.5v11L12 22l-8-4.5zM12 12L4 6.5M12 12l8-5.5M12 12v10" />;
  }
}

const LOGOS = new Set<Provider>(["local", "unsloth", "codex", "openai", "claude", "cursor"]);

export function ProviderIcon({ provider, size = 18 }: { provider: Provider; size?: number }) {
  if (provider === "custom") return <Code2 size={size} aria-hidden className="provider-icon" />;
  if (LOGOS.has(provider)) {
    const cursor = provider === "cursor";
    return (
      <svg
        className={`provider-icon provider-logo provider-${provider}`}
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill={cursor ? "none" : "currentColor"}
        stroke={cursor ? "currentColor" : "none"}
        strokeWidth={cursor ? 1.6 : undefined}
        strokeLinejoin="round"
        aria-hidden
      >
        <Logo provider={provider} />
      </svg>
    );
  }
  const text = MONOGRAMS[provider] ?? providerLabels[provider].charAt(0);
  return (
    <span
      className={`provider-icon provider-monogram${TINTED.has(provider) ? ` provider-${provider}` : ""}`}
      style={{ width: size, height: size }}
      aria-hidden
    >
      {text}
    </span>
  );
}
