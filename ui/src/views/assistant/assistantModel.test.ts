// The Assistant's pure rules: when sending is allowed, the history's empty texts, the stored
// history width and the composer's submit steps.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatSummary } from "../../api/records";
import {
  HISTORY_WIDTH_KEY,
  emptyState,
  historyEmptyText,
  sendingAllowed,
  storedHistoryWidth,
  submitMessage,
  visibleChats,
  type PreparedSources,
  type SendingFlags,
  type SubmitSteps,
} from "./assistantModel";
import { deferred } from "../../test/deferred";

const ALLOWED: SendingFlags = {
  bridgeAvailable: true,
  modelReady: true,
  preferencesSaving: false,
  scopeLoading: false,
  scopeBusy: false,
  decisionRunning: false,
  accessLoaded: true,
  accessSaving: false,
  sourcesPreparing: false,
  sendInProgress: false,
  chatPending: false,
  chatArchived: false,
  text: "What changed?",
};

describe("sendingAllowed", () => {
  it("allows a question when every condition holds", () => {
    expect(sendingAllowed(ALLOWED)).toBe(true);
  });

  it.each<[string, Partial<SendingFlags>]>([
    ["no command bridge", { bridgeAvailable: false }],
    ["model not ready", { modelReady: false }],
    ["preferences being saved", { preferencesSaving: true }],
    ["scope loading", { scopeLoading: true }],
    ["scope busy", { scopeBusy: true }],
    ["file decision running", { decisionRunning: true }],
    ["access not loaded", { accessLoaded: false }],
    ["access being saved", { accessSaving: true }],
    ["sources being prepared", { sourcesPreparing: true }],
    ["send in progress", { sendInProgress: true }],
    ["chat pending", { chatPending: true }],
    ["chat archived", { chatArchived: true }],
    ["empty text", { text: "" }],
    ["only white space", { text: " \n\t " }],
  ])("refuses with %s", (_case, change) => {
    expect(sendingAllowed({ ...ALLOWED, ...change })).toBe(false);
  });
});

describe("history", () => {
  const chat = (id: string, archived: boolean): ChatSummary => ({
    id,
    projectId: null,
    title: id,
    updatedAt: 0,
    pending: false,
    archived,
    active: false,
  });

  it.each<[string, ChatSummary[], boolean, boolean, string | undefined]>([
    ["no chats", [], false, false, "No conversations yet"],
    [
      "only archived chats, hidden",
      [chat("a", true)],
      false,
      false,
      "No active conversations. Show archived chats to view them.",
    ],
    ["only archived chats, shown", [chat("a", true)], true, false, undefined],
    ["still loading", [], false, true, undefined],
  ])("with %s says %s", (_case, chats, showArchived, loading, text) => {
    const rows = visibleChats(chats, showArchived);
    expect(historyEmptyText(chats, rows.length, loading)).toBe(text);
  });

  afterEach(() => localStorage.clear());

  it.each([
    ["10", 50],
    ["400", 370],
    ["120", 120],
    ["wide", 200],
    ["", 200],
  ])("reads a stored width of %j as %d", (stored, width) => {
    localStorage.setItem(HISTORY_WIDTH_KEY, stored);
    expect(storedHistoryWidth()).toBe(width);
  });
});

describe("emptyState", () => {
  const base = {
    scope: "project" as const,
    loading: false,
    bridgeAvailable: true,
    preferencesLoaded: true,
    modelReady: true,
  };
  it.each([
    [{}, "What are you working on?", /^Drag project files/],
    [{ scope: "global" as const }, "Ask across your workspace", /^Your project catalog/],
    [{ loading: true }, "Opening conversations…", /^Drag project files/],
    [{ bridgeAvailable: false }, "What are you working on?", /^Open the desktop app/],
    [{ modelReady: false }, "What are you working on?", /^Choose a connected provider/],
    [{ modelReady: false, preferencesLoaded: false }, "What are you working on?", /^Drag/],
  ])("%j", (change, heading, text) => {
    const state = emptyState({ ...base, ...change });
    expect(state.heading).toBe(heading);
    expect(state.text).toMatch(text);
  });
});

/** Submit steps that record what happened; `reset` bumps the composer's reset counter. */
function steps(change: Partial<SubmitSteps> = {}) {
  let counter = 0;
  const log: string[] = [];
  const sent: unknown[][] = [];
  const base: SubmitSteps = {
    text: "  Summarise notes.md  ",
    includeOverview: true,
    resetCount: () => counter,
    prepare: () => Promise.resolve({ sourceIds: ["s1"], projectIds: ["p1", "p1", "p2"] }),
    send: (...args) => {
      sent.push(args);
      return Promise.resolve(true);
    },
    setSending: (sending) => log.push(sending ? "sending" : "idle"),
    setSourceError: (failure) => log.push(failure === null ? "clear" : `error:${String(failure)}`),
    onSent: (submitted) => log.push(`sent:${submitted}`),
    ...change,
  };
  return { steps: base, log, sent, reset: () => (counter += 1) };
}

describe("submitMessage", () => {
  it("sends the trimmed text with the prepared sources and distinct projects", async () => {
    const run = steps();
    await submitMessage(run.steps);
    expect(run.sent).toEqual([["Summarise notes.md", true, ["s1"], ["p1", "p2"]]]);
    expect(run.log).toEqual(["sending", "clear", "sent:  Summarise notes.md  ", "idle"]);
  });

  it("stops at a failed save guard or preparation and shows it as the source error", async () => {
    for (const change of [
      { beforePrepare: () => Promise.reject(new Error("Unsaved edits")) },
      { prepare: () => Promise.reject(new Error("Unsaved edits")) },
    ]) {
      const run = steps(change);
      await submitMessage(run.steps);
      expect(run.sent).toEqual([]);
      expect(run.log).toEqual(["sending", "clear", "error:Error: Unsaved edits", "idle"]);
    }
  });

  it("keeps the question unsent when the preparation resolves to nothing", async () => {
    const run = steps({ prepare: () => Promise.resolve(null) });
    await submitMessage(run.steps);
    expect(run.sent).toEqual([]);
    expect(run.log).toEqual(["sending", "clear", "idle"]);
  });

  it.each(["guard", "preparation", "send"] as const)(
    "drops a submit whose composer was reset during its %s",
    async (step) => {
      const gate = deferred<void>();
      const sources = deferred<PreparedSources>();
      const sending = deferred<boolean>();
      let sendCalled = false;
      const run = steps({
        beforePrepare: () => gate.promise,
        prepare: () => sources.promise,
        send: () => {
          sendCalled = true;
          return sending.promise;
        },
      });
      const done = submitMessage(run.steps);
      if (step === "guard") run.reset();
      gate.resolve();
      await vi.waitFor(() => expect(run.log).toContain("clear"));
      if (step === "preparation") run.reset();
      sources.resolve({ sourceIds: [], projectIds: [] });
      if (step === "send") {
        await vi.waitFor(() => expect(sendCalled).toBe(true));
        run.reset();
      }
      sending.resolve(true);
      await done;
      expect(run.log.some((entry) => entry.startsWith("sent:"))).toBe(false);
      expect(run.log.at(-1)).toBe("idle");
    },
  );
});
