import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ContextMenuProvider, useContextMenu } from "./ContextMenuService";
import { DialogProvider, useDialogs, type DialogService } from "./DialogService";
import { MarkdownView } from "./MarkdownView";
import { ResizeHandle } from "./ResizeHandle";

/** Starts a dialog request inside act, so the dialog it opens is rendered before assertions. */
function ask<T>(request: () => Promise<T>): Promise<T> {
  let pending!: Promise<T>;
  act(() => {
    pending = request();
  });
  return pending;
}

describe("dialog service", () => {
  function capture(): { current: DialogService | undefined; Probe: () => null } {
    const holder: { current: DialogService | undefined; Probe: () => null } = {
      current: undefined,
      Probe: () => {
        holder.current = useDialogs();
        return null;
      },
    };
    return holder;
  }

  it("answers an open choice with null when a second one is asked", async () => {
    const service = capture();
    render(
      <DialogProvider>
        <service.Probe />
      </DialogProvider>,
    );
    const actions = [{ value: "keep", label: "Keep" }];
    await waitFor(() => expect(service.current).toBeDefined());
    const first = ask(() => service.current!.choose({ title: "First", message: "One?", actions }));
    const second = ask(() =>
      service.current!.choose({ title: "Second", message: "Two?", actions }),
    );
    await expect(first).resolves.toBeNull();
    await userEvent.click(await screen.findByRole("button", { name: "Keep" }));
    await expect(second).resolves.toBe("keep");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it.each([
    ["the confirm button", "Remove", true],
    ["the cancel button", "Cancel", false],
    ["the close button", "Close", false],
  ])("confirm answered with %s gives %s", async (_name, button, answer) => {
    const service = capture();
    render(
      <DialogProvider>
        <service.Probe />
      </DialogProvider>,
    );
    const result = ask(() =>
      service.current!.confirm({
        title: "Remove source",
        message: "Remove it?",
        confirmLabel: "Remove",
        danger: true,
      }),
    );
    const dialog = await screen.findByRole("dialog", { name: "Remove source" });
    expect(screen.getByRole("button", { name: "Remove" })).toHaveClass("danger");
    await userEvent.click(screen.getByRole("button", { name: button }));
    await expect(result).resolves.toBe(answer);
    expect(dialog).not.toBeInTheDocument();
  });

  it("answers null and false without the service, and null on Escape", async () => {
    const outside = capture();
    render(<outside.Probe />);
    await expect(outside.current!.choose({ title: "t", message: "m", actions: [] })).resolves.toBe(
      null,
    );
    await expect(outside.current!.confirm({ title: "t", message: "m" })).resolves.toBe(false);

    const service = capture();
    render(
      <DialogProvider>
        <service.Probe />
      </DialogProvider>,
    );
    const result = ask(() =>
      service.current!.choose({
        title: "Pick",
        message: "Which?",
        actions: [{ value: "a", label: "A", description: "The first" }],
      }),
    );
    fireEvent.keyDown(await screen.findByRole("dialog", { name: "Pick" }), { key: "Escape" });
    await expect(result).resolves.toBeNull();
  });
});

describe("resize handle", () => {
  function Panel({ edge, start }: { edge: "left" | "right"; start: number }) {
    const [width, setWidth] = useState(start);
    return <ResizeHandle width={width} onResize={setWidth} label="Resize panel" edge={edge} />;
  }

  it.each([
    ["right", 415, "{ArrowRight}", 420],
    ["right", 415, "{Shift>}{ArrowLeft}{/Shift}", 390],
    ["right", 200, "{ArrowLeft}", 190],
    ["left", 200, "{ArrowLeft}", 210],
    ["left", 200, "{Shift>}{ArrowRight}{/Shift}", 175],
    ["right", 200, "{Home}", 100],
    ["right", 200, "{End}", 420],
  ] as const)("%s edge at %d with %s gives %d", async (edge, start, keys, width) => {
    render(<Panel edge={edge} start={start} />);
    const handle = screen.getByRole("separator", { name: "Resize panel" });
    expect(handle).toHaveAttribute("title", "Resize panel (100–420px)");
    handle.focus();
    await userEvent.keyboard(keys);
    expect(handle).toHaveAttribute("aria-valuenow", String(width));
  });
});

describe("page context menu", () => {
  function Page({ onError = () => {} }: { onError?: (message: string) => void }) {
    return (
      <ContextMenuProvider
        onError={onError}
        workspaceActions={[
          {
            label: "Find files",
            run: () => Promise.reject(new Error("The index is busy.")),
          },
        ]}
      >
        <input type="password" aria-label="Key" defaultValue="secret" />
        <input type="text" aria-label="Name" defaultValue="Quillet" readOnly />
        <div className="selectable" data-testid="doc">
          Read <a href="https://example.org/guide">the guide</a>
        </div>
        <p data-testid="plain">Nothing here</p>
        <MarkdownView content={"# Notes\n\nRead [the manual](https://example.org/manual) first."} />
      </ContextMenuProvider>
    );
  }

  const menuState = () =>
    Object.fromEntries(
      screen
        .getAllByRole("menuitem")
        .map((item) => [
          item.textContent?.replace(/Ctrl\+\w$/, ""),
          !item.hasAttribute("disabled"),
        ]),
    );

  it.each([
    [
      "a password field",
      () => screen.getByLabelText("Key"),
      "Text actions",
      { Undo: true, Redo: true, Cut: false, Copy: false, Paste: true, "Select all": true },
    ],
    [
      "a read-only field",
      () => screen.getByLabelText("Name"),
      "Text actions",
      { Undo: false, Redo: false, Cut: false, Copy: false, Paste: false, "Select all": true },
    ],
    [
      "a link in selectable content",
      () => screen.getByText("the guide"),
      "Document actions",
      { Copy: false, "Select all": true, "Copy link address": true },
    ],
    [
      "rendered Markdown",
      () => screen.getByRole("heading", { name: "Notes" }),
      "Document actions",
      { Copy: false, "Select all": true },
    ],
    [
      "a link in rendered Markdown",
      () => screen.getByText("the manual"),
      "Document actions",
      { Copy: false, "Select all": true, "Copy link address": true },
    ],
    [
      "plain page content",
      () => screen.getByTestId("plain"),
      "Workspace actions",
      { "Find files": true },
    ],
  ])("right-clicking %s offers its actions", (_name, target, label, actions) => {
    render(<Page />);
    const event = fireEvent.contextMenu(target());
    expect(event).toBe(false); // the browser's own menu is suppressed
    expect(screen.getByRole("menu", { name: label })).toBeInTheDocument();
    expect(menuState()).toEqual(actions);
  });

  it("selects the whole of rendered Markdown with Select all", () => {
    render(<Page />);
    fireEvent.contextMenu(screen.getByText("the manual"));
    fireEvent.click(screen.getByRole("menuitem", { name: /^Select all/ }));
    const rendered = screen.getByRole("heading", { name: "Notes" }).parentElement;
    expect(window.getSelection()?.toString()).toBe(rendered?.textContent);
  });

  it("reports a failing action to the error banner and closes", async () => {
    const onError = vi.fn();
    render(<Page onError={onError} />);
    fireEvent.contextMenu(screen.getByTestId("plain"));
    await userEvent.click(screen.getByRole("menuitem", { name: "Find files" }));
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    await waitFor(() => expect(onError).toHaveBeenCalledWith("The index is busy."));
  });

  it("moves through enabled actions with wrap-around and closes on Escape", async () => {
    render(<Page />);
    fireEvent.contextMenu(screen.getByLabelText("Key"));
    expect(screen.getByRole("menuitem", { name: /^Undo/ })).toHaveFocus();
    await userEvent.keyboard("{ArrowUp}");
    expect(screen.getByRole("menuitem", { name: /^Select all/ })).toHaveFocus();
    await userEvent.keyboard("{ArrowDown}{ArrowDown}{ArrowDown}");
    expect(screen.getByRole("menuitem", { name: /^Paste/ })).toHaveFocus();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
  });
});

describe("the focus after a context menu closes", () => {
  /** A surface whose menu opens on its outer box, with the text area inside, as the editor's. */
  function Surface() {
    const open = useContextMenu();
    return (
      <div
        onContextMenu={(event) => open(event, "Editor actions", [{ label: "Undo", run: () => {} }])}
      >
        <textarea aria-label="Text" />
      </div>
    );
  }

  /** A focusable column whose rows open their menu on the row around the row's button. */
  function Column({ onOpen, withButton = true }: { onOpen: () => void; withButton?: boolean }) {
    const open = useContextMenu();
    return (
      <section tabIndex={-1} aria-label="Column">
        <div onContextMenu={(event) => open(event, "a.txt", [{ label: "Copy", run: () => {} }])}>
          {withButton && (
            <button type="button" onClick={onOpen}>
              a.txt
            </button>
          )}
        </div>
      </section>
    );
  }

  function Page({ onOpen = () => {}, withButton }: { onOpen?: () => void; withButton?: boolean }) {
    return (
      <ContextMenuProvider
        onError={() => {}}
        workspaceActions={[{ label: "Settings", run: () => {} }]}
      >
        <button type="button" aria-label="Find files" onClick={onOpen}>
          <svg data-testid="icon" />
        </button>
        <Surface />
        <Column onOpen={onOpen} withButton={withButton} />
      </ContextMenuProvider>
    );
  }

  // What holds the focus, and where the menu opens while it does.
  const places = [
    ["the text inside the editor's box", () => screen.getByLabelText("Text"), null],
    [
      "a row's button, the menu on its row",
      () => screen.getByRole("button", { name: "a.txt" }),
      null,
    ],
    [
      "an icon button, the page-wide menu on its picture",
      () => screen.getByRole("button", { name: "Find files" }),
      () => screen.getByTestId("icon"),
    ],
  ] as const;

  it.each(
    places.flatMap(([name, holder, target]) =>
      ["{Escape}", "{Tab}"].map((key) => [name, key, holder, target] as const),
    ),
  )("goes back to %s after %s, where the next key acts", async (_name, key, holder, target) => {
    const onOpen = vi.fn();
    render(<Page onOpen={onOpen} />);
    const held = holder();
    held.focus();
    fireEvent.contextMenu(target?.() ?? held);
    expect(screen.getByRole("menu")).toContainElement(document.activeElement as HTMLElement);
    await userEvent.keyboard(key);
    expect(screen.queryByRole("menu")).not.toBeInTheDocument();
    expect(held).toHaveFocus();
    if (held instanceof HTMLTextAreaElement) {
      await userEvent.keyboard("typed");
      expect(held).toHaveValue("typed");
    } else {
      await userEvent.keyboard("{Enter}");
      expect(onOpen).toHaveBeenCalledOnce();
    }
  });

  it("goes to the nearest focusable element around the trigger once the holder is gone", async () => {
    const { rerender } = render(<Page />);
    const button = screen.getByRole("button", { name: "a.txt" });
    button.focus();
    fireEvent.contextMenu(button);
    rerender(<Page withButton={false} />);
    await userEvent.keyboard("{Escape}");
    expect(screen.getByRole("region", { name: "Column" })).toHaveFocus();
  });
});
