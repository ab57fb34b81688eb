// The one menu of actions on a project, or on one folder of it: open or copy the folder, relabel,
// recolour, launch tools, edit details, pin and hide. Every item closes the menu before it acts.
import { useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import {
  Check,
  Copy,
  Eye,
  EyeOff,
  FolderOpen,
  Palette,
  Pencil,
  Pin,
  SquareTerminal,
} from "lucide-react";
import { call, isBuilt } from "../../api/commands";
import type { Project, ProjectPatch, Settings } from "../../api/records";
import { projectLabel } from "../../state/projectNames";
import { LAUNCHER_LABELS } from "./launcherLabels";
import { PROJECT_COLOURS, joinPath, supportedToolVariants } from "./projectRules";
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

type Item =
  | { kind: "item"; label: string; run: () => unknown; disabled?: boolean; icon?: ReactNode }
  | { kind: "label"; label: string }
  | { kind: "separator" }
  | { kind: "path"; label: string }
  | { kind: "colours" };

const EDGE = 8;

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
  const offline = !project.available;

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

  const items: Item[] = [];
  if (folder !== undefined) {
    items.push({ kind: "path", label: folder });
    items.push({
      kind: "item",
      label: "Open folder",
      disabled: offline,
      icon: <FolderOpen size={14} />,
      run: () => props.onOpenFolder(project, folder),
    });
    items.push({
      kind: "item",
      label: "Copy full path",
      icon: <Copy size={14} />,
      run: async () => {
        await navigator.clipboard.writeText(joinPath(project.path, folder));
        props.onToast("Folder path copied");
      },
    });
    items.push({ kind: "separator" }, { kind: "label", label: `Project: ${label}` });
  }
  items.push({
    kind: "item",
    label: folder !== undefined ? "Rename project display label…" : "Rename display label…",
    icon: <Pencil size={14} />,
    run: () => props.onRename(project),
  });
  items.push({ kind: "colours" });
  // The tools start through a command this build may not offer yet; without it there are none.
  if (isBuilt("launch_tool")) {
    items.push({ kind: "separator" });
    if (folder !== undefined) items.push({ kind: "label", label: "Selected folder" });
    for (const launcher of [
      LAUNCHER_LABELS.fileManager,
      LAUNCHER_LABELS.terminal,
      LAUNCHER_LABELS.powershell,
    ]) {
      items.push({
        kind: "item",
        label: launcher.here,
        disabled: offline,
        icon: <SquareTerminal size={14} />,
        run: launch(launcher.toolId),
      });
    }
    const variants = supportedToolVariants(settings);
    if (variants.length > 0) {
      items.push({ kind: "label", label: "Supported tools" });
      for (const variant of variants) {
        items.push({
          kind: "item",
          label: `Start ${variant.name} here`,
          disabled: offline,
          run: launch(variant.toolId),
        });
      }
    }
    if (settings.tools.length > 0) {
      items.push({ kind: "label", label: "Custom tools" });
      for (const tool of settings.tools) {
        items.push({ kind: "item", label: tool.name, disabled: offline, run: launch(tool.id) });
      }
    }
  }
  items.push({ kind: "separator" });
  if (folder !== undefined) items.push({ kind: "label", label: `Project: ${label}` });
  items.push({
    kind: "item",
    label: folder !== undefined ? "Edit project details…" : "Edit details…",
    icon: <Pencil size={14} />,
    run: () => props.onDetails(project),
  });
  items.push({
    kind: "item",
    label: project.pinned ? "Unpin project" : "Pin project",
    icon: <Pin size={14} />,
    run: update({ pinned: !project.pinned }),
  });
  items.push({
    kind: "item",
    label: project.hidden ? "Show project" : "Hide project",
    icon: project.hidden ? <Eye size={14} /> : <EyeOff size={14} />,
    run: update({ hidden: !project.hidden }),
  });

  // Placed inside the window with room to spare; the first enabled item takes the focus.
  useLayoutEffect(() => {
    const menu = menuRef.current;
    if (!menu) return;
    const box = menu.getBoundingClientRect();
    menu.style.left = `${Math.max(EDGE, Math.min(anchor.x, window.innerWidth - box.width - EDGE))}px`;
    menu.style.top = `${Math.max(EDGE, Math.min(anchor.y, window.innerHeight - box.height - EDGE))}px`;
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

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.key === "Escape" || event.key === "Tab") {
      event.preventDefault();
      event.stopPropagation();
      close();
      return;
    }
    const enabled = Array.from(
      menuRef.current?.querySelectorAll<HTMLButtonElement>("[role^=menuitem]:not([disabled])") ??
        [],
    );
    if (enabled.length === 0) return;
    const current = enabled.indexOf(document.activeElement as HTMLButtonElement);
    const next =
      event.key === "ArrowDown"
        ? (current + 1) % enabled.length
        : event.key === "ArrowUp"
          ? (current - 1 + enabled.length) % enabled.length
          : event.key === "Home"
            ? 0
            : event.key === "End"
              ? enabled.length - 1
              : undefined;
    if (next === undefined) return;
    event.preventDefault();
    enabled[next]?.focus();
  };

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
              <div key={key}>
                <button
                  type="button"
                  role="menuitem"
                  className="menu-item"
                  aria-expanded={coloursOpen}
                  onClick={() => setColoursOpen((open) => !open)}
                >
                  <span className="menu-icon">
                    <Palette size={14} />
                  </span>
                  <span className="menu-label">
                    {folder !== undefined ? "Project folder colour" : "Folder colour"}
                  </span>
                </button>
                {coloursOpen && (
                  <div role="group" aria-label="Folder colours" className="colour-swatches">
                    {PROJECT_COLOURS.map((colour) => (
                      <button
                        key={colour}
                        type="button"
                        role="menuitemradio"
                        aria-checked={colour === project.color}
                        aria-label={`Colour ${colour}`}
                        className={`swatch${colour === project.color ? " current" : ""}`}
                        style={{ background: colour }}
                        onClick={act(update({ color: colour }))}
                      >
                        {colour === project.color && <Check size={12} aria-hidden />}
                      </button>
                    ))}
                  </div>
                )}
              </div>
            );
        }
      })}
    </div>,
    anchor.trigger?.closest("dialog[open]") ?? document.body,
  );
}
