// Shared set-up of the Assistant journeys: the loopback fake endpoint as the AI provider of both
// assistant modes, a project view on the test host, and helpers to script the fake's replies.
import { startFakeEndpoint } from "../harness.mjs";
import { startProjectView } from "./projectView.mjs";

/**
 * A project view whose two assistant modes send to the fake endpoint's model. The page is
 * reloaded after the settings change so its snapshot carries them. `close()` ends everything.
 */
export async function startAssistantView(projects, options) {
  const fake = await startFakeEndpoint();
  const view = await startProjectView(projects, options);
  const { settings } = await view.value("bootstrap");
  const endpoint = { enabled: true, baseUrl: `${fake.origin}/v1`, model: "fake-model" };
  await view.value("save_settings", {
    settings: {
      ...settings,
      aiBaseUrl: endpoint.baseUrl,
      aiModel: endpoint.model,
      aiProviders: settings.aiProviders?.map((entry) =>
        entry.provider === "local" ? { ...entry, ...endpoint } : entry,
      ),
      aiProvider: "local",
    },
  });
  for (const mode of ["assistant", "globalAssistant"]) {
    await view.value("set_ai_selection", {
      mode,
      choice: { provider: "local", model: "fake-model" },
    });
  }
  await view.page.reload();
  await view.page.getByRole("complementary", { name: "Project library" }).waitFor();
  return {
    ...view,
    fake,
    /** How many times the page has called a command so far. */
    count: (name) => view.commands.filter((command) => command.name === name).length,
    async close() {
      await view.close();
      await fake.stop();
    },
  };
}
