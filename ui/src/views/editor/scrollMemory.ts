// The scroll memory: a scrollable element's position kept in local storage under a key. On
// attaching, the stored position is restored, again on each change of the element's content or
// size until it holds or the user takes over; afterwards every scroll is stored.
import { readStored, writeStored } from "../../state/storage";

interface Position {
  top: number;
  left: number;
}

function readPosition(key: string): Position {
  try {
    const value = JSON.parse(readStored(key) ?? "null") as Partial<Position> | null;
    const clean = (number: unknown) =>
      typeof number === "number" && Number.isFinite(number) && number > 0 ? number : 0;
    return { top: clean(value?.top), left: clean(value?.left) };
  } catch {
    return { top: 0, left: 0 };
  }
}

/** Attaches the memory to an element; returns the function that detaches it. */
export function attachScrollMemory(element: HTMLElement, key: string): () => void {
  const stored = readPosition(key);
  let restoring = true;
  const holds = () =>
    Math.abs(element.scrollTop - stored.top) <= 1 &&
    Math.abs(element.scrollLeft - stored.left) <= 1;
  const restore = () => {
    if (!restoring) return;
    element.scrollTo({ top: stored.top, left: stored.left });
    if (holds()) restoring = false;
  };
  const takeOver = () => {
    restoring = false;
  };
  const onScroll = () => {
    if (restoring) return;
    writeStored(key, JSON.stringify({ top: element.scrollTop, left: element.scrollLeft }));
  };
  const userEvents = ["wheel", "pointerdown", "keydown", "touchstart"] as const;
  for (const name of userEvents) element.addEventListener(name, takeOver, { passive: true });
  element.addEventListener("scroll", onScroll, { passive: true });
  const observers: { disconnect: () => void }[] = [];
  if (typeof ResizeObserver !== "undefined") {
    const resized = new ResizeObserver(restore);
    resized.observe(element);
    for (const child of Array.from(element.children)) resized.observe(child);
    observers.push(resized);
  }
  if (typeof MutationObserver !== "undefined") {
    const changed = new MutationObserver(restore);
    changed.observe(element, { childList: true, subtree: true, characterData: true });
    observers.push(changed);
  }
  restore();
  const frame = window.requestAnimationFrame(restore);
  return () => {
    window.cancelAnimationFrame(frame);
    for (const name of userEvents) element.removeEventListener(name, takeOver);
    element.removeEventListener("scroll", onScroll);
    for (const observer of observers) observer.disconnect();
  };
}
