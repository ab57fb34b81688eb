// The shell's global keyboard shortcuts. One handler on the window; nothing happens while a modal
// dialog is open, so a shortcut never navigates away under a dialog.
import { useEffect, useRef } from "react";

export interface ShortcutActions {
  search: () => void;
  focusProjectFilter: () => void;
  newProject: () => void;
  settings: () => void;
}

/** Returns the action of a key press, or undefined when it is no shortcut. */
export function shortcutFor(
  event: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey" | "shiftKey">,
): keyof ShortcutActions | undefined {
  if (!event.ctrlKey && !event.metaKey) return undefined;
  const key = event.key.toLowerCase();
  if (key === "k") return "search";
  if (event.shiftKey && key === "p") return "focusProjectFilter";
  if (event.shiftKey && key === "n") return "newProject";
  if (key === ",") return "settings";
  return undefined;
}

export function useShortcuts(actions: ShortcutActions): void {
  const current = useRef(actions);
  useEffect(() => {
    current.current = actions;
  }, [actions]);
  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (document.querySelector("dialog[open]")) return;
      const action = shortcutFor(event);
      if (!action) return;
      event.preventDefault();
      current.current[action]();
    };
    window.addEventListener("keydown", onKeyDown);
    return () => window.removeEventListener("keydown", onKeyDown);
  }, []);
}
