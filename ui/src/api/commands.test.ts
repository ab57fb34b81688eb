import { afterEach, describe, expect, it, vi } from "vitest";
import type { QuilletShell } from "./shell";

// The bridge looks for the shell object once, when it loads; each case loads it afresh.
async function loadBridge(shell?: QuilletShell) {
  vi.resetModules();
  if (shell) window.__QUILLET__ = shell;
  else delete window.__QUILLET__;
  return import("./commands");
}

function fakeShell(answer: (command: string, args: Record<string, unknown>) => Promise<unknown>) {
  const calls: [string, Record<string, unknown>][] = [];
  const shell: QuilletShell = {
    invoke: (command, args) => {
      calls.push([command, args]);
      return answer(command, args);
    },
    listen: () => () => {},
    window: {
      show: () => {},
      destroy: () => Promise.resolve(),
      onCloseRequested: () => () => {},
    },
  };
  return { shell, calls };
}

afterEach(() => {
  delete window.__QUILLET__;
});

describe("outside the desktop program", () => {
  it.each([
    ["bootstrap", (api: CommandApi) => api.bootstrap()],
    ["scan_sources", (api: CommandApi) => api.scanSources()],
    ["write_file", (api: CommandApi) => api.writeFile("p", "a.md", "x", null)],
    ["list_chats (classified)", (api: CommandApi) => api.listChats(null)],
    ["ai_preferences (classified)", (api: CommandApi) => api.aiPreferences()],
  ])("%s fails with the start hint", async (_name, call) => {
    const bridge = await loadBridge();
    expect(bridge.IN_DESKTOP_SHELL).toBe(false);
    const failure = await call(bridge.commandApi).catch((error: unknown) => error);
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
    await expect(bridge.commandApi.bootstrap()).rejects.toThrow(/^Open the desktop app/);
    expect(calls).toHaveLength(0);
  });
});

type CommandApi = Awaited<ReturnType<typeof loadBridge>>["commandApi"];

describe("inside the desktop program", () => {
  it("passes camelCase arguments with their defaults and returns the result", async () => {
    const { shell, calls } = fakeShell(() => Promise.resolve({ ok: 1 }));
    const { commandApi, integrationApi } = await loadBridge(shell);
    await expect(commandApi.writeFile("p1", "a.md", "text", "rev")).resolves.toEqual({ ok: 1 });
    await commandApi.launchTool("p1", "cursor");
    await commandApi.sendChatMessage("c1", null, "Hi", true);
    await integrationApi.chooseFile("cursor", "settingsPath");
    await commandApi.bootstrap();
    expect(calls).toEqual([
      [
        "write_file",
        { projectId: "p1", path: "a.md", content: "text", revision: "rev", force: false },
      ],
      ["launch_tool", { projectId: "p1", toolId: "cursor", path: null }],
      [
        "send_chat_message",
        {
          chatId: "c1",
          projectId: null,
          prompt: "Hi",
          includeOverview: true,
          sourceIds: [],
          scopeProjectIds: [],
        },
      ],
      ["choose_integration_file", { providerId: "cursor", fieldKey: "settingsPath" }],
      ["bootstrap", {}],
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
    const { invokeCommand, errorText } = await loadBridge(shell);
    const error: unknown = await invokeCommand(command as "bootstrap").catch((e: unknown) => e);
    expect((error as Error).name).toBe(name);
    expect(errorText(error)).toBe(text);
  });

  it("rethrows an error object of an unclassified command unchanged", async () => {
    const original = new Error("Cannot open source directory: denied (os error 13)");
    const { shell } = fakeShell(() => Promise.reject(original));
    const { commandApi } = await loadBridge(shell);
    await expect(commandApi.addSource("/x")).rejects.toBe(original);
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

describe("command table mirror", () => {
  it("names 70 commands, each with a camelCase operation", async () => {
    const { COMMAND_ARGUMENTS, commandApi } = await loadBridge();
    const names = Object.keys(COMMAND_ARGUMENTS);
    expect(names).toHaveLength(70);
    const camel = (name: string) => name.replace(/_([a-z])/g, (_m, c: string) => c.toUpperCase());
    expect(names.map(camel).sort()).toEqual(Object.keys(commandApi).sort());
  });
});
