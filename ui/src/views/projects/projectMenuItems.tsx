// The actions the project menu offers, in their order: for a folder its path, opening and copying
// it first; then relabelling and recolouring, the launchers, details, pinning and hiding.
import type { ReactNode } from "react";
import { Copy, Eye, EyeOff, FolderOpen, Pencil, Pin, SquareTerminal } from "lucide-react";
import type { Project, ProjectPatch, Settings } from "../../api/records";
import { projectLabel } from "../../state/projectNames";
import { LAUNCHER_LABELS } from "./launcherLabels";
import { joinPath, supportedToolVariants } from "./projectRules";

export type ProjectMenuItem =
  | { kind: "item"; label: string; run: () => unknown; disabled?: boolean; icon?: ReactNode }
  | { kind: "label"; label: string }
  | { kind: "separator" }
  | { kind: "path"; label: string }
  | { kind: "colours" };

/** What the items act on and with. */
export interface ItemContext {
  project: Project;
  settings: Settings;
  /** The folder the menu was opened on, relative to the project; undefined for the project. */
  folder: string | undefined;
  /** A change of the project, sent when the item runs. */
  update: (patch: ProjectPatch) => () => Promise<void>;
  /** Starts a tool in the project, or in the folder. */
  launch: (toolId: string) => () => Promise<void>;
  onOpenFolder: (project: Project, path: string) => void;
  onRename: (project: Project) => void;
  onDetails: (project: Project) => void;
  onToast: (text: string) => void;
}

export function projectMenuItems(context: ItemContext): ProjectMenuItem[] {
  const { project, settings, folder, update, launch } = context;
  const label = projectLabel(project);
  const offline = !project.available;
  const items: ProjectMenuItem[] = [];
  if (folder !== undefined) {
    items.push({ kind: "path", label: folder });
    items.push({
      kind: "item",
      label: "Open folder",
      disabled: offline,
      icon: <FolderOpen size={14} />,
      run: () => context.onOpenFolder(project, folder),
    });
    items.push({
      kind: "item",
      label: "Copy full path",
      icon: <Copy size={14} />,
      run: async () => {
        await navigator.clipboard.writeText(joinPath(project.path, folder));
        context.onToast("Folder path copied");
      },
    });
    items.push({ kind: "separator" }, { kind: "label", label: `Project: ${label}` });
  }
  items.push({
    kind: "item",
    label: folder !== undefined ? "Rename project display label…" : "Rename display label…",
    icon: <Pencil size={14} />,
    run: () => context.onRename(project),
  });
  items.push({ kind: "colours" });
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
  items.push({ kind: "separator" });
  if (folder !== undefined) items.push({ kind: "label", label: `Project: ${label}` });
  items.push({
    kind: "item",
    label: folder !== undefined ? "Edit project details…" : "Edit details…",
    icon: <Pencil size={14} />,
    run: () => context.onDetails(project),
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
  return items;
}
