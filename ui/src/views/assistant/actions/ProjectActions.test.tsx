// The access and file-action pieces as the Assistant view gets them: nothing in the global scope,
// cards held while the chat's reply is pending, and an approval that waits for editor saves and
// holds the picker and the other cards while it runs.
import { act, render, renderHook, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { ChatView, FileAction } from "../../../api/records";
import { useProjectActions, type ProjectActionsInput } from "./ProjectActions";

function action(id: string, path: string): FileAction {
  return {
    id,
    projectId: "p1",
    chatId: "c1",
    messageId: "m1",
    path,
    status: "pending",
    content: "text",
    beforeContent: null,
    expectedRevision: null,
    reason: null,
    error: null,
    createdAt: 1,
  };
}

function thread(pending: boolean): ChatView {
  return {
    chat: {
      id: "c1",
      projectId: "p1",
      title: "",
      updatedAt: 1,
      pending,
      archived: false,
      active: true,
    },
    messages: [
      {
        id: "m1",
        role: "assistant",
        content: "Here you go.",
        status: "complete",
        createdAt: 1,
        actions: [action("a1", "one.md"), action("a2", "two.md")],
      },
    ],
  };
}

function input(change: Partial<ProjectActionsInput>): ProjectActionsInput {
  return {
    projectId: "p1",
    thread: thread(false),
    scopeLoading: false,
    scopeBusy: false,
    sourcesPreparing: false,
    sendInProgress: false,
    decideAction: vi.fn(() => Promise.resolve(true)),
    accessCommands: {
      available: true,
      get: () => Promise.resolve("readOnly"),
      set: (_, mode) => Promise.resolve(mode),
    },
    ...change,
  };
}

function Harness(props: ProjectActionsInput) {
  const actions = useProjectActions(props);
  const message = props.thread?.messages[0];
  return (
    <div>
      <div role="toolbar">{actions.accessPicker}</div>
      {actions.accessErrorCard}
      {message && actions.renderAfterMessage(message)}
      <output>{actions.decisionRunning ? "deciding" : "idle"}</output>
    </div>
  );
}

describe("useProjectActions", () => {
  it("adds nothing to the global scope and never holds its sending", () => {
    const { result } = renderHook(() =>
      useProjectActions(input({ projectId: null, thread: thread(false) })),
    );
    expect(result.current.accessPicker).toBeNull();
    expect(result.current.accessErrorCard).toBeNull();
    expect(result.current.accessLoaded).toBe(true);
    expect(result.current.renderAfterMessage(thread(false).messages[0]!)).toBeNull();
  });

  it("holds the cards while the chat's reply is still pending", () => {
    render(<Harness {...input({ thread: thread(true) })} />);
    for (const button of screen.getAllByRole("button", { name: "Approve once" })) {
      expect(button).toBeDisabled();
    }
  });

  it("approves after editor saves, holding the picker and the other card meanwhile", async () => {
    let finishSaves!: () => void;
    const beforePrepareSources = vi.fn(
      () => new Promise<void>((resolve) => (finishSaves = resolve)),
    );
    const decideAction = vi.fn(() => Promise.resolve(true));
    render(<Harness {...input({ beforePrepareSources, decideAction })} />);
    const first = screen.getByRole("region", { name: "File change one.md" });
    const second = screen.getByRole("region", { name: "File change two.md" });
    const picker = screen.getByRole("combobox", { name: "Assistant access" });
    await vi.waitFor(() => expect(picker).toBeEnabled());
    await userEvent.click(within(first).getByRole("button", { name: "Approve once" }));
    expect(screen.getByRole("status")).toHaveTextContent("deciding");
    expect(within(second).getByRole("button", { name: "Approve once" })).toBeDisabled();
    expect(picker).toBeDisabled();
    expect(decideAction).not.toHaveBeenCalled();

    await act(async () => finishSaves());
    expect(decideAction).toHaveBeenCalledExactlyOnceWith("c1", "a1", true);
    expect(screen.getByRole("status")).toHaveTextContent("idle");
    expect(within(second).getByRole("button", { name: "Approve once" })).toBeEnabled();
    expect(picker).toBeEnabled();
  });

  it.each([
    ["a busy database offers a retry that confirms the mode", "database is locked", true],
    ["an unreadable setting offers none", "Project not found. Refresh your library.", false],
  ])("when the mode cannot be read, %s", async (_, failure, retryable) => {
    const get = vi
      .fn<() => Promise<"write">>()
      .mockRejectedValueOnce(new Error(failure))
      .mockResolvedValue("write");
    render(<Harness {...input({ accessCommands: { available: true, get, set: vi.fn() } })} />);
    const picker = screen.getByRole("combobox", { name: "Assistant access" });
    const card = await screen.findByRole("alert");
    expect(picker).toBeDisabled();
    const retry = within(card).queryByRole("button", { name: "Try again" });
    expect(retry !== null).toBe(retryable);
    if (!retry) return;
    await userEvent.click(retry);
    await vi.waitFor(() => expect(picker).toBeEnabled());
    expect(screen.queryByRole("alert")).toBeNull();
    expect(picker).toHaveTextContent("Allow write access");
  });
});
