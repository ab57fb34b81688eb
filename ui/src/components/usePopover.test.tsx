// Closing a popover without a choice: which presses, focus moves and scrolls close it.
import { fireEvent, render } from "@testing-library/react";
import { useRef } from "react";
import { describe, expect, it, vi } from "vitest";
import { usePopover, type PopoverDismissal } from "./usePopover";

type Options = Omit<PopoverDismissal, "inside">;

function Popover({ close, options }: { close: () => void; options: Options }) {
  const trigger = useRef<HTMLButtonElement>(null);
  const popup = useRef<HTMLDivElement>(null);
  usePopover(true, close, { inside: [trigger, popup], ...options });
  return (
    <>
      <button ref={trigger}>Trigger</button>
      <div ref={popup}>
        <button>Inside</button>
      </div>
      <button>Elsewhere</button>
    </>
  );
}

function renderPopover(options: Options) {
  const close = vi.fn();
  const view = render(<Popover close={close} options={options} />);
  const button = (name: string) => view.getByRole("button", { name });
  return { close, button };
}

describe("usePopover", () => {
  it.each<[string, Options, (button: (name: string) => HTMLElement) => void, boolean]>([
    ["a press inside", {}, (button) => fireEvent.pointerDown(button("Inside")), false],
    ["a press on the trigger", {}, (button) => fireEvent.pointerDown(button("Trigger")), false],
    ["a press outside", {}, (button) => fireEvent.pointerDown(button("Elsewhere")), true],
    ["focus outside, not asked for", {}, (button) => fireEvent.focusIn(button("Elsewhere")), false],
    ["focus inside", { focus: true }, (button) => fireEvent.focusIn(button("Inside")), false],
    ["focus outside", { focus: true }, (button) => fireEvent.focusIn(button("Elsewhere")), true],
    [
      "a context menu outside",
      { contextMenu: true },
      (button) => fireEvent.contextMenu(button("Elsewhere")),
      true,
    ],
    ["a resize, not asked for", {}, () => fireEvent(window, new Event("resize")), false],
    ["a resize", { window: true }, () => fireEvent(window, new Event("resize")), true],
    ["the window losing focus", { window: true }, () => fireEvent(window, new Event("blur")), true],
    ["a scroll, not asked for", {}, (button) => fireEvent.scroll(button("Elsewhere")), false],
    ["any scroll", { scroll: "any" }, (button) => fireEvent.scroll(button("Elsewhere")), true],
  ])("%s", (_name, options, act, closes) => {
    const { close, button } = renderPopover(options);
    act(button);
    expect(close).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  it("measures on opening what a scroll is compared with, and closes only when it changed", () => {
    const measured = vi.fn();
    let moved = false;
    const { close, button } = renderPopover({
      scroll: () => {
        measured();
        return () => moved;
      },
    });
    fireEvent.scroll(button("Elsewhere"));
    expect(close).not.toHaveBeenCalled();
    moved = true;
    fireEvent.scroll(button("Elsewhere"));
    expect(close).toHaveBeenCalledOnce();
    expect(measured).toHaveBeenCalledOnce();
  });
});
