// The card of one subscription agent in the "AI connection" section: whether it is installed
// and signed in, the buttons to install, sign in or open its documentation, and Cursor's test.
import { useEffect, useState, type ReactNode } from "react";
import { Check, ExternalLink, Loader2, LogIn, RefreshCw } from "lucide-react";
import { call, errorText } from "../../api/commands";
import { useProviderCatalogs } from "../ai/AiModelPicker";
import { cliDocumentationUrls, providerLabels } from "../ai/aiEndpoints";
import { aiPreferencesStore, providerCatalogCache } from "../ai/aiStores";
import { ProviderIcon } from "../ai/ProviderIcon";
import { subscriptionButtons, subscriptionStatus, type Subscription } from "./aiConnectionModel";

interface CardButtonProps {
  /** The accessible name, when the visible text alone is not enough. */
  label?: string;
  disabled: boolean;
  onClick: () => void;
  children: ReactNode;
}

/** One of the card's action buttons. */
function CardButton({ label, disabled, onClick, children }: CardButtonProps) {
  return (
    <button
      type="button"
      className="button small"
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

export function SubscriptionCard({ provider }: { provider: Subscription }) {
  const catalogs = useProviderCatalogs();
  const entry = catalogs.get(provider);
  const pending = entry?.pending ?? false;
  const result = entry?.result;
  const label = providerLabels[provider];
  const [running, setRunning] = useState(false);
  const [error, setError] = useState("");
  const [testResult, setTestResult] = useState("");

  useEffect(() => providerCatalogCache.ensure(provider, provider), [provider]);
  const refresh = () => providerCatalogCache.refresh(provider, provider);

  const run = async (work: () => Promise<void>) => {
    setRunning(true);
    setError("");
    setTestResult("");
    try {
      await work();
    } catch (failure) {
      setError(errorText(failure));
    } finally {
      setRunning(false);
    }
  };
  const signIn = () =>
    run(async () => {
      try {
        await aiPreferencesStore.openProvider(provider, true);
      } finally {
        void refresh();
      }
    });

  const ready = result?.connection === "ready";
  const models = result?.models ?? [];
  const spinner = <Loader2 size={14} className="spinning" />;
  return (
    <article className="settings-card subscription-card" aria-label={label}>
      <div className="settings-card-head">
        <h3>
          <ProviderIcon provider={provider} /> {label}
        </h3>
        <button
          type="button"
          className="icon-button"
          aria-label={`Refresh ${label} connection`}
          title={`Refresh ${label} connection`}
          disabled={pending || running}
          onClick={() => void refresh()}
        >
          {pending ? spinner : <RefreshCw size={14} />}
        </button>
      </div>
      <p className="subscription-status" role="status">
        {subscriptionStatus(pending, result)}
      </p>
      {result?.detail && <p className="settings-help">{result.detail}</p>}
      {provider === "claude" && (
        <p className="settings-help">
          Claude Code opens in its own terminal. Use /model there to choose a model.
        </p>
      )}
      {provider === "cursor" && (
        <details className="subscription-setup">
          <summary>Connection setup & troubleshooting</summary>
          <ol>
            <li>Sign in here to connect Quillet's separate Cursor profile.</li>
            <li>
              In the Inspector or Assistant, choose <strong>1 Provider → Cursor</strong>, then{" "}
              <strong>2 Model → Auto (recommended)</strong>.
            </li>
            <li>
              Use <strong>Test connection</strong> below. It sends one short prompt using Auto,
              without project content.
            </li>
          </ol>
          <p>
            This subscription connection uses your Cursor account. No base URL or API key is needed
            here. If only one model fails, try Auto and check your Cursor account Usage. A team
            administrator may also need to enable CLI headless mode.
          </p>
        </details>
      )}
      {ready && provider !== "claude" && (
        <>
          <p className="settings-help">{`Choose ${label} and a model in the Inspector or either Assistant.`}</p>
          {models.length > 0 && (
            <details>
              <summary>{`${models.length} available models`}</summary>
              <ul>
                {models.map((model) => (
                  <li key={model.id}>{model.label}</li>
                ))}
              </ul>
            </details>
          )}
        </>
      )}
      <div className="settings-actions">
        {subscriptionButtons(provider, result).map((button) => {
          switch (button) {
            case "test":
              return (
                <CardButton
                  key={button}
                  label="Test Cursor connection"
                  disabled={running || pending || !ready}
                  onClick={() =>
                    void run(async () =>
                      setTestResult(await call("test_ai_provider", { provider })),
                    )
                  }
                >
                  {running ? spinner : <Check size={14} />} Test connection
                </CardButton>
              );
            case "install":
              return (
                <CardButton
                  key={button}
                  disabled={running}
                  onClick={() =>
                    void run(async () => {
                      await call("open_external_url", { url: cliDocumentationUrls[provider] });
                    })
                  }
                >
                  <ExternalLink size={14} /> Installation instructions
                </CardButton>
              );
            case "signIn":
            case "signInAgain":
              return (
                <CardButton
                  key={button}
                  disabled={running || pending}
                  onClick={() => void signIn()}
                >
                  {running ? spinner : <LogIn size={14} />}
                  {button === "signIn" ? " Sign in" : " Sign in again"}
                </CardButton>
              );
            case "openClaude":
              return (
                <CardButton
                  key={button}
                  disabled={running}
                  onClick={() => void run(() => aiPreferencesStore.openProvider(provider, false))}
                >
                  <ExternalLink size={14} /> Open Claude Code
                </CardButton>
              );
          }
        })}
      </div>
      {testResult !== "" && (
        <p className="settings-help" role="status">
          {testResult}
        </p>
      )}
      {error !== "" && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
    </article>
  );
}
