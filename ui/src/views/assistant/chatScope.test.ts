// The chat scope against a scripted command bridge: load sequencing, the operation wrapper, the
// event filter and the commands each operation sends.
import { describe, expect, it } from "vitest";
import { AppError } from "../../api/errors";
import type { ChatSummary, ChatView } from "../../api/records";
import { ChatScope, GLOBAL_DECISION_REFUSAL, type ChatBridge } from "./chatScope";
import { deferred } from "../../test/deferred";

function summary(id: string, change: Partial<ChatSummary> = {}): ChatSummary {
  return {
    id,
    projectId: "p1",
    title: id,
    updatedAt: 1,
    pending: false,
    archived: false,
    active: false,
    ...change,
  };
}

function view(chat: ChatSummary): ChatView {
  return { chat, messages: [] };
}

type Answer = (args: Record<string, unknown>) => Promise<unknown>;

/** A bridge whose commands answer from `answers` and record every call with its arguments. */
function fakeBridge(available = true) {
  const calls: { command: string; args: Record<string, unknown> }[] = [];
  let handler: ((payload: { projectId: string | null; chatId: string }) => void) | undefined;
  let chats: ChatSummary[] = [];
  const answers: Record<string, Answer> = {
    list_chats: () => Promise.resolve(chats),
    get_chat: (args) =>
      Promise.resolve(
        view(chats.find((chat) => chat.id === args.chatId) ?? summary(String(args.chatId))),
      ),
  };
  const bridge: ChatBridge = {
    available,
    invoke: ((command: string, args: Record<string, unknown>) => {
      calls.push({ command, args });
      const answer = answers[command];
      return answer ? answer(args) : Promise.resolve(null);
    }) as ChatBridge["invoke"],
    listen: (listener) => {
      handler = listener;
      return Promise.resolve(() => {
        handler = undefined;
      });
    },
  };
  return {
    bridge,
    calls,
    answers,
    setChats: (next: ChatSummary[]) => {
      chats = next;
    },
    emit: (projectId: string | null) => handler?.({ projectId, chatId: "c1" }),
    listening: () => handler !== undefined,
    commands: () => calls.map((call) => call.command),
  };
}

async function settle() {
  for (let round = 0; round < 10; round += 1) await Promise.resolve();
}

describe("loading", () => {
  it.each([
    ["the active chat", [summary("a"), summary("b", { active: true })], "b"],
    ["else the first chat not archived", [summary("a", { archived: true }), summary("b")], "b"],
    ["else none", [summary("a", { archived: true })], undefined],
  ])("shows %s", async (_case, chats, shown) => {
    const fake = fakeBridge();
    fake.setChats(chats);
    const scope = new ChatScope("p1", fake.bridge);
    await scope.load();
    expect(scope.getSnapshot().thread?.chat.id).toBe(shown);
    expect(scope.getSnapshot().loading).toBe(false);
    expect(fake.commands()).toEqual(shown ? ["list_chats", "get_chat"] : ["list_chats"]);
  });

  it("ignores a load that finishes after a newer one started", async () => {
    const fake = fakeBridge();
    const first = deferred<ChatSummary[]>();
    fake.answers.list_chats = () => first.promise;
    const scope = new ChatScope("p1", fake.bridge);
    const stale = scope.load();
    fake.answers.list_chats = () => Promise.resolve([summary("new")]);
    await scope.load();
    first.resolve([summary("old")]);
    await stale;
    expect(scope.getSnapshot().chats.map((chat) => chat.id)).toEqual(["new"]);
    expect(scope.getSnapshot().thread?.chat.id).toBe("new");
  });

  it("keeps what it showed when a load fails, and the next load clears the error", async () => {
    const fake = fakeBridge();
    fake.setChats([summary("a")]);
    const scope = new ChatScope("p1", fake.bridge);
    await scope.load();
    fake.answers.list_chats = () => Promise.reject("database is locked");
    await scope.load();
    const failed = scope.getSnapshot();
    expect(failed.thread?.chat.id).toBe("a");
    expect(failed.errorInfo?.operation).toBe("list_chats");
    expect(failed.error).not.toBe("");
    fake.answers.list_chats = () => Promise.resolve([summary("a")]);
    await scope.load();
    expect(scope.getSnapshot().error).toBe("");
    expect(scope.getSnapshot().errorInfo).toBeUndefined();
  });

  it("loads nothing without the command bridge", async () => {
    const fake = fakeBridge(false);
    const scope = new ChatScope(null, fake.bridge);
    expect(scope.getSnapshot().loading).toBe(false);
    scope.attach();
    await scope.load();
    await settle();
    expect(fake.calls).toEqual([]);
    expect(scope.getSnapshot().loading).toBe(false);
  });
});

describe("operation wrapper", () => {
  it("resolves a second operation false without a message while one runs", async () => {
    const fake = fakeBridge();
    const created = deferred<ChatSummary>();
    fake.answers.create_chat = () => created.promise;
    const scope = new ChatScope("p1", fake.bridge);
    scope.attach();
    await settle();
    const first = scope.create();
    expect(scope.getSnapshot().busy).toBe(true);
    expect(await scope.stop("a")).toBe(false);
    expect(fake.commands()).not.toContain("stop_chat");
    expect(scope.getSnapshot().error).toBe("");
    created.resolve(summary("a"));
    expect(await first).toBe(true);
    expect(scope.getSnapshot().busy).toBe(false);
  });

  it("keeps an operation's error through later loads until the next operation", async () => {
    const fake = fakeBridge();
    fake.answers.set_chat_archived = () => Promise.reject("Wait for the current response.");
    fake.setChats([summary("a")]);
    const scope = new ChatScope("p1", fake.bridge);
    scope.attach();
    await settle();
    expect(await scope.setArchived("a", true)).toBe(false);
    expect(scope.getSnapshot().errorInfo).toBeInstanceOf(AppError);
    expect(scope.getSnapshot().errorInfo?.operation).toBe("set_chat_archived");
    fake.answers.list_chats = () => Promise.reject("database is locked");
    await scope.load();
    expect(scope.getSnapshot().errorInfo?.operation).toBe("set_chat_archived");
    fake.answers.list_chats = () => Promise.resolve([summary("a")]);
    await scope.load();
    expect(scope.getSnapshot().errorInfo?.operation).toBe("set_chat_archived");
    fake.answers.set_chat_archived = () => Promise.resolve(summary("a", { archived: true }));
    expect(await scope.setArchived("a", true)).toBe(true);
    expect(scope.getSnapshot().error).toBe("");
  });

  it("reloads after a successful operation while attached", async () => {
    const fake = fakeBridge();
    const scope = new ChatScope("p1", fake.bridge);
    scope.attach();
    await settle();
    fake.calls.length = 0;
    fake.answers.create_chat = () => {
      fake.setChats([summary("fresh", { active: true })]);
      return Promise.resolve(summary("fresh"));
    };
    expect(await scope.create()).toBe(true);
    expect(fake.commands()).toEqual(["create_chat", "list_chats", "get_chat"]);
    expect(scope.getSnapshot().thread?.chat.id).toBe("fresh");
  });
});

describe("operations", () => {
  it.each<[string, (scope: ChatScope) => Promise<boolean>, string, Record<string, unknown>]>([
    ["create", (scope) => scope.create(), "create_chat", { projectId: "p1" }],
    ["open", (scope) => scope.open("b"), "open_chat", { chatId: "b", projectId: "p1" }],
    [
      "setArchived",
      (scope) => scope.setArchived("a", true),
      "set_chat_archived",
      { chatId: "a", projectId: "p1", archived: true },
    ],
    ["stop", (scope) => scope.stop("a"), "stop_chat", { chatId: "a", projectId: "p1" }],
    ["remove", (scope) => scope.remove("a"), "delete_chat", { chatId: "a", projectId: "p1" }],
    [
      "removeMessage",
      (scope) => scope.removeMessage("a", "m1"),
      "delete_chat_message",
      { chatId: "a", projectId: "p1", messageId: "m1" },
    ],
    [
      "decideAction",
      (scope) => scope.decideAction("a", "x1", false),
      "decide_assistant_action",
      { projectId: "p1", chatId: "a", actionId: "x1", approve: false },
    ],
    [
      "send into the shown chat",
      (scope) => scope.send("Hello", true, ["s1"], []),
      "send_chat_message",
      {
        chatId: "a",
        projectId: "p1",
        prompt: "Hello",
        includeOverview: true,
        sourceIds: ["s1"],
        scopeProjectIds: [],
      },
    ],
  ])("%s sends its command with the scope's project", async (_name, run, command, args) => {
    const fake = fakeBridge();
    fake.setChats([summary("a", { active: true }), summary("b")]);
    const scope = new ChatScope("p1", fake.bridge);
    await scope.load();
    fake.calls.length = 0;
    expect(await run(scope)).toBe(true);
    expect(fake.calls[0]).toEqual({ command, args });
  });

  it("creates a chat first when sending with none shown", async () => {
    const fake = fakeBridge();
    fake.answers.create_chat = () => Promise.resolve(summary("new"));
    const scope = new ChatScope(null, fake.bridge);
    await scope.load();
    expect(await scope.send("Hi", false)).toBe(true);
    expect(fake.calls.slice(1, 3)).toEqual([
      { command: "create_chat", args: { projectId: null } },
      {
        command: "send_chat_message",
        args: {
          chatId: "new",
          projectId: null,
          prompt: "Hi",
          includeOverview: false,
          sourceIds: [],
          scopeProjectIds: [],
        },
      },
    ]);
  });

  it("choosing the shown chat sends no command", async () => {
    const fake = fakeBridge();
    fake.setChats([summary("a", { active: true })]);
    const scope = new ChatScope("p1", fake.bridge);
    await scope.load();
    fake.calls.length = 0;
    expect(await scope.open("a")).toBe(false);
    expect(fake.calls).toEqual([]);
    expect(scope.getSnapshot().busy).toBe(false);
  });

  it("refuses a file decision in the global scope without a command", async () => {
    const fake = fakeBridge();
    const scope = new ChatScope(null, fake.bridge);
    scope.attach();
    await settle();
    fake.calls.length = 0;
    expect(await scope.decideAction("a", "x1", true)).toBe(false);
    expect(fake.commands()).toEqual([]);
    expect(scope.getSnapshot().error).toBe(GLOBAL_DECISION_REFUSAL);
    expect(scope.getSnapshot().errorInfo?.operation).toBe("decide_assistant_action");
  });
});

describe("change notification", () => {
  it.each<[string | null, string | null, boolean]>([
    ["p1", "p1", true],
    ["p1", "p2", false],
    ["p1", null, false],
    [null, null, true],
    [null, "p1", false],
  ])("a scope of %s reloads on an event for %s: %s", async (scopeId, eventId, reloads) => {
    const fake = fakeBridge();
    const scope = new ChatScope(scopeId, fake.bridge);
    scope.attach();
    await settle();
    expect(fake.commands()).toEqual(["list_chats"]);
    fake.emit(eventId);
    await settle();
    expect(fake.commands().length).toBe(reloads ? 2 : 1);
  });

  it("stops listening at the last detach and drops a load that was running", async () => {
    const fake = fakeBridge();
    const listed = deferred<ChatSummary[]>();
    fake.answers.list_chats = () => listed.promise;
    const scope = new ChatScope("p1", fake.bridge);
    const detachView = scope.attach();
    const detachShell = scope.attach();
    await settle();
    detachView();
    expect(fake.listening()).toBe(true);
    detachShell();
    expect(fake.listening()).toBe(false);
    listed.resolve([summary("late")]);
    await settle();
    expect(scope.getSnapshot().chats).toEqual([]);
    fake.emit("p1");
    await settle();
    expect(fake.commands()).toEqual(["list_chats"]);
  });

  it("shows a failed registration and still loads once", async () => {
    const fake = fakeBridge();
    fake.bridge.listen = () => Promise.reject(new Error("event bridge closed"));
    fake.answers.list_chats = () => Promise.reject("database is locked");
    const scope = new ChatScope("p1", fake.bridge);
    scope.attach();
    await settle();
    expect(fake.commands()).toEqual(["list_chats"]);
    expect(scope.getSnapshot().errorInfo?.operation).toBe("list_chats");
    expect(scope.getSnapshot().loading).toBe(false);
  });
});
