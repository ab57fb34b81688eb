// The page's shell object: the one door from the page to the program. The desktop program (and
// the browser-test harness) defines `window.__QUILLET__` before any page script runs; an ordinary
// browser has none, and the front end then runs without local access.

/** Removes an event subscription; calling it twice is harmless. */
export type Unsubscribe = () => void;

/**
 * What the desktop program injects as `window.__QUILLET__`.
 *
 * - `invoke(command, args)`: runs a named back-end command with a JSON object of camelCase
 *   arguments. Resolves with the command's JSON result (null for a command that returns nothing);
 *   rejects with the command's failure sentence as a string.
 * - `listen(event, handler)`: subscribes to a back-end event ("library-changed",
 *   "maintenance-error", "assistant-changed") or to the window event "window-close-requested";
 *   the handler receives the event's JSON payload (null when it has none). Resolves with the
 *   function that ends the subscription.
 * - `showWindow()`: shows and focuses the window (used by the start-up page).
 * - `destroyWindow()`: destroys the window, which ends the program. Rejects with a sentence when
 *   the window cannot be destroyed.
 *
 * While the shell object exists, closing the window never closes it directly: the program emits
 * "window-close-requested" and waits for the page to call `destroyWindow`.
 */
export interface QuilletShell {
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unsubscribe>;
  showWindow(): Promise<void>;
  destroyWindow(): Promise<void>;
}

declare global {
  interface Window {
    __QUILLET__?: QuilletShell;
  }
}

/** The event the program emits when the user asks to close the window. */
export const WINDOW_CLOSE_REQUESTED = "window-close-requested";

/** The command of the README that builds and starts the desktop program. */
export const DESKTOP_START_COMMAND = "scripts/run";

/** Reads the shell object of this page; undefined in an ordinary browser. */
export function findShell(): QuilletShell | undefined {
  return typeof window === "undefined" ? undefined : window.__QUILLET__;
}
