// The parts of the onboarding AI step: the provider buttons, an endpoint's address and key
// fields, a subscription agent's sign-in buttons, the connection status and the model field. The
// step holds their state; each part shows it and reports the user's input.
import { Check, Loader2, RefreshCw } from "lucide-react";
import type { EndpointProvider, Provider, ProviderCatalog } from "../../api/records";
import { Select } from "../../components/Select";
import { cliDocumentationUrls, providerLabels } from "../ai/aiEndpoints";
import { ProviderIcon } from "../ai/ProviderIcon";

const PROVIDERS: readonly Provider[] = ["claude", "codex", "cursor", "local", "custom"];

export const buttonName = (provider: Provider) =>
  provider === "codex" ? "Codex" : providerLabels[provider];

function providerNote(provider: Provider): string {
  if (provider === "local") return "On your computer";
  if (provider === "custom") return "Your endpoint";
  return "Provider sign-in";
}

function statusText(catalog: ProviderCatalog): string {
  switch (catalog.connection) {
    case "ready":
      return `Connected · ${catalog.models.length.toLocaleString()} models available`;
    case "signIn":
      return "Sign-in required";
    case "missing":
    case "setup":
      return "Install the provider CLI to continue";
    default:
      return "Could not connect — you can retry or set up later";
  }
}

export function ProviderChoices(props: {
  provider: Provider | null;
  onChoose: (provider: Provider) => void;
}) {
  return (
    <div className="onboarding-providers" role="group" aria-label="Choose AI provider">
      {PROVIDERS.map((candidate) => (
        <button
          key={candidate}
          type="button"
          className="onboarding-provider"
          aria-pressed={props.provider === candidate}
          onClick={() => props.onChoose(candidate)}
        >
          <ProviderIcon provider={candidate} size={22} />
          <span>
            <strong>{buttonName(candidate)}</strong>
            <span>{providerNote(candidate)}</span>
          </span>
          {props.provider === candidate && (
            <Check size={15} className="onboarding-check" aria-hidden />
          )}
        </button>
      ))}
    </div>
  );
}

export interface EndpointFieldsProps {
  endpoint: EndpointProvider;
  url: string;
  onUrlChange: (url: string) => void;
  apiKey: string;
  onApiKeyChange: (key: string) => void;
  /** True when the keyring holds a key for the endpoint. */
  storedKey: boolean;
  removeKey: boolean;
  onRemoveKeyChange: (remove: boolean) => void;
  checking: boolean;
  onSaveAndTest: () => void;
}

export function EndpointFields(props: EndpointFieldsProps) {
  const { storedKey } = props;
  return (
    <>
      <label className="onboarding-field">
        <span>Endpoint URL or IP:port</span>
        <input
          value={props.url}
          spellCheck={false}
          placeholder={props.endpoint === "local" ? "127.0.0.1:1234" : "https://api.example.com/v1"}
          onChange={(event) => props.onUrlChange(event.target.value)}
        />
      </label>
      <p className="onboarding-help">
        We add /v1 when no path is given. HTTP works for localhost; other servers require HTTPS.
      </p>
      <label className="onboarding-field">
        <span>
          API key <em>Optional</em>
        </span>
        <input
          type="password"
          autoComplete="off"
          value={props.apiKey}
          disabled={props.removeKey}
          placeholder={
            storedKey
              ? "A key is stored — leave blank to keep it"
              : "Leave blank for a server without authentication"
          }
          onChange={(event) => props.onApiKeyChange(event.target.value)}
        />
      </label>
      {storedKey && (
        <label className="onboarding-tick">
          <input
            type="checkbox"
            checked={props.removeKey}
            onChange={(event) => props.onRemoveKeyChange(event.target.checked)}
          />
          Remove the stored key and connect without one
        </label>
      )}
      <button
        type="button"
        className="button"
        disabled={props.checking}
        onClick={props.onSaveAndTest}
      >
        <RefreshCw size={14} className={props.checking ? "spin" : undefined} aria-hidden /> Save
        &amp; test connection
      </button>
      <p className="onboarding-help">Keys are stored in the system keyring.</p>
    </>
  );
}

export interface SubscriptionActionsProps {
  provider: Provider;
  result: ProviderCatalog | null;
  checking: boolean;
  onSignIn: () => void;
  onCheck: () => void;
  onOpenInstructions: (url: string) => void;
}

export function SubscriptionActions(props: SubscriptionActionsProps) {
  const { provider, result } = props;
  return (
    <>
      <p className="onboarding-help">
        {provider === "claude"
          ? "Claude Code runs in its own terminal and uses its CLI sign-in. Choose models there with /model. Codex, Cursor, LM Studio and Custom also work inside the app."
          : "Sign in with your provider account. The app opens the supported authentication flow; return here and check the connection after signing in."}
      </p>
      <div className="onboarding-inline">
        <button type="button" className="button" onClick={props.onSignIn}>
          Sign in to {buttonName(provider)}
        </button>
        <button type="button" className="button" disabled={props.checking} onClick={props.onCheck}>
          Check connection
        </button>
        {(result?.connection === "missing" || result?.connection === "setup") &&
          provider in cliDocumentationUrls && (
            <button
              type="button"
              className="button"
              onClick={() =>
                props.onOpenInstructions(
                  cliDocumentationUrls[provider as keyof typeof cliDocumentationUrls],
                )
              }
            >
              Installation instructions
            </button>
          )}
      </div>
    </>
  );
}

export function ConnectionStatus(props: { checking: boolean; result: ProviderCatalog | null }) {
  const { result } = props;
  if (props.checking) {
    return (
      <p className="onboarding-status" role="status">
        <Loader2 size={14} className="spin" aria-hidden /> Checking connection and fetching models…
      </p>
    );
  }
  if (!result) return null;
  return (
    <div className={`onboarding-status status-${result.connection}`} role="status">
      <strong>{statusText(result)}</strong>
      {result.detail && <span>{result.detail}</span>}
    </div>
  );
}

export interface ModelFieldProps {
  model: string;
  onChange: (model: string) => void;
  /** The models the last check listed; a text field takes their place when there are none. */
  result: ProviderCatalog | null;
  endpoint: boolean;
}

export function ModelField({ model, onChange, result, endpoint }: ModelFieldProps) {
  const options = result?.models.length
    ? [
        { value: "", label: "Provider default" },
        ...(model !== "" && !result.models.some((entry) => entry.id === model)
          ? [{ value: model, label: model }]
          : []),
        ...result.models.map((entry) => ({ value: entry.id, label: entry.label })),
      ]
    : null;
  return (
    <div className="onboarding-field">
      <span id="onboarding-model-label">Model</span>
      {options ? (
        <Select
          ariaLabelledBy="onboarding-model-label"
          value={model}
          onChange={onChange}
          options={options}
        />
      ) : (
        <input
          aria-labelledby="onboarding-model-label"
          value={model}
          maxLength={200}
          spellCheck={false}
          placeholder={
            endpoint ? "Model ID, or save & test to discover models" : "Provider default"
          }
          onChange={(event) => onChange(event.target.value)}
        />
      )}
    </div>
  );
}
