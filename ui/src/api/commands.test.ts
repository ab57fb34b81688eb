import { describe, expect, it, vi } from "vitest";
import { fakeShell } from "../test/fakeShell";
import type { QuilletShell } from "./shell";

// The bridge looks for the shell object once, when it loads; each case loads it afresh.
async function loadBridge(shell?: QuilletShell) {
  vi.resetModules();
  if (shell) window.__QUILLET__ = shell;
  else delete window.__QUILLET__;
  return import("./commands");
}

describe("outside the desktop program", () => {
  it.each([
    ["bootstrap", (call: Call) => call("bootstrap")],
    ["scan_sources", (call: Call) => call("scan_sources")],
    [
      "write_file",
      (call: Call) =>
        call("write_file", {
          projectId: "p",
          path: "a.md",
          content: "x",
          revision: null,
          force: false,
        }),
    ],
    ["list_chats (classified)", (call: Call) => call("list_chats", { projectId: null })],
    ["ai_preferences (classified)", (call: Call) => call("ai_preferences")],
  ])("%s fails with the start hint", async (_name, run) => {
    const bridge = await loadBridge();
    expect(bridge.IN_DESKTOP_SHELL).toBe(false);
    const failure = await run(bridge.call).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).not.toBeInstanceOf(bridge.AppError);
    expect((failure as Error).message).toBe(
      "Open the desktop app to access local projects. From the app folder, run scripts/run to build and start it.",
    );
  });

  it("subscribes to nothing and cannot destroy the window", async () => {
    const bridge = await loadBridge();
    const unsubscribe = await bridge.listenEvent("library-changed", () => {});
    expect(() => unsubscribe()).not.toThrow();
    await expect(bridge.destroyWindow()).rejects.toThrow(/^Open the desktop app/);
  });

  it("ignores a shell object that appears after loading", async () => {
    const bridge = await loadBridge();
    const { shell, calls } = fakeShell(() => Promise.resolve(null));
    window.__QUILLET__ = shell;
    await expect(bridge.call("bootstrap")).rejects.toThrow(/^Open the desktop app/);
    expect(calls).toHaveLength(0);
  });
});

type Call = Awaited<ReturnType<typeof loadBridge>>["call"];

describe("inside the desktop program", () => {
  it("passes the named argument object unchanged and returns the result", async () => {
    const { shell, calls } = fakeShell(() => Promise.resolve({ ok: 1 }));
    const { call } = await loadBridge(shell);
    const written = call("write_file", {
      projectId: "p1",
      path: "a.md",
      content: "text",
      revision: "rev",
      force: false,
    });
    await expect(written).resolves.toEqual({ ok: 1 });
    await call("launch_tool", { projectId: "p1", toolId: "cursor", path: null });
    await call("send_chat_message", {
      chatId: "c1",
      projectId: null,
      prompt: "Hi",
      includeOverview: true,
      sourceIds: [],
      scopeProjectIds: [],
    });
    await call("choose_integration_file", { providerId: "cursor", fieldKey: "settingsPath" });
    await call("bootstrap");
    expect(calls).toEqual([
      {
        command: "write_file",
        args: { projectId: "p1", path: "a.md", content: "text", revision: "rev", force: false },
      },
      { command: "launch_tool", args: { projectId: "p1", toolId: "cursor", path: null } },
      {
        command: "send_chat_message",
        args: {
          chatId: "c1",
          projectId: null,
          prompt: "Hi",
          includeOverview: true,
          sourceIds: [],
          scopeProjectIds: [],
        },
      },
      {
        command: "choose_integration_file",
        args: { providerId: "cursor", fieldKey: "settingsPath" },
      },
      { command: "bootstrap", args: {} },
    ]);
  });

  it.each([
    {
      command: "write_file",
      failure: "CONFLICT: This file changed on disk. Reload it or explicitly overwrite it.",
      name: "Error",
      text: "CONFLICT: This file changed on disk. Reload it or explicitly overwrite it.",
    },
    {
      command: "set_ai_selection",
      failure: "Choose an available provider and a valid model.",
      name: "Error",
      text: "Choose an available provider and a valid model.",
    },
    {
      command: "list_chats",
      failure: "Something odd happened.",
      name: "AppError",
      text: "The app could not load or update the saved conversations.",
    },
    {
      command: "ai_provider_catalog",
      failure: "error sending request: connection refused",
      name: "AppError",
      text: "The app could not connect to the AI provider, or its server is temporarily unavailable.",
    },
  ])("a failed $command shows as $name: $text", async ({ command, failure, name, text }) => {
    const { shell } = fakeShell(() => Promise.reject(failure));
    const { call, errorText } = await loadBridge(shell);
    const error: unknown = await call(command as "bootstrap").catch((e: unknown) => e);
    expect((error as Error).name).toBe(name);
    expect(errorText(error)).toBe(text);
  });

  it("rethrows an error object of an unclassified command unchanged", async () => {
    const original = new Error("Cannot open source directory: denied (os error 13)");
    const { shell } = fakeShell(() => Promise.reject(original));
    const { call } = await loadBridge(shell);
    await expect(call("add_source", { path: "/x" })).rejects.toBe(original);
  });

  it("hands event payloads to the handler and returns the unsubscribe", async () => {
    const handlers = new Map<string, (payload: unknown) => void>();
    const unsubscribe = vi.fn();
    const { shell } = fakeShell(() => Promise.resolve(null));
    shell.listen = (event, handler) => {
      handlers.set(event, handler);
      return unsubscribe;
    };
    const { listenEvent } = await loadBridge(shell);
    const seen: string[] = [];
    const stop = await listenEvent("maintenance-error", (text) => seen.push(text));
    handlers.get("maintenance-error")?.("Index pass failed.");
    stop();
    expect(seen).toEqual(["Index pass failed."]);
    expect(unsubscribe).toHaveBeenCalledOnce();
  });
});
