// The error banner under the top bar (one message, replaced by the next) and, outside the
// desktop program, the permanent note on how to start it.
import { useRef } from "react";
import { X } from "lucide-react";
import { DESKTOP_START_COMMAND } from "../api/shell";

export function ErrorBanner({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  // Dismissing takes the button away with the banner, and the focus it holds would fall to the
  // page, out of reach of the keys of the view the user was working in: it goes back to where it
  // was before the button took it.
  const previous = useRef<HTMLElement | null>(null);
  if (message === "") return null;
  return (
    <div className="banner banner-error" role="alert">
      <span className="banner-text">{message}</span>
      <button
        type="button"
        className="icon-button"
        aria-label="Dismiss error"
        title="Dismiss error"
        onFocus={(event) => {
          previous.current =
            event.relatedTarget instanceof HTMLElement ? event.relatedTarget : null;
        }}
        onClick={(event) => {
          const back = previous.current;
          const holdsFocus = document.activeElement === event.currentTarget;
          onDismiss();
          if (holdsFocus && back?.isConnected) back.focus({ preventScroll: true });
        }}
      >
        <X size={14} aria-hidden />
      </button>
    </div>
  );
}

export function BrowserBanner() {
  return (
    <div className="banner banner-browser">
      <span className="banner-text">
        Desktop features require the native app. From the app folder, run{" "}
        <code>{DESKTOP_START_COMMAND}</code>.
      </span>
    </div>
  );
}
