// The small dialog opened by "View all": every pinned or recently opened project. Escape returns
// the focus to its "View all" button; a press outside the panel and that button closes it.
import { useEffect, useRef, type ReactNode, type RefObject } from "react";
import { X } from "lucide-react";
import type { Project } from "../../api/records";
import { usePopover } from "../../components/usePopover";

export type PanelKind = "pinned" | "recent";

export interface ShortcutPanelProps {
  kind: PanelKind;
  projects: Project[];
  triggerRef: RefObject<HTMLButtonElement | null>;
  renderEntry: (project: Project) => ReactNode;
  onClose: () => void;
}

export function ShortcutPanel({
  kind,
  projects,
  triggerRef,
  renderEntry,
  onClose,
}: ShortcutPanelProps) {
  const panelRef = useRef<HTMLDivElement>(null);
  // The panel takes the focus so that Escape reaches it at once.
  useEffect(() => {
    panelRef.current?.querySelector<HTMLButtonElement>(".project-entry")?.focus();
  }, [kind]);
  usePopover(true, onClose, { inside: [panelRef, triggerRef] });

  return (
    <div
      ref={panelRef}
      role="dialog"
      className="shortcut-panel"
      aria-label={kind === "pinned" ? "All pinned projects" : "All recently opened projects"}
      onKeyDown={(event) => {
        if (event.key !== "Escape") return;
        event.preventDefault();
        onClose();
        triggerRef.current?.focus();
      }}
    >
      <header>
        <strong>{kind === "pinned" ? "Pinned projects" : "Recently opened"}</strong>
        <span className="count">{projects.length}</span>
        <button
          type="button"
          className="icon-button"
          aria-label="Close project shortcuts"
          title="Close project shortcuts"
          onClick={onClose}
        >
          <X size={13} aria-hidden />
        </button>
      </header>
      <div className="shortcut-list">{projects.map(renderEntry)}</div>
    </div>
  );
}
