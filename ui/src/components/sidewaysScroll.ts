// The window's engine draws a box's horizontal scroll bar over the bottom of the box's content,
// and the bar takes every click in the box's last 21 px (--scrollbar-room), drawn or faded. A box
// that scrolls sideways and holds controls is marked while its content is wider than the box, and
// its style makes room for the bar below the content then; while nothing scrolls, no room is
// taken.
import { useEffect } from "react";

/** The attribute a box carries while its content is wider than the box. */
const SCROLLS_SIDEWAYS = "data-scrolls-sideways";

/**
 * Keeps the mark of `box` up to date while it is on the page: when the box or one of its children
 * changes size, and when children come or go. The mark is an attribute React does not manage, so
 * a render never clears it.
 */
export function useSidewaysScrollMark(box: HTMLElement | null): void {
  useEffect(() => {
    if (!box) return;
    const update = () => box.toggleAttribute(SCROLLS_SIDEWAYS, box.scrollWidth > box.clientWidth);
    update();
    if (typeof ResizeObserver === "undefined") return;
    const resized = new ResizeObserver(update);
    const observe = () => {
      resized.disconnect();
      resized.observe(box);
      for (const child of box.children) resized.observe(child);
    };
    observe();
    const changed = new MutationObserver(() => {
      observe();
      update();
    });
    changed.observe(box, { childList: true });
    return () => {
      resized.disconnect();
      changed.disconnect();
      box.removeAttribute(SCROLLS_SIDEWAYS);
    };
  }, [box]);
}
