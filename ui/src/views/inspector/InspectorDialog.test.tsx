// The dialog's answers to the draft command's three outcomes, against a scripted shell: a draft
// the scan blocked from saving, a failure reported with the provider's response, and a failed
// call that leaves a context behind in the back end.
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { InspectorContextView, OverviewDraft, Settings } from "../../api/records";
import { deferred } from "../../test/deferred";
import { fakeShell } from "../../test/fakeShell";

const SETTINGS: Settings = {
  tools: [],
  aiBaseUrl: "http://127.0.0.1:1234/v1",
  aiModel: "qwen",
  aiHasKey: false,
  scanIntervalSeconds: 60,
  inspector: {
    outputTokens: 4096,
    timeoutMinutes: 5,
    defaultProfileId: "standard",
    profiles: [{ id: "standard", name: "Standard", prompt: "Describe it.", templates: [] }],
  },
};

function contextView(id: string): InspectorContextView {
  return {
    id,
    destination: "http://127.0.0.1:1234/v1 · qwen",
    inputBytes: 2048,
    budgetBytes: 32_768,
    outputTokens: 4096,
    prompt: `prompt of ${id}`,
    systemPrompt: "Describe it.",
    tree: ["README.md"],
    documents: [],
    coverage: {
      visited: 1,
      excluded: 0,
      withheldDocuments: 0,
      redactedDocuments: 0,
      omittedDocuments: 0,
      omittedPaths: 0,
      traversalLimited: false,
    },
  };
}

/**
 * Loads the dialog over a shell whose drafts answer with `drafts` in turn. The write access reads
 * as granted, and the dialog is returned once it shows, unless the case passes its own answer.
 */
async function openDialog(drafts: (OverviewDraft | Error)[], access?: Promise<boolean>) {
  let scans = 0;
  vi.resetModules();
  const { calls } = fakeShell((command) => {
    switch (command) {
      case "ai_preferences":
        return Promise.resolve({ preferredLocalModels: [], selections: {} });
      case "ai_provider_catalog":
        return Promise.resolve({ connection: "ready", models: [] });
      case "get_inspector_write_access":
        return access ?? Promise.resolve(true);
      case "prepare_inspector_context":
        scans += 1;
        return Promise.resolve(contextView(`context-${scans}`));
      case "discard_inspector_context":
        return Promise.resolve(null);
      case "draft_project_overview": {
        const next = drafts.shift();
        return next instanceof Error || next === undefined
          ? Promise.reject(next ?? new Error("no draft scripted"))
          : Promise.resolve(next);
      }
      default:
        return Promise.reject(new Error(`unexpected ${command}`));
    }
  }).install();
  const { default: InspectorDialog } = await import("./InspectorDialog");
  render(
    <InspectorDialog
      projectId="p1"
      projectName="Alpha"
      available
      settings={SETTINGS}
      onClose={() => {}}
      onSaved={() => {}}
    />,
  );
  const dialog = screen.getByRole("dialog", { name: "Project inspector", hidden: true });
  const ui = within(dialog);
  if (access === undefined) await ui.findByText("Full access enabled for this project");
  await ui.findByText("Sends to http://127.0.0.1:1234/v1");

  /** Scans, approves and sends; resolves once the dialog is idle again. */
  const scanAndSend = async () => {
    await userEvent.click(ui.getByRole("button", { name: "Scan and review context" }));
    await userEvent.click(await ui.findByRole("checkbox"));
    await userEvent.click(ui.getByRole("button", { name: "Send approved context" }));
    await ui.findByRole("button", { name: "Scan and review context" });
  };
  return { calls, ui, scanAndSend };
}

describe("InspectorDialog drafts", () => {
  it("never enables saving a draft the scan blocked, even with write access", async () => {
    const blocked = "PROJECT.md is a link, so the inspector cannot replace it.";
    const { ui, scanAndSend } = await openDialog([
      { content: "# Alpha\n", revision: "r1", writeBlocked: blocked },
    ]);
    await scanAndSend();
    expect(ui.getByText(blocked)).toBeInTheDocument();
    const save = ui.getByRole("button", { name: "Review replacement" });
    expect(save).toBeDisabled();
    await userEvent.type(ui.getByRole("textbox", { name: "PROJECT.md draft" }), "More text.");
    expect(save).toBeDisabled();
  });

  it("keeps the earlier draft when a later one fails, and discards a context after a failed call", async () => {
    const { calls, ui, scanAndSend } = await openDialog([
      { content: "# First draft\n", revision: null, writeBlocked: null },
      {
        error: {
          message: "The provider reached its output limit before finishing the draft.",
          response: {
            status: 200,
            finishReason: "length",
            completionTokens: 50,
            tokenLimit: 50,
            bodyExcerpt: "",
            truncated: true,
          },
        },
      },
      new Error("Project not found. Refresh your library."),
    ]);
    const draft = () => ui.getByRole<HTMLTextAreaElement>("textbox", { name: "PROJECT.md draft" });

    await scanAndSend();
    expect(draft().value).toBe("# First draft\n");
    expect(ui.getByRole("region", { name: "Context sent" })).toHaveTextContent(
      "prompt of context-1",
    );

    await scanAndSend();
    expect(ui.getByRole("alert")).toHaveTextContent(
      "The provider reached its output limit before finishing the draft.",
    );
    expect(draft().value).toBe("# First draft\n");
    expect(ui.getByRole("region", { name: "Context sent" })).toHaveTextContent(
      "prompt of context-1",
    );
    const response = ui.getByText("Provider response").closest("details");
    expect(response).toHaveTextContent(
      "HTTP 200 · Finish reason length · 50 output tokens · Requested limit 50 tokens",
    );
    expect(response).toHaveTextContent("Showing the first 16 KiB of the response.");
    expect(response).toHaveTextContent("The response body was empty.");
    expect(ui.queryByRole("region", { name: "Review before sending" })).toBeNull();

    await scanAndSend();
    expect(ui.getByRole("alert")).toHaveTextContent("Project not found. Refresh your library.");
    expect(ui.queryByText("Provider response")).toBeNull();
    expect(ui.queryByRole("region", { name: "Review before sending" })).toBeNull();
    expect(draft().value).toBe("# First draft\n");
    await waitFor(() =>
      expect(calls.filter((call) => call.command === "discard_inspector_context")).toEqual([
        { command: "discard_inspector_context", args: { contextId: "context-3" } },
      ]),
    );
  });
});

describe("InspectorDialog write access", () => {
  it("reports a failed read of the access even after a scan cleared the error line", async () => {
    const access = deferred<boolean>();
    const { ui } = await openDialog([], access.promise);
    await userEvent.click(ui.getByRole("button", { name: "Scan and review context" }));
    await ui.findByRole("checkbox");
    await act(async () => {
      access.reject("The project's settings could not be read.");
      await access.promise.catch(() => {});
    });
    expect(ui.getByRole("alert")).toHaveTextContent("The project's settings could not be read.");
    expect(ui.getByText("Checking write access…")).toBeInTheDocument();
  });
});
