// A floating menu: a header with its label, then its actions with optional section headings,
// icons and shortcut hints. It takes the focus on opening, moves through the enabled actions with
// the arrow keys and stays inside the window.
import { useLayoutEffect, useRef, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { onMenuKey, placeInWindow } from "./menuKeys";

export interface MenuAction {
  label: string;
  run: () => unknown;
  disabled?: boolean;
  shortcut?: string;
  icon?: ReactNode;
  section?: string;
}

export interface MenuProps {
  label: string;
  actions: MenuAction[];
  x: number;
  y: number;
  container: Element;
  onChoose: (action: MenuAction) => void;
  onDismiss: () => void;
}

export function Menu({ label, actions, x, y, container, onChoose, onDismiss }: MenuProps) {
  const menuRef = useRef<HTMLDivElement>(null);

  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    placeInWindow(menu, x, y);
    menu.querySelector<HTMLButtonElement>("[role=menuitem]:not([disabled])")?.focus();
  }, [x, y]);

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) =>
    onMenuKey(event, menuRef.current, "[role=menuitem]:not([disabled])", onDismiss);

  return createPortal(
    <div
      ref={menuRef}
      role="menu"
      aria-label={label}
      className="menu"
      style={{ left: x, top: y }}
      onKeyDown={onKeyDown}
    >
      <div className="menu-header" aria-hidden>
        {label}
      </div>
      {actions.map((action, index) => {
        const heading =
          index === 0 || actions[index - 1]?.section !== action.section
            ? action.section
            : undefined;
        return (
          <div key={`${index}-${action.label}`}>
            {heading && <div className="menu-section">{heading}</div>}
            <button
              type="button"
              role="menuitem"
              className="menu-item"
              disabled={action.disabled}
              onClick={() => onChoose(action)}
            >
              <span className="menu-icon">{action.icon}</span>
              <span className="menu-label">{action.label}</span>
              {action.shortcut && <kbd>{action.shortcut}</kbd>}
            </button>
          </div>
        );
      })}
    </div>,
    container,
  );
}
