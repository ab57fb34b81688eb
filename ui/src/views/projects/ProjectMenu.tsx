// The one menu of actions on a project, or on one folder of it: open or copy the folder, relabel,
// recolour, launch tools, edit details, pin and hide. Every item closes the menu before it acts.
import { useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { Check, Palette } from "lucide-react";
import { call } from "../../api/commands";
import type { Project, ProjectPatch, Settings } from "../../api/records";
import { projectLabel } from "../../state/projectNames";
import { onMenuKey, placeInWindow } from "../../components/menuKeys";
import { projectMenuItems } from "./projectMenuItems";
import { PROJECT_COLOURS } from "./projectRules";
import { usePopover } from "../../components/usePopover";

export interface MenuAnchor {
  projectId: string;
  folderPath?: string;
  x: number;
  y: number;
  trigger: HTMLElement | null;
}

export interface ProjectMenuProps {
  anchor: MenuAnchor;
  project: Project;
  settings: Settings;
  onClose: () => void;
  onOpenFolder: (project: Project, path: string) => void;
  onRename: (project: Project) => void;
  onDetails: (project: Project) => void;
  onUpdated: (project: Project) => void;
  onToast: (text: string) => void;
  onError: (failure: unknown) => void;
}

function lastComponent(path: string): string {
  const parts = path.split("/").filter(Boolean);
  return parts[parts.length - 1] ?? path;
}

/** Every scroll container around an element, with its scroll position when the menu opened. */
function scrollParents(element: HTMLElement | null): Map<Element, [number, number]> {
  const found = new Map<Element, [number, number]>();
  for (let node = element?.parentElement; node; node = node.parentElement) {
    found.set(node, [node.scrollTop, node.scrollLeft]);
  }
  return found;
}

export function ProjectMenu(props: ProjectMenuProps) {
  const { anchor, project, settings, onClose } = props;
  const menuRef = useRef<HTMLDivElement>(null);
  const [coloursOpen, setColoursOpen] = useState(false);
  const folder = anchor.folderPath;
  const label = projectLabel(project);
  const name = folder !== undefined ? lastComponent(folder) : label;

  const close = (restoreFocus = true) => {
    onClose();
    if (restoreFocus) anchor.trigger?.focus();
  };

  const act = (run: () => unknown) => () => {
    close();
    void Promise.resolve()
      .then(run)
      .catch((failure: unknown) => props.onError(failure));
  };
  const update = (patch: ProjectPatch) => async () =>
    props.onUpdated(await call("update_project", { id: project.id, patch }));
  const launch = (toolId: string) => async () => {
    await call("launch_tool", { projectId: project.id, toolId, path: folder ?? null });
    props.onToast("Opened in your desktop app");
  };

  const items = projectMenuItems({
    project,
    settings,
    folder,
    update,
    launch,
    onOpenFolder: props.onOpenFolder,
    onRename: props.onRename,
    onDetails: props.onDetails,
    onToast: props.onToast,
  });

  // Placed inside the window with room to spare; the first enabled item takes the focus.
  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    placeInWindow(menu, anchor.x, anchor.y);
  }, [anchor.x, anchor.y, coloursOpen, settings]);

  useLayoutEffect(() => {
    menuRef.current?.querySelector<HTMLButtonElement>("[role^=menuitem]:not([disabled])")?.focus();
  }, []);

  usePopover(
    true,
    onClose,
    {
      inside: [menuRef],
      contextMenu: true,
      // Only a scroll that moves the page or a container around the anchor closes the menu.
      scroll: () => {
        const pageScroll = [window.scrollX, window.scrollY];
        const containers = scrollParents(anchor.trigger);
        return (event) => {
          if (event.target === document || event.target === window) {
            return window.scrollX !== pageScroll[0] || window.scrollY !== pageScroll[1];
          }
          const target = event.target as Element;
          const start = containers.get(target);
          return (
            start !== undefined && (target.scrollTop !== start[0] || target.scrollLeft !== start[1])
          );
        };
      },
      window: true,
    },
    anchor.trigger,
  );

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) =>
    onMenuKey(event, menuRef.current, "[role^=menuitem]:not([disabled])", () => close());

  return createPortal(
    <div
      ref={menuRef}
      role="menu"
      aria-label={`Actions for ${name}`}
      className="menu project-menu"
      style={{ left: anchor.x, top: anchor.y }}
      onKeyDown={onKeyDown}
      onContextMenu={(event) => event.preventDefault()}
    >
      <div className="menu-header" title={folder ?? project.path}>
        {name}
      </div>
      {items.map((item, index) => {
        const key = `${index}`;
        switch (item.kind) {
          case "separator":
            return <div key={key} role="separator" className="menu-separator" />;
          case "label":
            return (
              <div key={key} className="menu-section">
                {item.label}
              </div>
            );
          case "path":
            return (
              <div key={key} className="menu-path">
                {item.label}
              </div>
            );
          case "item":
            return (
              <button
                key={key}
                type="button"
                role="menuitem"
                className="menu-item"
                disabled={item.disabled}
                onClick={act(item.run)}
              >
                <span className="menu-icon">{item.icon}</span>
                <span className="menu-label">{item.label}</span>
              </button>
            );
          case "colours":
            return (
              <ColoursItem
                key={key}
                open={coloursOpen}
                onToggle={() => setColoursOpen((open) => !open)}
                label={folder !== undefined ? "Project folder colour" : "Folder colour"}
                current={project.color}
                onChoose={(colour) => act(update({ color: colour }))()}
              />
            );
        }
      })}
    </div>,
    anchor.trigger?.closest("dialog[open]") ?? document.body,
  );
}

interface ColoursItemProps {
  open: boolean;
  onToggle: () => void;
  label: string;
  current: string;
  onChoose: (colour: string) => void;
}

/** The colour item: it opens the row of swatches, the current colour ticked. */
function ColoursItem({ open, onToggle, label, current, onChoose }: ColoursItemProps) {
  return (
    <div>
      <button
        type="button"
        role="menuitem"
        className="menu-item"
        aria-expanded={open}
        onClick={onToggle}
      >
        <span className="menu-icon">
          <Palette size={14} />
        </span>
        <span className="menu-label">{label}</span>
      </button>
      {open && (
        <div role="group" aria-label="Folder colours" className="colour-swatches">
          {PROJECT_COLOURS.map((colour) => (
            <button
              key={colour}
              type="button"
              role="menuitemradio"
              aria-checked={colour === current}
              aria-label={`Colour ${colour}`}
              className={`swatch${colour === current ? " current" : ""}`}
              style={{ background: colour }}
              onClick={() => onChoose(colour)}
            >
              {colour === current && <Check size={12} aria-hidden />}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
