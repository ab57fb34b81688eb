// The error banner under the top bar (one message, replaced by the next) and, outside the
// desktop program, the permanent note on how to start it.
import { X } from "lucide-react";
import { DESKTOP_START_COMMAND } from "../api/shell";

export function ErrorBanner({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  if (message === "") return null;
  return (
    <div className="banner banner-error" role="alert">
      <span className="banner-text">{message}</span>
      <button
        type="button"
        className="icon-button"
        aria-label="Dismiss error"
        title="Dismiss error"
        onClick={onDismiss}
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
