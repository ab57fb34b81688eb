// The context-menu service of the screens below the shell. A screen opens its own menu for an
// event; every other context-menu event of the page is handled here as well, so the browser's own
// menu never shows: fields get text actions, selectable content document actions, and the rest the
// shell's workspace actions.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
} from "react";
import { errorText } from "../api/errors";
import { Menu, type MenuAction } from "./Menu";
import {
  SELECTABLE_CONTENT,
  documentActions,
  linkAction,
  textActions,
  textFieldOf,
} from "./contextActions";
import { usePopover } from "./usePopover";

export type OpenContextMenu = (
  event: MouseEvent | ReactMouseEvent,
  label: string,
  actions: MenuAction[],
) => void;

const ContextMenuContext = createContext<OpenContextMenu>(() => {});

/** Opens a context menu for an event; does nothing outside the shell. */
export function useContextMenu(): OpenContextMenu {
  return useContext(ContextMenuContext);
}

interface OpenMenu {
  label: string;
  actions: MenuAction[];
  x: number;
  y: number;
  trigger: HTMLElement | null;
  /** What held the focus when the menu opened. */
  focused: Element | null;
  container: Element;
}

/** The open modal dialog around an element, or the page body. */
export function overlayContainer(element: Element | null): Element {
  return element?.closest("dialog[open]") ?? document.body;
}

function menuFor(
  event: MouseEvent | ReactMouseEvent,
  label: string,
  actions: MenuAction[],
): OpenMenu {
  const trigger = event.currentTarget instanceof HTMLElement ? event.currentTarget : null;
  const target = event.target instanceof Element ? event.target : trigger;
  let x = event.clientX;
  let y = event.clientY;
  // A menu opened from the keyboard has no pointer position: it opens under its trigger.
  if (x === 0 && y === 0 && trigger) {
    const box = trigger.getBoundingClientRect();
    x = box.left;
    y = box.bottom;
  }
  return {
    label,
    actions,
    x,
    y,
    trigger,
    focused: document.activeElement,
    container: overlayContainer(target),
  };
}

const FOCUSABLE = "button, a[href], input, select, textarea, [tabindex], [contenteditable=true]";

/**
 * Gives the focus back to what the menu was opened from once the menu goes, so the keys of that
 * place act again. That is the element that held the focus when the menu opened, while it is
 * still there and can take it: the trigger may be a box around it (the editor's text area inside
 * its surface, a row's button inside the row). Otherwise the trigger takes it; a trigger that
 * cannot hold the focus (a row, a list) hands it to the nearest element around it that can;
 * without one the focus would fall to the page.
 */
function focusBack({ focused, trigger }: OpenMenu) {
  if (focused instanceof HTMLElement && focused !== document.body && focused.isConnected) {
    focused.focus({ preventScroll: true });
    if (document.activeElement === focused) return;
  }
  if (!trigger) return;
  if (trigger.matches(FOCUSABLE)) {
    trigger.focus();
    return;
  }
  trigger.parentElement?.closest<HTMLElement>(FOCUSABLE)?.focus({ preventScroll: true });
}

export interface ContextMenuProviderProps {
  workspaceActions: MenuAction[];
  onError: (message: string) => void;
  children: ReactNode;
}

export function ContextMenuProvider({
  workspaceActions,
  onError,
  children,
}: ContextMenuProviderProps) {
  const [menu, setShownMenu] = useState<OpenMenu | null>(null);
  // The open menu as the handlers see it at once, so that closing gives the focus back before a
  // chosen action runs, and not whenever the closed state is rendered.
  const menuRef = useRef<OpenMenu | null>(null);
  const setMenu = useCallback((next: OpenMenu | null) => {
    menuRef.current = next;
    setShownMenu(next);
  }, []);
  const workspaceRef = useRef(workspaceActions);
  useEffect(() => {
    workspaceRef.current = workspaceActions;
  }, [workspaceActions]);

  const open = useCallback<OpenContextMenu>(
    (event, label, actions) => {
      event.preventDefault();
      event.stopPropagation();
      setMenu(menuFor(event, label, actions));
    },
    [setMenu],
  );

  const close = useCallback(
    (refocus: boolean) => {
      const current = menuRef.current;
      setMenu(null);
      if (refocus && current) focusBack(current);
    },
    [setMenu],
  );

  useEffect(() => {
    const onContextMenu = (event: MouseEvent) => {
      event.preventDefault();
      const target = event.target instanceof Element ? event.target : null;
      if (!target || target.closest("[role=menu]")) return;
      const field = textFieldOf(target);
      const selectable = field ? null : target.closest(SELECTABLE_CONTENT);
      let label = "Workspace actions";
      let actions: MenuAction[];
      if (field) {
        label = "Text actions";
        actions = textActions(field);
      } else if (selectable) {
        label = "Document actions";
        actions = documentActions(selectable);
      } else {
        actions = [...workspaceRef.current];
      }
      const link = target.closest("a[href]");
      if (link instanceof HTMLAnchorElement) actions.push(linkAction(link));
      const trigger = target instanceof HTMLElement ? target : null;
      setMenu({
        label,
        actions,
        x: event.clientX,
        y: event.clientY,
        trigger,
        focused: document.activeElement,
        container: overlayContainer(target),
      });
    };
    document.addEventListener("contextmenu", onContextMenu);
    return () => document.removeEventListener("contextmenu", onContextMenu);
  }, [setMenu]);

  usePopover(menu !== null, () => close(false), {
    inside: (target) => target instanceof Element && target.closest(".menu") !== null,
    scroll: "any",
    window: true,
  });

  const choose = useCallback(
    (action: MenuAction) => {
      close(true);
      void (async () => {
        try {
          await action.run();
        } catch (failure) {
          onError(errorText(failure));
        }
      })();
    },
    [close, onError],
  );

  const value = useMemo(() => open, [open]);
  return (
    <ContextMenuContext.Provider value={value}>
      {children}
      {menu && (
        <Menu
          label={menu.label}
          actions={menu.actions}
          x={menu.x}
          y={menu.y}
          container={menu.container}
          onChoose={choose}
          onDismiss={() => close(true)}
        />
      )}
    </ContextMenuContext.Provider>
  );
}
