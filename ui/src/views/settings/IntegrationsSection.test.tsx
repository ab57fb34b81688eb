// The Integrations section in the page: a connection whose provider is gone, and a new
// connection from the catalog saved with its defaults, or kept in the editor when the save fails.
import { render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { Integration, IntegrationProviderDescriptor } from "../../api/records";
import { fakeShell } from "../../test/fakeShell";

const DEFAULT_PATH = "/home/you/.config/Cursor/User/settings.json";

const PROVIDER: IntegrationProviderDescriptor = {
  id: "cursor-dashboard",
  name: "Cursor dashboard",
  description: "Bring your project groups.",
  configVersion: 1,
  capabilities: ["workspace"],
  permissions: ["Read the settings file"],
  fields: [
    {
      key: "settingsPath",
      label: "Settings file",
      kind: "file",
      defaultValue: DEFAULT_PATH,
      help: "Only the dashboard is read.",
      extensions: ["json"],
    },
  ],
};

const ORPHAN: Integration = {
  id: "0b8e0c5e-3f1d-4a44-9a0e-1f2d3c4b5a69",
  providerId: "retired-provider",
  name: "Old notes",
  enabled: true,
  configVersion: 1,
  config: {},
};

async function renderSection(saveFailure?: string) {
  vi.resetModules();
  const { calls } = fakeShell((command) => {
    if (command === "integration_catalog") return Promise.resolve([PROVIDER]);
    if (command === "list_integrations") return Promise.resolve([ORPHAN]);
    if (command === "save_integration" && saveFailure) return Promise.reject(saveFailure);
    return null;
  }).install();
  const { IntegrationsSection } = await import("./IntegrationsSection");
  const changed = vi.fn(() => Promise.resolve());
  render(
    <IntegrationsSection
      onIntegrationsChanged={changed}
      onOpenIntegration={() => Promise.resolve()}
    />,
  );
  await screen.findByRole("listitem", { name: "Old notes" });
  return { calls, changed };
}

describe("IntegrationsSection", () => {
  it("offers only removal for a connection whose provider is gone", async () => {
    await renderSection();
    const row = screen.getByRole("listitem", { name: "Old notes" });
    expect(within(row).getByText("Provider unavailable")).toBeInTheDocument();
    expect(within(row).getByText("Unavailable")).toHaveClass("warning");
    expect(
      within(row)
        .getAllByRole("button")
        .map((button) => button.getAttribute("aria-label")),
    ).toEqual(["Remove Old notes"]);
  });

  it("adds a connection with the provider's defaults", async () => {
    const { calls, changed } = await renderSection();
    await userEvent.click(screen.getByRole("button", { name: "Add integration" }));
    expect(screen.getByLabelText("Settings file")).toHaveValue(DEFAULT_PATH);
    await userEvent.click(screen.getByRole("button", { name: "Save integration" }));
    await screen.findByText("Integration saved. Its workspace is available in the sidebar.");
    const saved = calls.find((entry) => entry.command === "save_integration")?.args.integration;
    expect(saved).toEqual({
      id: expect.stringMatching(
        /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
      ),
      providerId: "cursor-dashboard",
      name: "Cursor dashboard",
      enabled: true,
      configVersion: 1,
      config: { settingsPath: DEFAULT_PATH },
    });
    expect(changed).toHaveBeenCalledOnce();
    expect(screen.queryByRole("form", { name: "Integration editor" })).not.toBeInTheDocument();
  });

  it("keeps the editor and its form when the save is refused", async () => {
    await renderSection("The settings file must use an absolute path.");
    await userEvent.click(screen.getByRole("button", { name: "Add integration" }));
    const field = screen.getByLabelText("Settings file");
    await userEvent.clear(field);
    await userEvent.type(field, "settings.json");
    await userEvent.click(screen.getByRole("button", { name: "Save integration" }));
    await waitFor(() =>
      expect(screen.getByRole("alert")).toHaveTextContent(
        "The settings file must use an absolute path.",
      ),
    );
    expect(screen.getByLabelText("Settings file")).toHaveValue("settings.json");
  });

  it("shows a failed first read in the error box instead of loading forever", async () => {
    vi.resetModules();
    fakeShell((command) =>
      command === "list_integrations" ? Promise.reject("The integrations store is locked.") : [],
    ).install();
    const { IntegrationsSection } = await import("./IntegrationsSection");
    render(
      <IntegrationsSection
        onIntegrationsChanged={() => Promise.resolve()}
        onOpenIntegration={() => Promise.resolve()}
      />,
    );
    expect(await screen.findByRole("alert")).toHaveTextContent("The integrations store is locked.");
    expect(screen.queryByLabelText("Loading integrations")).toBeNull();
    expect(screen.getByText(/No integrations yet/)).toBeInTheDocument();
  });
});
