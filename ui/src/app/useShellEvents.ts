// While the page runs inside the desktop program, the shell follows the program: the library is
// read again every 5 seconds (silently) and on "library-changed", maintenance errors show in the
// banner, the window's close request goes to the shell, and the workspaces are read once at
// start. Outside the program no event ever arrives and nothing changes the library behind the
// page, so nothing runs.
import { useEffect, useRef } from "react";
import { IN_DESKTOP_SHELL, errorText, listenEvent, onWindowCloseRequested } from "../api/commands";
import type { LibrarySnapshot } from "../api/records";
import type { Unsubscribe } from "../api/shell";

export const REFRESH_INTERVAL_MS = 5000;

export interface ShellEventHandlers {
  /** Reads the library and applies it. */
  refreshSnapshot: () => Promise<LibrarySnapshot>;
  /** Shows a sentence in the error banner. */
  showBanner: (text: string) => void;
  /** Reads the workspaces. */
  loadWorkspaces: () => Promise<void>;
  /** Answers the window's request to close. */
  requestClose: () => Promise<void>;
}

/** Runs the refresh timer and the subscriptions for as long as the calling component lives. */
export function useShellEvents({
  refreshSnapshot,
  showBanner,
  loadWorkspaces,
  requestClose,
}: ShellEventHandlers): void {
  // The handlers of the subscriptions always reach the latest callbacks.
  const latest = useRef({ requestClose, loadWorkspaces });
  useEffect(() => {
    latest.current = { requestClose, loadWorkspaces };
  }, [requestClose, loadWorkspaces]);

  useEffect(() => {
    if (!IN_DESKTOP_SHELL) return;
    // Keeps the handlers quiet once the component is torn down.
    let alive = true;
    const showError = (failure: unknown) => showBanner(errorText(failure));
    void latest.current.loadWorkspaces();
    const timer = window.setInterval(() => {
      refreshSnapshot().catch(() => {
        // The periodic refresh is silent; the next one tries again.
      });
    }, REFRESH_INTERVAL_MS);

    // A subscription the program refuses is reported like any other failure.
    const subscribed = (subscription: Promise<Unsubscribe>) =>
      subscription.catch((failure: unknown) => {
        if (alive) showError(failure);
        return () => {};
      });
    const subscriptions: Promise<Unsubscribe>[] = [
      listenEvent("library-changed", () => {
        refreshSnapshot().catch((failure: unknown) => alive && showError(failure));
      }),
      listenEvent("maintenance-error", (text) => alive && showBanner(String(text))),
      onWindowCloseRequested(() => void latest.current.requestClose()),
    ].map(subscribed);
    return () => {
      alive = false;
      window.clearInterval(timer);
      // A subscription that settles after tear-down ends as soon as it does.
      for (const subscription of subscriptions) {
        void subscription.then((unsubscribe) => unsubscribe());
      }
    };
  }, [showBanner, refreshSnapshot]);
}
