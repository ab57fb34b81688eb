// How a popover (a list, a menu, a small panel) closes without a choice: a press outside it, and
// as each popover needs, the focus moving away, a context menu elsewhere, a scroll that moves its
// anchor, or the window resizing or losing focus. Escape stays with each popover's own key
// handler, because where the focus goes afterwards differs between them.
import { useEffect, useRef, type RefObject } from "react";

export interface PopoverDismissal {
  /**
   * What counts as inside: the elements (the popover, its trigger) a press within keeps it open,
   * or a test of the pressed node.
   */
  inside: readonly RefObject<Element | null>[] | ((target: Node) => boolean);
  /** Also closes when the focus moves outside. */
  focus?: boolean;
  /** Also closes on a context menu opened outside. */
  contextMenu?: boolean;
  /**
   * Which scrolls close it: every scroll ("any"), or those the test accepts; the factory runs
   * when the popover opens, so the test can compare with positions measured then.
   */
  scroll?: "any" | (() => (event: Event) => boolean);
  /** Also closes when the window is resized or loses the focus. */
  window?: boolean;
}

/**
 * While `open`, calls `close` on the events `dismissal` names. `close` and `dismissal` are read
 * when an event arrives, so they need no memoising; what scrolls are measured against is fixed
 * when the popover opens, and again when `anchor` changes while it is open.
 */
export function usePopover(
  open: boolean,
  close: () => void,
  dismissal: PopoverDismissal,
  anchor?: unknown,
): void {
  const latest = useRef({ close, dismissal });
  useEffect(() => {
    latest.current = { close, dismissal };
  });
  useEffect(() => {
    if (!open) return;
    const { dismissal: options } = latest.current;
    const dismiss = () => latest.current.close();
    const outside = (target: EventTarget | null) => {
      if (!(target instanceof Node)) return true;
      const { inside } = latest.current.dismissal;
      return typeof inside === "function"
        ? !inside(target)
        : !inside.some((ref) => ref.current?.contains(target));
    };
    const onOutside = (event: Event) => {
      if (outside(event.target)) dismiss();
    };
    const scrollCloses = options.scroll === "any" ? () => true : options.scroll?.();
    const onScroll = (event: Event) => {
      if (scrollCloses?.(event)) dismiss();
    };
    const listeners: [EventTarget, string, (event: Event) => void, boolean][] = [
      [document, "pointerdown", onOutside, true],
    ];
    if (options.focus) listeners.push([document, "focusin", onOutside, false]);
    if (options.contextMenu) listeners.push([document, "contextmenu", onOutside, true]);
    if (scrollCloses) listeners.push([window, "scroll", onScroll, true]);
    if (options.window) {
      listeners.push([window, "resize", dismiss, false], [window, "blur", dismiss, false]);
    }
    for (const [target, name, listener, capture] of listeners) {
      target.addEventListener(name, listener, capture);
    }
    return () => {
      for (const [target, name, listener, capture] of listeners) {
        target.removeEventListener(name, listener, capture);
      }
    };
  }, [open, anchor]);
}
