// The project view's header: the project's marker, name, offline badge and path (its context menu
// is the project menu), and the launchers: the file manager and the menu of the other tools.
import { useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { ChevronDown, Folder, FolderOpen } from "lucide-react";
import type { Project, Settings } from "../../api/records";
import { onMenuKey } from "../../components/menuKeys";
import { usePopover } from "../../components/usePopover";
import { LAUNCHER_LABELS } from "../projects/launcherLabels";
import type { ToolVariant } from "../projects/projectRules";

const DEFAULT_MARKER = "#8da4ec";
const TOOL_ITEMS = "[role=menuitem]:not([disabled])";

export interface WorkspaceHeaderProps {
  project: Project;
  label: string;
  settings: Settings;
  variants: ToolVariant[];
  /** Starts a tool at the project's root. */
  launch: (toolId: string) => void;
  onProjectContextMenu: (event: MouseEvent<HTMLElement>) => void;
}

function ToolMenuItem({
  label,
  disabled = false,
  onLaunch,
}: {
  label: string;
  disabled?: boolean;
  onLaunch: () => void;
}) {
  return (
    <button
      type="button"
      role="menuitem"
      className="menu-item"
      disabled={disabled}
      onClick={onLaunch}
    >
      <span className="menu-label">{label}</span>
    </button>
  );
}

export function WorkspaceHeader({
  project,
  label,
  settings,
  variants,
  launch,
  onProjectContextMenu,
}: WorkspaceHeaderProps) {
  return (
    <header className="workspace-header">
      <div
        className="workspace-title"
        onContextMenu={(event) => {
          if ((event.target as HTMLElement).closest(".workspace-path")) return;
          onProjectContextMenu(event);
        }}
      >
        <span
          className="workspace-marker"
          style={{ background: project.color || DEFAULT_MARKER }}
          data-colour={project.color || DEFAULT_MARKER}
        >
          <Folder size={16} aria-hidden />
        </span>
        <div className="workspace-identity">
          <h1>
            <span className="workspace-name" title={label}>
              {label}
            </span>
            {!project.available && <span className="badge offline">Offline</span>}
          </h1>
          <span className="workspace-path selectable" title={project.path}>
            {project.path}
          </span>
        </div>
      </div>
      <Launchers project={project} settings={settings} variants={variants} launch={launch} />
    </header>
  );
}

function Launchers({
  project,
  settings,
  variants,
  launch,
}: {
  project: Project;
  settings: Settings;
  variants: ToolVariant[];
  launch: (toolId: string) => void;
}) {
  const [toolsOpen, setToolsOpen] = useState(false);
  const toolsButtonRef = useRef<HTMLButtonElement>(null);
  const toolsMenuRef = useRef<HTMLDivElement>(null);
  usePopover(toolsOpen, () => setToolsOpen(false), { inside: [toolsButtonRef, toolsMenuRef] });
  // Escape closes the menu and gives the focus back to its button; so does Tab inside the menu.
  const closeTools = () => {
    setToolsOpen(false);
    toolsButtonRef.current?.focus();
  };
  const onToolsKey = (event: KeyboardEvent<HTMLElement>) =>
    onMenuKey(event, toolsMenuRef.current, TOOL_ITEMS, closeTools);
  const launchFromMenu = (toolId: string) => {
    setToolsOpen(false);
    launch(toolId);
  };

  return (
    <div className="workspace-launchers">
      <button
        type="button"
        className="button"
        title={LAUNCHER_LABELS.fileManager.tooltip}
        onClick={() => launch(LAUNCHER_LABELS.fileManager.toolId)}
      >
        <FolderOpen size={14} aria-hidden /> {LAUNCHER_LABELS.fileManager.button}
      </button>
      <button
        ref={toolsButtonRef}
        type="button"
        className="icon-button"
        aria-label="More project tools"
        title="More project tools"
        aria-expanded={toolsOpen}
        onClick={() => setToolsOpen((open) => !open)}
        onKeyDown={(event) => {
          // From the button, Tab moves on into the menu, which follows it.
          if (toolsOpen && event.key !== "Tab") onToolsKey(event);
        }}
      >
        <ChevronDown size={15} aria-hidden />
      </button>
      {toolsOpen && (
        <div
          ref={toolsMenuRef}
          role="menu"
          aria-label="Project tools"
          className="menu tools-menu"
          onKeyDown={onToolsKey}
        >
          {[LAUNCHER_LABELS.terminal, LAUNCHER_LABELS.powershell].map((tool) => (
            <ToolMenuItem
              key={tool.toolId}
              label={tool.button}
              onLaunch={() => launchFromMenu(tool.toolId)}
            />
          ))}
          {variants.length > 0 && <div className="menu-section">Supported tools</div>}
          {variants.map((variant) => (
            <ToolMenuItem
              key={variant.toolId}
              label={variant.name}
              disabled={!project.available}
              onLaunch={() => launchFromMenu(variant.toolId)}
            />
          ))}
          {settings.tools.length > 0 && <div className="menu-section">Custom tools</div>}
          {settings.tools.map((tool) => (
            <ToolMenuItem
              key={tool.id}
              label={tool.name}
              onLaunch={() => launchFromMenu(tool.id)}
            />
          ))}
        </div>
      )}
    </div>
  );
}
