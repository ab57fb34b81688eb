// What every floating menu does the same way: it sits inside the window with room to spare, and
// its keys close it (Escape, Tab) or move the focus among its enabled items (the arrows, Home,
// End), wrapping at either end; from its button, the arrows enter it at either end.
import type { KeyboardEvent } from "react";

const EDGE = 8;

/** Moves a menu to (x, y), or as near as the window allows with EDGE pixels to spare. */
export function placeInWindow(menu: HTMLElement, x: number, y: number): void {
  const box = menu.getBoundingClientRect();
  menu.style.left = `${Math.max(EDGE, Math.min(x, window.innerWidth - box.width - EDGE))}px`;
  menu.style.top = `${Math.max(EDGE, Math.min(y, window.innerHeight - box.height - EDGE))}px`;
}

/** Handles a key pressed in a menu whose items `itemSelector` finds inside `menu`. */
export function onMenuKey(
  event: KeyboardEvent<HTMLElement>,
  menu: HTMLElement | null,
  itemSelector: string,
  dismiss: () => void,
): void {
  if (event.key === "Escape" || event.key === "Tab") {
    event.preventDefault();
    event.stopPropagation();
    dismiss();
    return;
  }
  const items = Array.from(menu?.querySelectorAll<HTMLElement>(itemSelector) ?? []);
  if (items.length === 0) return;
  const current = items.indexOf(document.activeElement as HTMLElement);
  let next: number | undefined;
  if (event.key === "ArrowDown") next = (current + 1) % items.length;
  else if (event.key === "ArrowUp") next = current <= 0 ? items.length - 1 : current - 1;
  else if (event.key === "Home") next = 0;
  else if (event.key === "End") next = items.length - 1;
  if (next === undefined) return;
  event.preventDefault();
  items[next]?.focus();
}
