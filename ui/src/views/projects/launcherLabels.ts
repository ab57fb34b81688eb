// The labels of the built-in launchers, in one table for every place that offers them: the
// project header's button, its tools menu and the file explorer's menu. The tool ids are the back
// end's; the labels are those of this desktop.

export interface LauncherLabel {
  /** The id `launch_tool` starts. */
  toolId: string;
  /** The header button or the tools-menu entry. */
  button: string;
  /** The header button's tooltip, where it has one. */
  tooltip?: string;
  /** The explorer menu's entry, which starts the tool in a chosen folder. */
  here: string;
}

export const LAUNCHER_LABELS = {
  fileManager: {
    toolId: "explorer",
    button: "File manager",
    tooltip: "Open project in the file manager",
    here: "Open in file manager",
  },
  terminal: {
    toolId: "cmd",
    button: "Terminal",
    here: "Open terminal here",
  },
  powershell: {
    toolId: "powershell",
    button: "PowerShell",
    here: "Open PowerShell",
  },
} as const satisfies Record<string, LauncherLabel>;

/** The built-in launchers as the settings list them: the three above and opening a file. */
export const BUILT_IN_LAUNCHERS: readonly string[] = [
  LAUNCHER_LABELS.fileManager.button,
  LAUNCHER_LABELS.terminal.button,
  LAUNCHER_LABELS.powershell.button,
  "Default file app",
];
