// Onboarding step 2: choosing an AI provider. Endpoints are saved and tested against the server
// (the first listed model becomes the endpoint's model when none was typed); subscription agents
// are signed in and checked. Continue stores the choice for the assistant, global assistant and
// inspector modes; the Word parser keeps its own.
import { useCallback, useEffect, useRef, useState } from "react";
import { Check, Loader2, RefreshCw } from "lucide-react";
import { call, errorText } from "../../api/commands";
import type {
  AiMode,
  EndpointProvider,
  Provider,
  ProviderCatalog,
  Settings,
} from "../../api/records";
import { Select } from "../../components/Select";
import {
  cliDocumentationUrls,
  endpointSettingsFor,
  isEndpointProvider,
  normalizeAiSettings,
  providerLabels,
} from "../ai/aiEndpoints";
import { useAiPreferences } from "../ai/AiModelPicker";
import { aiPreferencesStore, providerCatalogCache } from "../ai/aiStores";
import { ProviderIcon } from "../ai/ProviderIcon";
import { initialChoice, normalizeOnboardingEndpoint } from "./onboardingModel";
import { StepFrame, type StepProps } from "./StepFrame";

const PROVIDERS: readonly Provider[] = ["claude", "codex", "cursor", "local", "custom"];
const SELECTION_MODES: readonly AiMode[] = ["assistant", "globalAssistant", "inspector"];
const SAVED_NOTE = "Connection saved. Model discovery tested automatically.";

const buttonName = (provider: Provider) =>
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

/** The settings with one endpoint entry replaced and the legacy fields following the local one. */
function withEndpoint(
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

export function AiStep({ data, busy, run, onRefresh, onDone }: StepProps) {
  const prefs = useAiPreferences();
  const [provider, setProvider] = useState<Provider | null>(null);
  const [url, setUrl] = useState("");
  const [key, setKey] = useState("");
  const [removeKey, setRemoveKey] = useState(false);
  const [model, setModelText] = useState("");
  const [result, setResult] = useState<ProviderCatalog | null>(null);
  const [checking, setChecking] = useState(false);
  const [note, setNote] = useState("");
  const initialised = useRef(false);
  const request = useRef(0);
  const modelRef = useRef("");

  const setModel = (text: string) => {
    modelRef.current = text;
    setModelText(text);
  };

  const check = useCallback(async (target: Provider): Promise<ProviderCatalog> => {
    const mine = ++request.current;
    setChecking(true);
    let catalog: ProviderCatalog;
    try {
      const fresh = await call("bootstrap");
      catalog = await call("ai_provider_catalog", { provider: target });
      if (mine === request.current) providerCatalogCache.store(target, catalog, fresh.settings);
    } catch (failure) {
      catalog = { connection: "unavailable", models: [], detail: errorText(failure) };
    }
    if (mine === request.current) {
      setResult(catalog);
      const first = catalog.models[0]?.id;
      if (modelRef.current === "" && first !== undefined) setModel(first);
      setChecking(false);
    }
    return catalog;
  }, []);

  /**
   * Makes a provider the choice, dropping what belonged to the previous one, and checks it at
   * once: an agent always, an endpoint when an address is stored for it.
   */
  const choose = useCallback(
    (next: Provider, modelText?: string) => {
      initialised.current = true;
      request.current += 1;
      setProvider(next);
      setResult(null);
      setChecking(false);
      setNote("");
      setKey("");
      setRemoveKey(false);
      let stored = true;
      if (isEndpointProvider(next)) {
        const endpoint = endpointSettingsFor(data.settings, next);
        setUrl(endpoint.baseUrl);
        setModel(modelText ?? endpoint.model);
        stored = endpoint.baseUrl.trim() !== "";
      } else {
        setModel(modelText ?? "");
      }
      if (stored) void check(next);
    },
    [data.settings, check],
  );

  // The stored assistant choice (or the legacy endpoint) is the first choice, once the shared
  // preferences have arrived, unless the user chose already.
  useEffect(() => {
    if (!prefs.loaded || initialised.current) return;
    const first = initialChoice(prefs.value.selections?.assistant, data.settings);
    // Taking over the shared store's value is what this effect is for.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (first) choose(first.provider, first.model);
  }, [prefs, data.settings, choose]);

  const saveAndTest = async (target: EndpointProvider): Promise<string> => {
    if (url.trim() === "") throw new Error("Enter an endpoint URL, or choose Set up later.");
    const baseUrl = normalizeOnboardingEndpoint(url);
    const savedModel = modelRef.current.trim();
    const first = await call("bootstrap");
    await call("save_settings", {
      settings: withEndpoint(
        first.settings,
        target,
        { enabled: true, baseUrl, model: savedModel },
        target,
      ),
    });
    if (key.trim() !== "" || removeKey) {
      await call("save_ai_key", { provider: target, key: removeKey ? "" : key.trim() });
      setKey("");
      setRemoveKey(false);
    }
    setUrl(baseUrl);
    await onRefresh();
    const catalog = await check(target);
    const discovered = savedModel || catalog.models[0]?.id || "";
    if (discovered !== "" && discovered !== savedModel) {
      const fresh = await call("bootstrap");
      await call("save_settings", {
        settings: withEndpoint(fresh.settings, target, { model: discovered }),
      });
      setModel(discovered);
      await onRefresh();
    }
    setNote(SAVED_NOTE);
    return discovered;
  };

  const submit = async () => {
    const ok = await run(async () => {
      if (provider === null) return;
      const chosen = isEndpointProvider(provider) ? await saveAndTest(provider) : modelRef.current;
      if (provider === "claude") return;
      const choice = { provider, model: chosen.trim() === "" ? null : chosen.trim() };
      for (const mode of SELECTION_MODES) await call("set_ai_selection", { mode, choice });
      await aiPreferencesStore.reload();
    });
    if (ok) onDone();
  };

  const endpoint = provider !== null && isEndpointProvider(provider) ? provider : null;
  const storedKey = endpoint !== null && endpointSettingsFor(data.settings, endpoint).hasKey;
  const subscription = provider !== null && endpoint === null;
  const modelOptions = result?.models.length
    ? [
        { value: "", label: "Provider default" },
        ...(model !== "" && !result.models.some((entry) => entry.id === model)
          ? [{ value: model, label: model }]
          : []),
        ...result.models.map((entry) => ({ value: entry.id, label: entry.label })),
      ]
    : null;

  return (
    <StepFrame index={1} busy={busy} onSubmit={() => void submit()}>
      <div className="onboarding-providers" role="group" aria-label="Choose AI provider">
        {PROVIDERS.map((candidate) => (
          <button
            key={candidate}
            type="button"
            className="onboarding-provider"
            aria-pressed={provider === candidate}
            onClick={() => choose(candidate)}
          >
            <ProviderIcon provider={candidate} size={22} />
            <span>
              <strong>{buttonName(candidate)}</strong>
              <span>{providerNote(candidate)}</span>
            </span>
            {provider === candidate && <Check size={15} className="onboarding-check" aria-hidden />}
          </button>
        ))}
      </div>

      {provider !== null && (
        <section className="onboarding-connection" aria-label={providerLabels[provider]}>
          <header>
            <ProviderIcon provider={provider} size={20} />
            <strong>{providerLabels[provider]}</strong>
          </header>
          {endpoint !== null && (
            <>
              <label className="onboarding-field">
                <span>Endpoint URL or IP:port</span>
                <input
                  value={url}
                  spellCheck={false}
                  placeholder={
                    endpoint === "local" ? "127.0.0.1:1234" : "https://api.example.com/v1"
                  }
                  onChange={(event) => {
                    request.current += 1;
                    setChecking(false);
                    setResult(null);
                    setNote("");
                    setUrl(event.target.value);
                  }}
                />
              </label>
              <p className="onboarding-help">
                We add /v1 when no path is given. HTTP works for localhost; other servers require
                HTTPS.
              </p>
              <label className="onboarding-field">
                <span>
                  API key <em>Optional</em>
                </span>
                <input
                  type="password"
                  autoComplete="off"
                  value={key}
                  disabled={removeKey}
                  placeholder={
                    storedKey
                      ? "A key is stored — leave blank to keep it"
                      : "Leave blank for a server without authentication"
                  }
                  onChange={(event) => setKey(event.target.value)}
                />
              </label>
              {storedKey && (
                <label className="onboarding-tick">
                  <input
                    type="checkbox"
                    checked={removeKey}
                    onChange={(event) => setRemoveKey(event.target.checked)}
                  />
                  Remove the stored key and connect without one
                </label>
              )}
              <button
                type="button"
                className="button"
                disabled={checking}
                onClick={() => void run(async () => void (await saveAndTest(endpoint)))}
              >
                <RefreshCw size={14} className={checking ? "spin" : undefined} aria-hidden /> Save
                &amp; test connection
              </button>
              <p className="onboarding-help">Keys are stored in the system keyring.</p>
            </>
          )}
          {subscription && (
            <>
              <p className="onboarding-help">
                {provider === "claude"
                  ? "Claude Code runs in its own terminal and uses its CLI sign-in. Choose models there with /model. Codex, Cursor, LM Studio and Custom also work inside the app."
                  : "Sign in with your provider account. The app opens the supported authentication flow; return here and check the connection after signing in."}
              </p>
              <div className="onboarding-inline">
                <button
                  type="button"
                  className="button"
                  onClick={() =>
                    void run(async () => {
                      await aiPreferencesStore.openProvider(provider, true);
                      await check(provider);
                    })
                  }
                >
                  Sign in to {buttonName(provider)}
                </button>
                <button
                  type="button"
                  className="button"
                  disabled={checking}
                  onClick={() => void run(async () => void (await check(provider)))}
                >
                  Check connection
                </button>
                {(result?.connection === "missing" || result?.connection === "setup") &&
                  provider in cliDocumentationUrls && (
                    <button
                      type="button"
                      className="button"
                      onClick={() =>
                        void run(async () => {
                          const url =
                            cliDocumentationUrls[provider as keyof typeof cliDocumentationUrls];
                          await call("open_external_url", { url });
                        })
                      }
                    >
                      Installation instructions
                    </button>
                  )}
              </div>
            </>
          )}
          {checking ? (
            <p className="onboarding-status" role="status">
              <Loader2 size={14} className="spin" aria-hidden /> Checking connection and fetching
              models…
            </p>
          ) : (
            result && (
              <div className={`onboarding-status status-${result.connection}`} role="status">
                <strong>{statusText(result)}</strong>
                {result.detail && <span>{result.detail}</span>}
              </div>
            )
          )}
          {provider !== "claude" && (
            <div className="onboarding-field">
              <span id="onboarding-model-label">Model</span>
              {modelOptions ? (
                <Select
                  ariaLabelledBy="onboarding-model-label"
                  value={model}
                  onChange={setModel}
                  options={modelOptions}
                />
              ) : (
                <input
                  aria-labelledby="onboarding-model-label"
                  value={model}
                  maxLength={200}
                  spellCheck={false}
                  placeholder={
                    endpoint !== null
                      ? "Model ID, or save & test to discover models"
                      : "Provider default"
                  }
                  onChange={(event) => setModel(event.target.value)}
                />
              )}
            </div>
          )}
          {note && (
            <p className="onboarding-success" role="status">
              {note}
            </p>
          )}
        </section>
      )}
      <button type="button" className="text-button" onClick={onDone}>
        Skip AI / set up later
      </button>
    </StepFrame>
  );
}
