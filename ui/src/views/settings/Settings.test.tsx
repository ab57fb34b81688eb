// The settings frame in the page: where it opens, the unsaved-changes guard, the sources form and
// the built-in guide's in-page links.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { LibrarySnapshot } from "../../api/records";
import { EMPTY_SNAPSHOT } from "../../state/shellVocabulary";
import { fakeShell } from "../../test/fakeShell";

const SNAPSHOT: LibrarySnapshot = {
  ...EMPTY_SNAPSHOT,
  sources: [{ id: "s1", path: "/home/you/Projects", name: "Projects", available: true }],
};

// The command bridge reads the page's shell object when it loads, so each case loads it afresh.
async function renderSettings(data = SNAPSHOT) {
  vi.resetModules();
  const { calls } = fakeShell((command, args) =>
    command === "save_settings" ? args.settings : command === "index_statistics" ? [] : data,
  ).install();
  const [{ default: Settings }, { DialogProvider }, { runBeforeNavigate }] = await Promise.all([
    import("./Settings"),
    import("../../components/DialogService"),
    import("../../state/beforeNavigate"),
  ]);
  const errors: string[] = [];
  render(
    <DialogProvider>
      <Settings
        data={data}
        onRefresh={() => Promise.resolve()}
        onError={(failure) => errors.push(String(failure))}
        onIntegrationsChanged={() => Promise.resolve()}
        onOpenIntegration={() => Promise.resolve()}
      />
    </DialogProvider>,
  );
  return { calls, errors, runBeforeNavigate };
}

const nav = () => screen.getByRole("navigation", { name: "Settings sections" });

describe("Settings", () => {
  it("opens at Project sources, treats a missing connected flag as connected, trims added paths", async () => {
    const { calls } = await renderSettings();
    expect(within(nav()).getByRole("button", { current: "page" })).toHaveTextContent(
      "Project sources",
    );
    expect(screen.getByText("Connected")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Disconnect/ })).toBeInTheDocument();
    const input = screen.getByPlaceholderText("/home/you/Projects");
    const add = screen.getByRole("button", { name: /Add source/ });
    await userEvent.type(input, "   ");
    expect(add).toBeDisabled();
    await userEvent.type(input, "/data/Work  ");
    await userEvent.click(add);
    await waitFor(() =>
      expect(calls).toContainEqual({ command: "add_source", args: { path: "/data/Work" } }),
    );
    expect(
      await screen.findByText("Source added. Its immediate child folders are now projects."),
    ).toBeInTheDocument();
    expect(input).toHaveValue("");
  });

  it("asks before leaving with an unsaved interval and refuses when kept", async () => {
    const { runBeforeNavigate } = await renderSettings();
    await expect(runBeforeNavigate()).resolves.toBeUndefined();
    await userEvent.click(within(nav()).getByRole("button", { name: "General" }));
    const interval = screen.getByLabelText("Automatic refresh interval (seconds)");
    await userEvent.clear(interval);
    await userEvent.type(interval, "300");
    const leaving = runBeforeNavigate().then(
      () => "left",
      (failure: unknown) => String(failure),
    );
    const dialog = await screen.findByRole("dialog", { name: "Discard unsaved changes?" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(await leaving).toBe("Error: Settings still have unsaved changes.");

    const again = runBeforeNavigate();
    const second = await screen.findByRole("dialog", { name: "Discard unsaved changes?" });
    await userEvent.click(within(second).getByRole("button", { name: "Discard changes" }));
    await expect(again).resolves.toBeUndefined();
  });

  it("greys the dependent session checkboxes but saves their values", async () => {
    const { calls } = await renderSettings();
    await userEvent.click(within(nav()).getByRole("button", { name: "Files & editor" }));
    await userEvent.click(screen.getByLabelText(/Remember project sessions/));
    expect(screen.getByLabelText(/Restore open file tabs/)).toBeDisabled();
    await userEvent.click(screen.getByRole("button", { name: "Save file preferences" }));
    await screen.findByText("Settings saved.");
    const sent = calls.find((entry) => entry.command === "save_settings")?.args.settings;
    expect(sent).toMatchObject({
      files: { rememberSession: false, restoreOpenFiles: true, rememberPositions: true },
    });
  });

  it("moves to a guide topic inside the article without changing the address", async () => {
    await renderSettings();
    await userEvent.click(within(nav()).getByRole("button", { name: "How To & Help" }));
    const before = window.location.href;
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    fireEvent.click(screen.getByRole("link", { name: /08/ }));
    const heading = screen.getByRole("heading", { name: "Meet the project inspector." });
    expect(heading.closest("section")).toHaveFocus();
    expect(scrolled).toHaveBeenCalledTimes(1);
    expect(window.location.href).toBe(before);
    const article = document.getElementById("quillet-help");
    expect(article && within(article).getAllByRole("heading", { level: 2 })).toHaveLength(12);
  });
});
