// File actions in a project view: saved files reported once per view, one decision at a time, and
// an approval that waits for open editors to save before the command goes out.
import { renderHook } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { ChatMessage, FileAction } from "../../../api/records";
import { DecisionRunner, takeNewlyAppliedPaths, type DecisionSteps } from "./fileActions";
import { useAppliedFileReports } from "./useAssistantActions";
import { deferred } from "../../../test/deferred";

function action(id: string, path: string, status: FileAction["status"], projectId = "p1") {
  return {
    id,
    projectId,
    chatId: "c1",
    messageId: "m1",
    path,
    status,
    content: "text",
    beforeContent: null,
    expectedRevision: null,
    reason: null,
    error: null,
    createdAt: 1,
  } satisfies FileAction;
}

function reply(id: string, actions: FileAction[]): ChatMessage {
  return { id, role: "assistant", content: "", status: "complete", createdAt: 1, actions };
}

describe("takeNewlyAppliedPaths", () => {
  it.each<[string, ChatMessage[], string[]]>([
    [
      "only applied actions of the view's project",
      [
        reply("m1", [
          action("a1", "docs/new.md", "applied"),
          action("a2", "pending.md", "pending"),
          action("a3", "applying.md", "applying"),
          action("a4", "declined.md", "declined"),
          action("a5", "failed.md", "failed"),
          action("a6", "other.md", "applied", "p2"),
        ]),
        { id: "u1", role: "user", content: "hi", status: "complete", createdAt: 1 },
        reply("m2", [action("a7", "README.md", "applied")]),
      ],
      ["docs/new.md", "README.md"],
    ],
    [
      "a path written twice once",
      [
        reply("m1", [action("a1", "a.md", "applied")]),
        reply("m2", [action("a2", "a.md", "applied")]),
      ],
      ["a.md"],
    ],
    ["nothing for messages without actions", [reply("m1", [])], []],
  ])("reports %s", (_, messages, expected) => {
    expect(takeNewlyAppliedPaths(messages, "p1", new Set())).toEqual(expected);
  });

  it("reports an action once, and a later applied one on its own", () => {
    const reported = new Set<string>();
    const opened = [
      reply("m1", [action("a1", "a.md", "applied"), action("a2", "b.md", "pending")]),
    ];
    expect(takeNewlyAppliedPaths(opened, "p1", reported)).toEqual(["a.md"]);
    expect(takeNewlyAppliedPaths(opened, "p1", reported)).toEqual([]);
    const approved = [
      reply("m1", [action("a1", "a.md", "applied"), action("a2", "b.md", "applied")]),
    ];
    expect(takeNewlyAppliedPaths(approved, "p1", reported)).toEqual(["b.md"]);
    // A pending action is not remembered: once applied it is still reported.
    expect(reported).toEqual(new Set(["a1", "a2"]));
  });
});

describe("useAppliedFileReports", () => {
  it("calls the host once per newly saved set across reloads of the chat", () => {
    const onFilesChanged = vi.fn();
    const first = [reply("m1", [action("a1", "a.md", "applied")])];
    const { rerender } = renderHook(
      ({ messages }) => useAppliedFileReports(messages, "p1", onFilesChanged),
      { initialProps: { messages: first } },
    );
    // Every reload brings new message objects with the same content.
    rerender({ messages: structuredClone(first) });
    rerender({
      messages: [reply("m1", [action("a1", "a.md", "applied"), action("a2", "b.md", "applied")])],
    });
    expect(onFilesChanged.mock.calls).toEqual([[["a.md"]], [["b.md"]]]);
  });

  it("remembers nothing while the host gives no callback", () => {
    const messages = [reply("m1", [action("a1", "a.md", "applied")])];
    const onFilesChanged = vi.fn();
    const { rerender } = renderHook(
      ({ callback }) => useAppliedFileReports(messages, "p1", callback),
      { initialProps: { callback: undefined as ((paths: string[]) => void) | undefined } },
    );
    rerender({ callback: onFilesChanged });
    expect(onFilesChanged.mock.calls).toEqual([[["a.md"]]]);
  });
});

describe("DecisionRunner", () => {
  function setUp(beforeApprove?: () => Promise<void>) {
    const events: string[] = [];
    const answer = deferred<boolean>();
    const steps: DecisionSteps = {
      beforeApprove,
      decideAction: vi.fn((_chat: string, actionId: string, approve: boolean) => {
        events.push(`${approve ? "approve" : "decline"} ${actionId}`);
        return answer.promise;
      }),
    };
    const runner = new DecisionRunner((running) => events.push(running ? "running" : "idle"));
    return { events, answer, steps, runner };
  }

  it("runs one decision at a time and resolves to the command's result", async () => {
    const { events, answer, steps, runner } = setUp();
    const first = runner.decide(steps, "c1", "a1", false);
    expect(await runner.decide(steps, "c1", "a2", true)).toBe(false);
    answer.resolve(false);
    expect(await first).toBe(false);
    expect(events).toEqual(["running", "decline a1", "idle"]);
    expect(runner.isRunning).toBe(false);
  });

  it("sends an approval only after pending editor saves finished", async () => {
    const saves = deferred<void>();
    const { events, answer, steps, runner } = setUp(() => {
      events.push("saving editors");
      return saves.promise;
    });
    const decision = runner.decide(steps, "c1", "a1", true);
    await Promise.resolve();
    expect(events).toEqual(["running", "saving editors"]);
    saves.resolve();
    answer.resolve(true);
    expect(await decision).toBe(true);
    expect(events).toEqual(["running", "saving editors", "approve a1", "idle"]);
  });

  it("declines without waiting for editors", async () => {
    const beforeApprove = vi.fn(() => new Promise<void>(() => {}));
    const { answer, steps, runner } = setUp(beforeApprove);
    const decision = runner.decide(steps, "c1", "a1", false);
    answer.resolve(true);
    expect(await decision).toBe(true);
    expect(beforeApprove).not.toHaveBeenCalled();
  });

  it("sends nothing when an editor could not save, and frees the view", async () => {
    const refusal = new Error("Could not save notes.md");
    const { events, steps, runner } = setUp(() => Promise.reject(refusal));
    await expect(runner.decide(steps, "c1", "a1", true)).rejects.toBe(refusal);
    expect(steps.decideAction).not.toHaveBeenCalled();
    expect(events).toEqual(["running", "idle"]);
  });
});
