// The first-run dialog against a scripted back end: every save starts from fresh settings, the
// endpoint save stores the first discovered model, Continue stores three selections, a failed
// connection check is a status rather than an error, the template step needs a template, and a
// failed finish keeps the dialog open.
import { cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { LibrarySnapshot, Settings, Template } from "../../api/records";
import { EMPTY_SNAPSHOT } from "../../state/shellVocabulary";
import { fakeShell, type ShellCall } from "../../test/fakeShell";

const MODELS = [
  { id: "qwen-7b", label: "Qwen 7B" },
  { id: "llama-8b", label: "Llama 8B" },
];

/**
 * A back end holding settings; `failFinish` refuses the save that completes onboarding and
 * `catalogFails` every catalog request.
 */
async function openOnboarding({ failFinish = false, catalogFails = false } = {}) {
  let settings: Settings = { ...EMPTY_SNAPSHOT.settings, onboardingCompleted: false };
  const snapshot = (): LibrarySnapshot => ({ ...EMPTY_SNAPSHOT, settings });
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    bootstrap: () => snapshot(),
    save_settings: (args) => {
      const next = args.settings as Settings;
      if (failFinish && next.onboardingCompleted) throw new Error("Database lock failed.");
      settings = next;
      return settings;
    },
    ai_preferences: () => ({ preferredLocalModels: [], selections: {} }),
    ai_provider_catalog: () => {
      if (catalogFails) throw new Error("Connection refused.");
      return { connection: "ready", models: MODELS };
    },
    set_ai_selection: () => ({ selections: {} }),
    save_ai_key: () => null,
    save_template: (args) => args.template,
  };
  vi.resetModules();
  const shell = fakeShell((command, args) => {
    try {
      return answers[command]?.(args) ?? null;
    } catch (failure) {
      throw failure instanceof Error ? failure.message : String(failure);
    }
  }).install();
  const { default: Onboarding } = await import("./Onboarding");
  const onClose = vi.fn();
  render(<Onboarding data={snapshot()} onRefresh={() => Promise.resolve()} onClose={onClose} />);
  return { calls: shell.calls, onClose, settings: () => settings };
}

const dialog = () => screen.getByRole("dialog", { name: "Set up your workspace" });
const named = (calls: ShellCall[], command: string) =>
  calls.filter((call) => call.command === command);

describe("Onboarding", () => {
  it("never lets the step list jump beyond the furthest step reached", async () => {
    await openOnboarding();
    const steps = within(screen.getByRole("navigation", { name: "Onboarding steps" }));
    expect(steps.getByRole("button", { name: /AI assistant/ })).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText("GETTING STARTED 02 / 04");
    expect(steps.getByRole("button", { name: /Project sources/ })).toBeEnabled();
    expect(steps.getByRole("button", { name: /Project templates/ })).toBeDisabled();
    expect(screen.getByRole("heading", { name: "Choose your AI companion." })).toHaveFocus();
  });

  it("saves LM Studio, stores the first discovered model and selects it for three modes", async () => {
    const { calls, settings } = await openOnboarding();
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await userEvent.click(await screen.findByRole("button", { name: /LM Studio/ }));
    const url = screen.getByLabelText("Endpoint URL or IP:port");
    await userEvent.clear(url);
    await userEvent.type(url, "127.0.0.1:4321/");
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText("GETTING STARTED 03 / 04");

    expect(settings().aiProviders?.[0]).toMatchObject({
      provider: "local",
      enabled: true,
      baseUrl: "http://127.0.0.1:4321/v1",
      model: "qwen-7b",
    });
    expect(settings()).toMatchObject({ aiProvider: "local", aiModel: "qwen-7b" });
    expect(named(calls, "set_ai_selection").map((call) => call.args)).toEqual(
      ["assistant", "globalAssistant", "inspector"].map((mode) => ({
        mode,
        choice: { provider: "local", model: "qwen-7b" },
      })),
    );
    // Every save read the settings afresh just before it.
    calls.forEach((call, index) => {
      if (call.command === "save_settings") expect(calls[index - 1]?.command).toBe("bootstrap");
    });
  });

  it("refuses an endpoint without an address and saves no selection for Claude Code", async () => {
    const { calls } = await openOnboarding();
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await userEvent.click(await screen.findByRole("button", { name: /Custom/ }));
    await userEvent.clear(screen.getByLabelText("Endpoint URL or IP:port"));
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(await within(dialog()).findByRole("alert")).toHaveTextContent(
      "Enter an endpoint URL, or choose Set up later.",
    );
    await userEvent.click(screen.getByRole("button", { name: /Claude Code/ }));
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText("GETTING STARTED 03 / 04");
    expect(named(calls, "set_ai_selection")).toEqual([]);
    expect(named(calls, "save_settings")).toEqual([]);
  });

  it("shows a failed connection check as a status and still saves the selection", async () => {
    const { calls } = await openOnboarding({ catalogFails: true });
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await userEvent.click(await screen.findByRole("button", { name: /LM Studio/ }));
    await userEvent.type(screen.getByLabelText("Endpoint URL or IP:port"), "127.0.0.1:4321");
    await userEvent.click(screen.getByRole("button", { name: "Save & test connection" }));
    const status = await screen.findByText("Could not connect — you can retry or set up later");
    // The failure's text, as the error catalog words it, is the status's detail.
    expect(status.parentElement).toHaveTextContent(
      "The app could not connect to the AI provider, or its server is temporarily unavailable.",
    );
    expect(within(dialog()).queryByRole("alert")).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText("GETTING STARTED 03 / 04");
    expect(named(calls, "set_ai_selection").map((call) => call.args)).toEqual(
      ["assistant", "globalAssistant", "inspector"].map((mode) => ({
        mode,
        choice: { provider: "local", model: null },
      })),
    );
  });

  it("needs a template to continue, and makes a saved draft the default", async () => {
    const { calls, settings } = await openOnboarding();
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await userEvent.click(await screen.findByRole("button", { name: "Skip AI / set up later" }));
    await screen.findByText("GETTING STARTED 03 / 04");
    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    expect(await within(dialog()).findByRole("alert")).toHaveTextContent(
      "Choose a template or create one, or skip setup.",
    );
    expect(named(calls, "save_settings")).toEqual([]);

    await userEvent.click(screen.getByRole("button", { name: /Create a template/ }));
    const name = screen.getByLabelText("Template name");
    await userEvent.clear(name);
    await userEvent.type(name, "  Client kit ");
    await userEvent.click(screen.getByRole("button", { name: "Save template" }));
    await screen.findByText(
      "“Client kit” saved. Add another template, or continue to use this one by default.",
    );
    const [saved] = named(calls, "save_template").map((call) => call.args.template as Template);
    expect(saved?.name).toBe("Client kit");

    await userEvent.click(screen.getByRole("button", { name: "Continue" }));
    await screen.findByText("GETTING STARTED 04 / 04");
    expect(settings().defaultTemplateId).toBe(saved?.id);
  });

  it("finishes with onboardingCompleted from fresh settings, and stays open when that fails", async () => {
    const failing = await openOnboarding({ failFinish: true });
    await userEvent.click(screen.getByRole("button", { name: "Skip setup" }));
    expect(await within(dialog()).findByRole("alert")).toHaveTextContent("Database lock failed.");
    expect(failing.onClose).not.toHaveBeenCalled();
    cleanup();

    const { calls, onClose, settings } = await openOnboarding();
    await userEvent.keyboard("{Escape}");
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(settings().onboardingCompleted).toBe(true);
    expect(calls.map((call) => call.command).slice(-2)).toEqual(["bootstrap", "save_settings"]);
  });
});
