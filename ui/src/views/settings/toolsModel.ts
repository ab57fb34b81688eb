// The rules of the "Tools & launchers" section: what the supported-tool switches do and when they
// may be used, the status lines from a detection result, and the custom-tool editor (its texts,
// the argument list it parses and where a saved tool goes in the list).
import type { DetectedTool, Settings, SupportedToolSettings, Tool } from "../../api/records";
import {
  SUPPORTED_TOOLS,
  supportedToolSettings,
  type SupportedToolId,
} from "../projects/projectRules";

export type Variant = "desktop" | "cli";

/** The detection answer, keyed by tool id; undefined until a detection succeeded. */
export type Detection = Readonly<Record<string, DetectedTool>> | undefined;

/** The tool's line under its name. */
export function toolStatus(detecting: boolean, found: DetectedTool | undefined): string {
  if (detecting) return "Checking…";
  if (!found) return "Detection unavailable";
  if (found.desktop && found.cli) return "Desktop and CLI installed";
  if (found.desktop) return "Desktop installed";
  if (found.cli) return "CLI installed";
  return "Not installed";
}

/** The line of one variant in the expanded row. */
export function variantStatus(
  detecting: boolean,
  found: DetectedTool | undefined,
  variant: Variant,
): string {
  if (detecting) return "Checking…";
  if (!found) return "Detection unavailable";
  return found[variant] ? "Installed" : "Not installed";
}

/** The tool's switch is usable unless busy, detecting, or off for a tool not found installed. */
export function rowSwitchDisabled(
  tool: SupportedToolSettings,
  found: DetectedTool | undefined,
  blocked: boolean,
): boolean {
  const installed = found !== undefined && (found.desktop || found.cli);
  return blocked || (!installed && !tool.enabled);
}

export function variantSwitchDisabled(
  tool: SupportedToolSettings,
  found: DetectedTool | undefined,
  variant: Variant,
  blocked: boolean,
): boolean {
  return blocked || (!(found?.[variant] ?? false) && !tool[variant]);
}

/** The tool's settings after its switch was turned to `on`. */
export function switchTool(
  tool: SupportedToolSettings,
  found: DetectedTool | undefined,
  on: boolean,
): SupportedToolSettings {
  if (!on) return { ...tool, enabled: false };
  if (!found) return { ...tool, enabled: true };
  const desktop = tool.desktop && found.desktop;
  const cli = tool.cli && found.cli;
  if (desktop || cli) return { enabled: true, desktop, cli };
  return { enabled: true, desktop: found.desktop, cli: !found.desktop && found.cli };
}

/** The tool's settings after one variant's switch flipped. */
export function switchVariant(
  tool: SupportedToolSettings,
  found: DetectedTool | undefined,
  variant: Variant,
): SupportedToolSettings {
  const next = { ...tool, [variant]: !tool[variant] };
  if (next[variant] && found) {
    if (!found.desktop) next.desktop = false;
    if (!found.cli) next.cli = false;
  }
  next.enabled = next[variant] || (tool.enabled && (next.desktop || next.cli));
  return next;
}

/** The settings with one tool's entry replaced and the others completed with their defaults. */
export function withSupportedTool(
  settings: Settings,
  id: SupportedToolId,
  value: SupportedToolSettings,
): Settings {
  const entries = SUPPORTED_TOOLS.map(([toolId]) => [
    toolId,
    toolId === id ? value : supportedToolSettings(settings, toolId),
  ]);
  return {
    ...settings,
    supportedTools: Object.fromEntries(entries) as NonNullable<Settings["supportedTools"]>,
  };
}

// ---- custom tools ----

export const ARGUMENTS_REFUSED =
  'Arguments must be a JSON array of strings, for example ["{{project}}"].';

export interface ToolForm {
  name: string;
  executable: string;
  args: string;
}

/** The editor the frame holds: closed, or open on a tool (editing id "" for a new one). */
export interface ToolEditor {
  open: boolean;
  editingId: string;
  form: ToolForm;
  loaded: ToolForm;
}

export const CLOSED_EDITOR: ToolEditor = {
  open: false,
  editingId: "",
  form: { name: "", executable: "", args: "" },
  loaded: { name: "", executable: "", args: "" },
};

/** The editor opened on a tool, or on a new one. */
export function openToolEditor(tool: Tool | undefined): ToolEditor {
  const form = {
    name: tool?.name ?? "",
    executable: tool?.executable ?? "",
    args: JSON.stringify(tool?.args ?? ["{{project}}"], null, 2),
  };
  return { open: true, editingId: tool?.id ?? "", form, loaded: form };
}

export type Parsed = { ok: true; value: string[] } | { ok: false; error: string };

/** The argument list of the editor's text; a syntax error gives the parser's own message. */
export function parseArguments(text: string): Parsed {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch (failure) {
    return { ok: false, error: failure instanceof Error ? failure.message : String(failure) };
  }
  if (!Array.isArray(value) || !value.every((entry) => typeof entry === "string")) {
    return { ok: false, error: ARGUMENTS_REFUSED };
  }
  return { ok: true, value: value as string[] };
}

/** The tool the editor saves: a new id for a new tool, trimmed texts, the parsed arguments. */
export function toolFromEditor(editor: ToolEditor, newId: () => string): Tool {
  const parsed = parseArguments(editor.form.args);
  if (!parsed.ok) throw new Error(parsed.error);
  return {
    id: editor.editingId || newId(),
    name: editor.form.name.trim(),
    executable: editor.form.executable.trim(),
    args: parsed.value,
  };
}

/** The list after saving: the other tools in their order, then this one. */
export function toolsAfterSave(tools: readonly Tool[], tool: Tool): Tool[] {
  return [...tools.filter((entry) => entry.id !== tool.id), tool];
}

/** The editor's form as the unsaved-changes guard compares it; null while closed. */
export function toolEditorTexts(editor: ToolEditor): { current: string; loaded: string | null } {
  return {
    current: JSON.stringify(editor.form),
    loaded: editor.open ? JSON.stringify(editor.loaded) : null,
  };
}
