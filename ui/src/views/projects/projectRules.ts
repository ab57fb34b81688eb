// The pure rules of the project dialogs: the checks on a new folder name, the tag list typed as
// text, the joined paths shown or copied, the project colours and the supported-tool variants.
import type { Settings, SupportedToolSettings } from "../../api/records";

export const PROJECT_COLOURS = [
  "#83a9ff",
  "#b69af4",
  "#6ec9a8",
  "#e5ba75",
  "#ee9494",
  "#d49adf",
  "#8fabb9",
  "#d1d4d8",
];

export const NAME_LIMIT = 100;

// Characters no folder name may hold on any desktop the library may be shared with.
const FORBIDDEN = /[<>:"/\\|?*]/;
const RESERVED = /^(con|prn|aux|nul|com[1-9]|lpt[1-9])(\..*)?$/i;

/** The first complaint about a new project's name, or "" when the name passes. */
export function projectNameProblem(name: string): string {
  const trimmed = name.trim();
  if (trimmed === "") return "Enter a project name.";
  if (trimmed !== name) return "Remove spaces at the beginning or end.";
  if (name.length > NAME_LIMIT) return "Use 100 characters or fewer.";
  const control = Array.from(name).some((char) => char.charCodeAt(0) < 0x20);
  if (control || FORBIDDEN.test(name) || /[. ]$/.test(name) || name === "." || name === "..") {
    return "Use a valid Windows folder name, without slashes or trailing dots.";
  }
  if (RESERVED.test(name)) return "That name is reserved by Windows.";
  return "";
}

/** Splits tag text at commas, trims each, drops empty ones and later duplicates. */
export function parseTags(text: string): string[] {
  const tags: string[] = [];
  for (const part of text.split(",")) {
    const tag = part.trim();
    if (tag !== "" && !tags.includes(tag)) tags.push(tag);
  }
  return tags;
}

/** Joins a folder path and a "/"-separated relative path with one "/" between them. */
export function joinPath(base: string, relative: string): string {
  const root = base.replace(/[\\/]+$/, "");
  const rest = relative.replace(/\\/g, "/").replace(/^\/+/, "");
  return rest === "" ? root : `${root}/${rest}`;
}

export interface ToolVariant {
  toolId: string;
  name: string;
}

export type SupportedToolId = keyof NonNullable<Settings["supportedTools"]>;

/** The supported tools, in display order: id and name. */
export const SUPPORTED_TOOLS: readonly [SupportedToolId, string][] = [
  ["cursor", "Cursor"],
  ["claude", "Claude"],
  ["codex", "Codex"],
];

/** A supported tool's settings when the record has no entry for it. */
export const TOOL_DEFAULTS: Readonly<Record<SupportedToolId, SupportedToolSettings>> = {
  cursor: { enabled: true, desktop: true, cli: false },
  claude: { enabled: false, desktop: false, cli: false },
  codex: { enabled: false, desktop: false, cli: false },
};

/** One supported tool's settings: its entry in the record, else its defaults. */
export function supportedToolSettings(
  settings: Settings,
  id: SupportedToolId,
): SupportedToolSettings {
  return settings.supportedTools?.[id] ?? TOOL_DEFAULTS[id];
}

/** The enabled variants of the supported tools, in tool order, desktop before CLI. */
export function supportedToolVariants(settings: Settings): ToolVariant[] {
  const variants: ToolVariant[] = [];
  for (const [id, name] of SUPPORTED_TOOLS) {
    const tool = supportedToolSettings(settings, id);
    if (!tool.enabled) continue;
    if (tool.desktop) variants.push({ toolId: `${id}-desktop`, name: `${name} Desktop` });
    if (tool.cli) variants.push({ toolId: `${id}-cli`, name: `${name} CLI` });
  }
  return variants;
}
