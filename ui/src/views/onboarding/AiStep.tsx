// Onboarding step 2: choosing an AI provider. Endpoints are saved and tested against the server
// (the first listed model becomes the endpoint's model when none was typed); subscription agents
// are signed in and checked. Continue stores the choice for the assistant, global assistant and
// inspector modes; the Word parser keeps its own.
import { useCallback, useEffect, useRef, useState } from "react";
import { call, errorText } from "../../api/commands";
import type { AiMode, EndpointProvider, Provider, ProviderCatalog } from "../../api/records";
import { endpointSettingsFor, isEndpointProvider, providerLabels } from "../ai/aiEndpoints";
import { useAiPreferences } from "../ai/AiModelPicker";
import { aiPreferencesStore, providerCatalogCache } from "../ai/aiStores";
import { ProviderIcon } from "../ai/ProviderIcon";
import { initialChoice, normalizeOnboardingEndpoint, withEndpoint } from "./onboardingModel";
import {
  ConnectionStatus,
  EndpointFields,
  ModelField,
  ProviderChoices,
  SubscriptionActions,
} from "./AiStepParts";
import { StepFrame, type StepProps } from "./StepFrame";

const SELECTION_MODES: readonly AiMode[] = ["assistant", "globalAssistant", "inspector"];
const SAVED_NOTE = "Connection saved. Model discovery tested automatically.";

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
  const storedKey =
    endpoint !== null && (endpointSettingsFor(data.settings, endpoint).hasKey ?? false);
  const subscription = provider !== null && endpoint === null;

  return (
    <StepFrame index={1} busy={busy} onSubmit={() => void submit()}>
      <ProviderChoices provider={provider} onChoose={(next) => choose(next)} />
      {provider !== null && (
        <section className="onboarding-connection" aria-label={providerLabels[provider]}>
          <header>
            <ProviderIcon provider={provider} size={20} />
            <strong>{providerLabels[provider]}</strong>
          </header>
          {endpoint !== null && (
            <EndpointFields
              endpoint={endpoint}
              url={url}
              onUrlChange={(text) => {
                request.current += 1;
                setChecking(false);
                setResult(null);
                setNote("");
                setUrl(text);
              }}
              apiKey={key}
              onApiKeyChange={setKey}
              storedKey={storedKey}
              removeKey={removeKey}
              onRemoveKeyChange={setRemoveKey}
              checking={checking}
              onSaveAndTest={() => void run(async () => void (await saveAndTest(endpoint)))}
            />
          )}
          {subscription && (
            <SubscriptionActions
              provider={provider}
              result={result}
              checking={checking}
              onSignIn={() =>
                void run(async () => {
                  await aiPreferencesStore.openProvider(provider, true);
                  await check(provider);
                })
              }
              onCheck={() => void run(async () => void (await check(provider)))}
              onOpenInstructions={(address) =>
                void run(async () => {
                  await call("open_external_url", { url: address });
                })
              }
            />
          )}
          <ConnectionStatus checking={checking} result={result} />
          {provider !== "claude" && (
            <ModelField
              model={model}
              onChange={setModel}
              result={result}
              endpoint={endpoint !== null}
            />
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
