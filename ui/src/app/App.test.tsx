import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { LibrarySnapshot } from "../api/records";
import type { QuilletShell } from "../api/shell";
import { BEFORE_NAVIGATE_EVENT, type BeforeNavigateDetail } from "../state/beforeNavigate";
import { EMPTY_SNAPSHOT } from "../state/shellVocabulary";
import { fakeShell } from "../test/fakeShell";

// The shell reads the page's shell object when its modules load, so every case loads them afresh.
async function loadApp(shell?: QuilletShell) {
  vi.resetModules();
  if (shell) window.__QUILLET__ = shell;
  else delete window.__QUILLET__;
  const [{ App }, { UnsavedEditsError }] = await Promise.all([
    import("./App"),
    import("../state/beforeNavigate"),
  ]);
  return Object.assign(App, { UnsavedEditsError });
}

/**
 * The desktop program of these cases: a recording shell whose answers a case may replace, with
 * events and close requests delivered inside act().
 */
function fakeDesktop() {
  const answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {
    bootstrap: () => Promise.resolve(EMPTY_SNAPSHOT satisfies LibrarySnapshot),
    list_integrations: () => Promise.resolve([]),
    integration_catalog: () => Promise.resolve([]),
    list_chats: () => Promise.resolve([]),
  };
  const fake = fakeShell((command, args) => {
    const answer = answers[command];
    return answer ? answer(args) : Promise.reject(`No such command: ${command}`);
  });
  return {
    shell: fake.shell,
    answers,
    commands: () => fake.calls.map((call) => call.command),
    emit: (event: string, payload: unknown) => act(() => fake.emit(event, payload)),
    requestClose: () => act(() => fake.requestClose()),
    get destroyed() {
      return fake.destroyed;
    },
  };
}

/** Adds a before-navigate listener that refuses with `reason` while `refuse()` says so. */
function guard(refuse: () => unknown) {
  let checks = 0;
  const listener = (event: Event) => {
    checks += 1;
    const reason = refuse();
    (event as CustomEvent<BeforeNavigateDetail>).detail.promises.push(
      reason === undefined ? Promise.resolve() : Promise.reject(reason),
    );
  };
  window.addEventListener(BEFORE_NAVIGATE_EVENT, listener);
  return {
    checks: () => checks,
    remove: () => window.removeEventListener(BEFORE_NAVIGATE_EVENT, listener),
  };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("application shell in the desktop program", () => {
  it("shows the loading text, then the dashboard, and refreshes every 5 seconds", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const desktop = fakeDesktop();
    const App = await loadApp(desktop.shell);
    render(<App />);
    expect(screen.getByText("Opening your workspace…")).toBeInTheDocument();
    expect(await screen.findByRole("region", { name: "Projects" })).toBeInTheDocument();
    // The integrations load once at start; they succeed, so no retry for them appears. The global
    // assistant's chats load once too, for the rail's pending spinner.
    expect(desktop.commands().filter((call) => call !== "list_chats")).toEqual([
      "bootstrap",
      "list_integrations",
      "integration_catalog",
    ]);
    await waitFor(() =>
      expect(desktop.commands().filter((call) => call === "list_chats")).toHaveLength(1),
    );
    expect(screen.queryByText(/Integrations unavailable/)).not.toBeInTheDocument();
    expect(screen.queryByText(/Desktop features require the native app/)).not.toBeInTheDocument();

    desktop.answers.bootstrap = () => Promise.reject("Database lock failed. Restart the app.");
    await act(() => vi.advanceTimersByTimeAsync(5000));
    expect(desktop.commands().filter((call) => call === "bootstrap")).toHaveLength(2);
    expect(screen.queryByRole("alert")).not.toBeInTheDocument(); // polling failures are silent
  });

  it("shows maintenance errors in the banner, the newer replacing the older", async () => {
    const desktop = fakeDesktop();
    const App = await loadApp(desktop.shell);
    render(<App />);
    await screen.findByRole("region", { name: "Projects" });
    desktop.emit("maintenance-error", "Index pass failed.");
    expect(screen.getByRole("alert")).toHaveTextContent("Index pass failed.");
    desktop.emit("maintenance-error", "Could not save the assistant response: disk full");
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Could not save the assistant response: disk full",
    );
    await userEvent.click(screen.getByRole("button", { name: "Dismiss error" }));
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("reloads the snapshot on library-changed and reports its failure", async () => {
    const desktop = fakeDesktop();
    const App = await loadApp(desktop.shell);
    render(<App />);
    await screen.findByRole("region", { name: "Projects" });
    desktop.answers.bootstrap = () => Promise.reject("Database lock failed. Restart the app.");
    desktop.emit("library-changed", null);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Database lock failed. Restart the app.",
    );
  });

  it("keeps the window open while a save fails and checks again on the next close", async () => {
    const desktop = fakeDesktop();
    const App = await loadApp(desktop.shell);
    render(<App />);
    await screen.findByRole("region", { name: "Projects" });
    let failing = true;
    const editor = guard(() =>
      failing ? new App.UnsavedEditsError("Could not save notes.md: disk full", false) : undefined,
    );
    try {
      desktop.requestClose();
      expect(await screen.findByRole("alert")).toHaveTextContent(
        "Could not save notes.md: disk full",
      );
      expect(desktop.destroyed).toBe(0);
      failing = false;
      desktop.requestClose();
      await waitFor(() => expect(desktop.destroyed).toBe(1));
      expect(editor.checks()).toBe(2);
    } finally {
      editor.remove();
    }
  });

  it.each([
    ["Leave", 1],
    ["Cancel", 0],
  ])("with every failed save kept as a draft, %s decides the close", async (button, destroyed) => {
    const desktop = fakeDesktop();
    const App = await loadApp(desktop.shell);
    render(<App />);
    await screen.findByRole("region", { name: "Projects" });
    const editor = guard(
      () => new App.UnsavedEditsError("Could not save notes.md: disk full", true),
    );
    try {
      desktop.requestClose();
      const dialog = await screen.findByRole("dialog", { name: "Unsaved edits" });
      expect(dialog).toHaveTextContent(
        "Leave with unsaved edits? Your text is kept as a local recovery draft.",
      );
      await userEvent.click(screen.getByRole("button", { name: button }));
      await waitFor(() => expect(screen.queryByRole("dialog")).not.toBeInTheDocument());
      await waitFor(() => expect(desktop.destroyed).toBe(destroyed));
      if (destroyed === 0) {
        expect(screen.getByRole("alert")).toHaveTextContent("Could not save notes.md: disk full");
      }
    } finally {
      editor.remove();
    }
  });

  it("a refused navigation keeps the view and shows the refusal", async () => {
    const desktop = fakeDesktop();
    const App = await loadApp(desktop.shell);
    render(<App />);
    await screen.findByRole("region", { name: "Projects" });
    const settings = guard(() => new Error("Settings still have unsaved changes."));
    try {
      await userEvent.click(screen.getByRole("button", { name: "Find files" }));
      expect(await screen.findByRole("alert")).toHaveTextContent(
        "Settings still have unsaved changes.",
      );
      expect(screen.getByRole("region", { name: "Projects" })).toBeInTheDocument();
    } finally {
      settings.remove();
    }
    await userEvent.click(screen.getByRole("button", { name: "Find files" }));
    expect(await screen.findByRole("region", { name: "Search" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).not.toBeInTheDocument();
  });

  it("refreshes sources from the top bar with a toast", async () => {
    const desktop = fakeDesktop();
    desktop.answers.scan_sources = () => Promise.resolve(EMPTY_SNAPSHOT);
    const App = await loadApp(desktop.shell);
    render(<App />);
    await screen.findByRole("region", { name: "Projects" });
    await userEvent.click(screen.getByRole("button", { name: "Refresh sources" }));
    expect(await screen.findByText("Sources refreshed")).toBeInTheDocument();
  });

  it("asks again when a refresh's reply arrives after a newer snapshot was applied", async () => {
    const desktop = fakeDesktop();
    const source = { id: "s1", path: "/home/me/Projects", name: "Projects", available: true };
    const scanned = { ...EMPTY_SNAPSHOT, sources: [source] };
    desktop.answers.scan_sources = () => Promise.resolve(scanned);
    const App = await loadApp(desktop.shell);
    render(<App />);
    await screen.findByRole("button", { name: "Add your first source" });

    // A refresh read the library before the scan; its reply is held until the scan has landed.
    let release: (stale: LibrarySnapshot) => void = () => {};
    desktop.answers.bootstrap = () => new Promise((resolve) => (release = resolve));
    desktop.emit("library-changed", null);
    await userEvent.click(screen.getByRole("button", { name: "Refresh sources" }));
    expect(await screen.findByRole("region", { name: "Project list" })).toBeInTheDocument();

    desktop.answers.bootstrap = () => Promise.resolve(scanned);
    await act(async () => release(EMPTY_SNAPSHOT));
    // The stale reply was dropped and the refresh asked again, well before the next poll.
    expect(desktop.commands().filter((call) => call === "bootstrap")).toHaveLength(3);
    expect(screen.getByRole("region", { name: "Project list" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "Add your first source" })).not.toBeInTheDocument();
  });

  it("adds the first source through the folder picker, and a cancelled picker adds nothing", async () => {
    const desktop = fakeDesktop();
    let picked: string | null = null;
    const added: unknown[] = [];
    const source = { id: "s1", path: "/home/me/Projects", name: "Projects", available: true };
    desktop.answers.choose_directory = () => Promise.resolve(picked);
    desktop.answers.add_source = (args) => {
      added.push(args);
      return Promise.resolve({ ...EMPTY_SNAPSHOT, sources: [source] });
    };
    const App = await loadApp(desktop.shell);
    render(<App />);
    const add = await screen.findByRole("button", { name: "Add your first source" });
    await userEvent.click(add);
    await waitFor(() => expect(add).toBeEnabled());
    expect(added).toEqual([]);

    picked = "/home/me/Projects";
    await userEvent.click(add);
    expect(await screen.findByRole("region", { name: "Project list" })).toBeInTheDocument();
    expect(added).toEqual([{ path: "/home/me/Projects" }]);
  });

  it("opens the new-project dialog by its shortcut with the focus in the name", async () => {
    const desktop = fakeDesktop();
    const App = await loadApp(desktop.shell);
    render(<App />);
    await screen.findByRole("region", { name: "Projects" });
    await userEvent.keyboard("{Control>}{Shift>}n{/Shift}{/Control}");
    const dialog = await screen.findByRole("dialog", { name: "Create project" });
    expect(dialog).toContainElement(document.activeElement as HTMLElement);
    expect(screen.getByLabelText("Project name")).toHaveFocus();
    await userEvent.keyboard("Atlas");
    expect(screen.getByLabelText("Project name")).toHaveValue("Atlas");
  });
});

describe("event subscriptions", () => {
  it("end as soon as they settle when the shell was torn down first", async () => {
    const desktop = fakeDesktop();
    const settle: (() => void)[] = [];
    const ended: string[] = [];
    desktop.shell.listen = (event) =>
      new Promise((resolve) => settle.push(() => resolve(() => ended.push(event))));
    const App = await loadApp(desktop.shell);
    const { unmount } = render(<App />);
    await screen.findByRole("region", { name: "Projects" });
    unmount();
    expect(ended).toEqual([]);
    await act(async () => settle.forEach((resolve) => resolve()));
    expect(ended.sort()).toEqual(["assistant-changed", "library-changed", "maintenance-error"]);
  });
});

describe("application shell in an ordinary browser", () => {
  it("shows the start hint in the banner and the permanent desktop banner", async () => {
    const App = await loadApp();
    render(<App />);
    expect(await screen.findByRole("alert")).toHaveTextContent(
      "Open the desktop app to access local projects. From the app folder, run scripts/run to build and start it.",
    );
    expect(
      screen.getByText(/Desktop features require the native app\. From the app folder, run/),
    ).toHaveTextContent(
      "Desktop features require the native app. From the app folder, run scripts/run.",
    );
  });

  it("ignores shortcuts while a modal dialog is open", async () => {
    const App = await loadApp();
    render(<App />);
    await screen.findByRole("region", { name: "Projects" });
    const dialog = document.createElement("dialog");
    dialog.setAttribute("open", "");
    document.body.append(dialog);
    await userEvent.keyboard("{Control>}k{/Control}");
    expect(screen.getByRole("region", { name: "Projects" })).toBeInTheDocument();
    dialog.remove();
    await userEvent.keyboard("{Control>}K{/Control}");
    expect(await screen.findByRole("region", { name: "Search" })).toBeInTheDocument();
    await userEvent.keyboard("{Control>},{/Control}");
    expect(await screen.findByRole("heading", { name: "Settings" })).toBeInTheDocument();
  });

  it("opens the sidebar at a legacy width migrated before the first render", async () => {
    localStorage.setItem("mervantolia.sidebar-width", "300");
    const { migrateLegacyKeys } = await import("../state/storage");
    migrateLegacyKeys();
    const App = await loadApp();
    render(<App />);
    expect(screen.getByRole("separator", { name: "Resize project library" })).toHaveAttribute(
      "aria-valuenow",
      "300",
    );
    await screen.findByRole("region", { name: "Projects" });
  });
});
