// The "AI connection" section: a card per subscription agent (installation, sign-in, a test for
// Cursor) and an editor for the endpoint providers over the settings working copy (address,
// model, key and preferred models). Catalogs and preferences come from the page-wide AI stores,
// so what is fetched here shows in the pickers and onboarding too.
import { useState } from "react";
import { ShieldCheck } from "lucide-react";
import type { EndpointProvider } from "../../api/records";
import { endpointDefaults, endpointSettingsFor } from "../ai/aiEndpoints";
import { ProviderIcon } from "../ai/ProviderIcon";
import { SUBSCRIPTIONS, enabledEndpoints, initialEndpoint } from "./aiConnectionModel";
import { TitleBlock } from "./SectionParts";
import { EndpointEditor, type AiConnectionProps } from "./EndpointEditor";
import { SubscriptionCard } from "./SubscriptionCard";

export function AiConnectionSection(props: AiConnectionProps) {
  const { working } = props;
  const [selected, setSelected] = useState<EndpointProvider>(() => initialEndpoint(working));
  // Typed keys and preferred-model texts per provider: they outlive a switch of preset tabs.
  const [typedKeys, setTypedKeys] = useState<TypedTexts>({});
  const [typedModels, setTypedModels] = useState<TypedTexts>({});
  return (
    <section className="settings-section" aria-label="AI connection">
      <TitleBlock id="ai" />
      <section className="ai-region" aria-label="Subscription providers">
        <h2>Subscription providers</h2>
        <p className="settings-help">
          Use your provider account to sign in. Codex and Cursor use separate Quillet sign-ins.
        </p>
        <div className="subscription-grid">
          {SUBSCRIPTIONS.map((provider) => (
            <SubscriptionCard key={provider} provider={provider} />
          ))}
        </div>
      </section>
      <section className="ai-region" aria-label="Custom providers">
        <div className="settings-card-head">
          <div>
            <h2>Custom providers</h2>
            <p className="settings-help">
              Local servers & cloud APIs. Choose a preset, then make it yours.
            </p>
          </div>
          <span className="settings-badge">{`${enabledEndpoints(working)}/${endpointDefaults.length} enabled`}</span>
        </div>
        <div className="preset-tabs" role="group" aria-label="Provider presets">
          {endpointDefaults.map(({ provider, label }) => {
            const enabled = endpointSettingsFor(working, provider).enabled;
            return (
              <button
                key={provider}
                type="button"
                className={`preset-tab${provider === selected ? " active" : ""}`}
                aria-pressed={provider === selected}
                onClick={() => setSelected(provider)}
              >
                <ProviderIcon provider={provider} size={16} />
                <span>{label}</span>
                <span
                  className={`preset-dot${enabled ? " on" : ""}`}
                  title={enabled ? "Enabled" : "Disabled"}
                />
              </button>
            );
          })}
        </div>
        <EndpointEditor
          key={selected}
          provider={selected}
          {...props}
          typedKey={typedKeys[selected] ?? ""}
          setTypedKey={(provider, text) =>
            setTypedKeys((current) => ({ ...current, [provider]: text }))
          }
          typedPreferred={typedModels[selected] ?? ""}
          setTypedPreferred={(text) =>
            setTypedModels((current) => ({ ...current, [selected]: text }))
          }
        />
      </section>
      <p className="settings-help ai-privacy-note">
        <ShieldCheck size={16} />
        Chat requests send your message and recent conversation history to the selected provider.
        The global assistant also sends a project catalog. Project files are shared when you select
        project context or run the project inspector. Inspector drafts can be saved after enabling
        full access for the project and confirming the specific write.
      </p>
    </section>
  );
}

type TypedTexts = Partial<Record<EndpointProvider, string>>;
