// The picker on a page: catalogs fetched once per page for every screen, and a choice saved in
// one picker shown by every picker of the mode.
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { AiPreferences, ModelChoice, Settings } from "../../api/records";
import { fakeShell } from "../../test/fakeShell";

const SETTINGS: Settings = {
  tools: [],
  aiBaseUrl: "http://127.0.0.1:1234/v1",
  aiModel: "qwen",
  aiHasKey: false,
  scanIntervalSeconds: 60,
};

async function loadPage() {
  let prefs: AiPreferences = { preferredLocalModels: [], selections: {} };
  vi.resetModules();
  const { calls } = fakeShell((command, args) => {
    if (command === "set_ai_selection") {
      const { mode, choice } = args as { mode: string; choice: ModelChoice };
      prefs = { ...prefs, selections: { ...prefs.selections, [mode]: choice } };
      return Promise.resolve(prefs);
    }
    if (command === "ai_preferences") return Promise.resolve(prefs);
    if (command === "ai_provider_catalog") {
      return args.provider === "local"
        ? Promise.resolve({ connection: "ready", models: [{ id: "llama", label: "Llama 3" }] })
        : Promise.reject(new Error(`${String(args.provider)} is not set up.`));
    }
    return Promise.reject(new Error(`unexpected ${command}`));
  }).install();
  const { AiModelPicker, useAiModelState } = await import("./AiModelPicker");
  function Screen({ name }: { name: string }) {
    const state = useAiModelState("inspector", SETTINGS);
    return (
      <section aria-label={name}>
        <AiModelPicker state={state} settings={SETTINGS} />
        <p>{state.ready ? `Sends to ${state.destination}` : "Not ready"}</p>
      </section>
    );
  }
  const catalogCalls = () => calls.filter((call) => call.command === "ai_provider_catalog");
  return { calls, catalogCalls, Screen };
}

describe("AiModelPicker", () => {
  it("fetches each catalog once per page and shows a saved choice in every picker", async () => {
    const { calls, catalogCalls, Screen } = await loadPage();
    const first = render(<Screen name="First" />);
    await within(first.container).findByText("Sends to http://127.0.0.1:1234/v1");
    await waitFor(() => expect(catalogCalls()).toHaveLength(12));
    expect(catalogCalls().map((call) => call.args.provider)).not.toContain("claude");

    render(<Screen name="Second" />);
    const second = screen.getByRole("region", { name: "Second" });
    await within(second).findByText("Sends to http://127.0.0.1:1234/v1");
    expect(catalogCalls()).toHaveLength(12);

    const model = within(second).getByRole("combobox", { name: "AI model" });
    await waitFor(() => expect(model).toBeEnabled());
    expect(model).toHaveAttribute("title", "2 Model · LM Studio · qwen · 1 available");
    await userEvent.click(model);
    await userEvent.click(await screen.findByRole("option", { name: /Llama 3/ }));
    await waitFor(() =>
      expect(
        within(screen.getByRole("region", { name: "First" })).getByRole("combobox", {
          name: "AI model",
        }),
      ).toHaveAttribute("title", "2 Model · LM Studio · Llama 3 · 1 available"),
    );
    expect(calls.filter((call) => call.command === "set_ai_selection")).toEqual([
      {
        command: "set_ai_selection",
        args: { mode: "inspector", choice: { provider: "local", model: "llama" } },
      },
    ]);
  });
});
