// The page's shell object: the one door from the page to the program. The desktop program (and
// the browser-test harness) defines `window.__QUILLET__` before any page script runs; an ordinary
// browser has none, and the front end then runs without local access.

/** Removes an event subscription; calling it twice is harmless. */
export type Unsubscribe = () => void;

/**
 * The current window, as far as the page may drive it.
 *
 * - `show()`: shows and focuses the window (used by the start-up page).
 * - `destroy()`: destroys the window, which ends the program; rejects with a sentence when the
 *   window cannot be destroyed.
 * - `onCloseRequested(handler)`: while a handler is registered, closing the window only calls it;
 *   the page decides and calls `destroy()`. Returns the function that removes the handler (or a
 *   promise of it).
 */
export interface QuilletWindow {
  show(): void | Promise<void>;
  destroy(): Promise<void>;
  onCloseRequested(handler: () => void): Unsubscribe | Promise<Unsubscribe>;
}

/**
 * What the desktop program (and the browser-test harness) defines as `window.__QUILLET__` before
 * any page script runs.
 *
 * - `invoke(command, args)`: runs a named back-end command with a JSON object of camelCase
 *   arguments. Resolves with the command's JSON result (null for a command that returns nothing);
 *   rejects with the command's failure sentence as a string.
 * - `listen(event, handler)`: subscribes to a back-end event ("library-changed",
 *   "maintenance-error", "assistant-changed", "assistant-files-changed"); the handler receives
 *   the event's JSON payload (null when it has none). Returns the function that ends the
 *   subscription (or a promise of it).
 * - `window`: the current window (above).
 */
export interface QuilletShell {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Unsubscribe | Promise<Unsubscribe>;
  window: QuilletWindow;
}

declare global {
  interface Window {
    __QUILLET__?: QuilletShell;
  }
}

/** The command of the README that builds and starts the desktop program. */
export const DESKTOP_START_COMMAND = "scripts/run";

/** Reads the shell object of this page; undefined in an ordinary browser. */
export function findShell(): QuilletShell | undefined {
  return typeof window === "undefined" ? undefined : window.__QUILLET__;
}
