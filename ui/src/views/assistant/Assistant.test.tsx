// The Assistant view on a page with a scripted desktop shell: the composer's keys and its reset
// rule, the pending state's controls, and the delete confirmation.
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { ChatMessage, ChatSummary, ChatView, Settings } from "../../api/records";
import { fakeShell } from "../../test/fakeShell";

const SETTINGS: Settings = {
  tools: [],
  aiBaseUrl: "http://127.0.0.1:1234/v1",
  aiModel: "qwen",
  aiHasKey: false,
  scanIntervalSeconds: 60,
};

function chat(id: string, change: Partial<ChatSummary> = {}): ChatSummary {
  return {
    id,
    projectId: "p1",
    title: `Chat ${id}`,
    updatedAt: 0,
    pending: false,
    archived: false,
    active: false,
    ...change,
  };
}

function message(id: string, role: ChatMessage["role"], content: string): ChatMessage {
  return { id, role, content, status: "complete", createdAt: 0 };
}

/**
 * A desktop shell whose chat commands answer from `views` (as copies, like the real bridge's
 * JSON); every call is recorded.
 */
function chatShell(views: ChatView[]) {
  const answers: Record<string, (args: Record<string, unknown>) => Promise<unknown>> = {
    ai_preferences: () => Promise.resolve({ selections: {} }),
    ai_provider_catalog: () => Promise.resolve({ connection: "ready", models: [] }),
    // A project chat sends only once its access mode is confirmed.
    get_assistant_access: () => Promise.resolve({ mode: "readOnly" }),
    list_chats: () => Promise.resolve(views.map((entry) => entry.chat)),
    get_chat: (args) => Promise.resolve(views.find((entry) => entry.chat.id === args.chatId)),
    open_chat: (args) => {
      for (const entry of views) entry.chat.active = entry.chat.id === args.chatId;
      return Promise.resolve(views.find((entry) => entry.chat.id === args.chatId));
    },
    send_chat_message: () => Promise.resolve(views[0]),
    delete_chat_message: (args) => {
      for (const entry of views)
        entry.messages = entry.messages.filter((item) => item.id !== args.messageId);
      return Promise.resolve(null);
    },
  };
  const { calls } = fakeShell((command, args) => {
    const answer = answers[command];
    if (!answer) return Promise.reject(new Error(`unexpected ${command}`));
    return answer(args).then((value) => structuredClone(value));
  }).install();
  const sent = () => calls.filter((call) => call.command === "send_chat_message");
  return { calls, answers, sent };
}

async function renderAssistant(views: ChatView[]) {
  vi.resetModules();
  const shell = chatShell(views);
  const [{ default: Assistant }, { ChatScope }] = await Promise.all([
    import("./Assistant"),
    import("./chatScope"),
  ]);
  const scope = new ChatScope("p1");
  const onError = vi.fn();
  const result = render(
    <Assistant
      scope={scope}
      projectName="Website"
      projectId="p1"
      settings={SETTINGS}
      onError={onError}
    />,
  );
  const box = screen.getByRole("textbox", { name: "Your question" });
  return { ...shell, ...result, scope, box, onError };
}

describe("composer", () => {
  it("sends on Enter, adds a line on Shift+Enter and leaves a composition alone", async () => {
    const view: ChatView = { chat: chat("a", { active: true }), messages: [] };
    const page = await renderAssistant([view]);
    const send = screen.getByRole("button", { name: "Send question" });
    await userEvent.type(page.box, "Hello{Shift>}{Enter}{/Shift}there");
    expect(page.box).toHaveValue("Hello\nthere");
    await waitFor(() => expect(send).toBeEnabled());

    fireEvent.keyDown(page.box, { key: "Enter", keyCode: 229 });
    fireEvent.keyDown(page.box, { key: "Enter", isComposing: true });
    expect(page.sent()).toEqual([]);

    fireEvent.keyDown(page.box, { key: "Enter" });
    await waitFor(() => expect(page.sent()).toHaveLength(1));
    expect(page.sent()[0]?.args).toMatchObject({
      chatId: "a",
      projectId: "p1",
      prompt: "Hello\nthere",
      sourceIds: [],
      scopeProjectIds: [],
    });
    await waitFor(() => expect(page.box).toHaveValue(""));
  });

  it("keeps the text when a message is deleted and clears it when another chat opens", async () => {
    const views: ChatView[] = [
      {
        chat: chat("a", { active: true }),
        messages: [message("m1", "user", "First"), message("m2", "assistant", "Reply")],
      },
      { chat: chat("b"), messages: [] },
    ];
    const page = await renderAssistant(views);
    await screen.findByRole("article", { name: "Your message" });
    await userEvent.type(page.box, "Draft question");

    const first = screen.getByRole("article", { name: "Your message" });
    await userEvent.click(within(first).getByRole("button", { name: "Delete message" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete this message?" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Delete message" }));
    await waitFor(() => expect(screen.queryByRole("article", { name: "Your message" })).toBeNull());
    expect(page.calls.map((call) => call.command)).toContain("delete_chat_message");
    expect(page.box).toHaveValue("Draft question");

    const history = screen.getByRole("complementary", { name: "Chat history" });
    await userEvent.click(within(history).getByRole("button", { name: "Chat b" }));
    await waitFor(() => expect(page.box).toHaveValue(""));
    expect(page.calls.filter((call) => call.command === "open_chat")).toHaveLength(1);
  });
});

describe("a pending reply", () => {
  it("offers stop instead of send and disables archive, delete and message deletion", async () => {
    const view: ChatView = {
      chat: chat("a", { active: true, pending: true }),
      messages: [
        message("m1", "user", "Question"),
        { ...message("m2", "assistant", ""), status: "pending" },
      ],
    };
    const page = await renderAssistant([view]);
    await screen.findByText("Waiting for the AI response…");
    expect(screen.queryByRole("button", { name: "Send question" })).toBeNull();
    const stop = screen.getByRole("button", { name: "Stop request" });
    const archive = screen.getByRole("button", { name: "Archive chat" });
    const remove = screen.getByRole("button", { name: "Delete chat" });
    expect(archive).toBeDisabled();
    expect(archive).toHaveAttribute("title", "Stop the request before archiving this chat");
    expect(remove).toBeDisabled();
    expect(remove).toHaveAttribute("title", "Stop the request before deleting this chat");
    for (const button of screen.getAllByRole("button", { name: "Delete message" })) {
      expect(button).toBeDisabled();
    }
    page.answers.stop_chat = () => {
      view.chat.pending = false;
      view.messages[1] = { ...view.messages[1]!, status: "stopped", content: "" };
      return Promise.resolve(view);
    };
    await waitFor(() => expect(stop).toBeEnabled());
    await userEvent.click(stop);
    await screen.findByText("Request stopped.");
    expect(screen.getByRole("button", { name: "Archive chat" })).toBeEnabled();
  });
});

describe("a long conversation", () => {
  it("renders a 500-message chat", async () => {
    const messages = Array.from({ length: 500 }, (_, index) =>
      index % 2 === 0
        ? message(`m${index}`, "user", `Question ${index}`)
        : message(
            `m${index}`,
            "assistant",
            `**Answer** ${index} with \`code\` and a [link](https://example.com)`,
          ),
    );
    const started = performance.now();
    await renderAssistant([{ chat: chat("a", { active: true }), messages }]);
    await waitFor(() => expect(screen.getAllByRole("article")).toHaveLength(500), {
      timeout: 60_000,
    });
    const elapsed = performance.now() - started;
    console.info(`Opening a 500-message chat took ${Math.round(elapsed)} ms (jsdom).`);
    await act(() => Promise.resolve());
  }, 90_000);
});
