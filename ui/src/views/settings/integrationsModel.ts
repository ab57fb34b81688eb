// The rules of the "Integrations" section that do not depend on the page: a new connection built
// from a provider's catalog entry, the text value of a configuration field, and the texts the
// section shows.
import type { Integration, IntegrationProviderDescriptor } from "../../api/records";

/** A new, enabled connection of the provider, every field holding its default value. */
export function newIntegration(provider: IntegrationProviderDescriptor, id: string): Integration {
  const config: Record<string, string> = {};
  for (const field of provider.fields) config[field.key] = field.defaultValue;
  return {
    id,
    providerId: provider.id,
    name: provider.name,
    enabled: true,
    configVersion: provider.configVersion,
    config,
  };
}

function configObject(config: unknown): Record<string, unknown> {
  return typeof config === "object" && config !== null && !Array.isArray(config)
    ? (config as Record<string, unknown>)
    : {};
}

/** The field's text in a configuration; empty when the configuration lacks it. */
export function fieldValue(config: unknown, key: string): string {
  const value = configObject(config)[key];
  return typeof value === "string" ? value : "";
}

/** The configuration with one field's text replaced; other keys are kept. */
export function withField(config: unknown, key: string, value: string): Record<string, unknown> {
  return { ...configObject(config), [key]: value };
}

/** The JSON text a form is compared by to tell whether it holds unsaved edits. */
export function integrationText(integration: Integration): string {
  return JSON.stringify(integration);
}

export const INTEGRATION_UNSAVED_MESSAGE = "Integration changes have not been saved.";
