// The short confirmation at the bottom of the window. Each new text restarts its 3.5-second
// timer, after which it disappears.
import { useEffect } from "react";
import { Check } from "lucide-react";

export const TOAST_MS = 3500;

export interface ToastMessage {
  text: string;
  id: number;
}

export function Toast({ toast, onExpire }: { toast: ToastMessage | null; onExpire: () => void }) {
  useEffect(() => {
    if (!toast) return;
    const timer = window.setTimeout(onExpire, TOAST_MS);
    return () => window.clearTimeout(timer);
  }, [toast, onExpire]);
  return (
    <div className="toast-region" role="status">
      {toast && (
        <div className="toast">
          <Check size={14} aria-hidden /> {toast.text}
        </div>
      )}
    </div>
  );
}
