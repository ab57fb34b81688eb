import { describe, expect, it } from "vitest";
import { settingsDirty } from "./settingsModel";
import type { DetectedTool, Settings, SupportedToolSettings, Tool } from "../../api/records";
import {
  ARGUMENTS_REFUSED,
  CLOSED_EDITOR,
  openToolEditor,
  parseArguments,
  rowSwitchDisabled,
  switchTool,
  switchVariant,
  toolEditorTexts,
  toolFromEditor,
  toolStatus,
  toolsAfterSave,
  variantSwitchDisabled,
  withSupportedTool,
} from "./toolsModel";

const SETTINGS: Settings = {
  tools: [],
  aiBaseUrl: "",
  aiModel: "",
  aiHasKey: false,
  scanIntervalSeconds: 60,
};

const tool = (enabled: boolean, desktop: boolean, cli: boolean): SupportedToolSettings => ({
  enabled,
  desktop,
  cli,
});
const found = (desktop: boolean, cli: boolean): DetectedTool => ({ desktop, cli });
const NOTHING = found(false, false);

describe("the supported-tool switches", () => {
  it.each([
    [
      "off keeps the variants",
      tool(true, true, true),
      found(true, true),
      false,
      tool(false, true, true),
    ],
    [
      "on without detection keeps them",
      tool(false, true, false),
      undefined,
      true,
      tool(true, true, false),
    ],
    [
      "on keeps installed variants",
      tool(false, true, true),
      found(true, false),
      true,
      tool(true, true, false),
    ],
    [
      "on with only the CLI installed",
      tool(false, true, false),
      found(false, true),
      true,
      tool(true, false, true),
    ],
    [
      "on prefers the desktop when both are",
      tool(false, false, false),
      found(true, true),
      true,
      tool(true, true, false),
    ],
    ["on with nothing installed", tool(false, true, true), NOTHING, true, tool(true, false, false)],
  ])("row switch: %s", (_, before, detected, on, after) => {
    expect(switchTool(before, detected, on)).toEqual(after);
  });

  it("turning Cursor off and on again when only its CLI is installed moves it to the CLI", () => {
    const detected = found(false, true);
    const off = switchTool(tool(true, true, false), detected, false);
    expect(switchTool(off, detected, true)).toEqual(tool(true, false, true));
  });

  it.each([
    [
      "turning on enables the tool",
      tool(false, false, false),
      undefined,
      "cli",
      tool(true, false, true),
    ],
    [
      "turning on drops variants not installed",
      tool(true, true, false),
      found(false, true),
      "cli",
      tool(true, false, true),
    ],
    [
      "turning off the only variant disables",
      tool(true, true, false),
      found(true, true),
      "desktop",
      tool(false, false, false),
    ],
    [
      "turning off one of two keeps it enabled",
      tool(true, true, true),
      found(true, true),
      "cli",
      tool(true, true, false),
    ],
    [
      "turning off on a disabled tool keeps it off",
      tool(false, true, true),
      found(true, true),
      "desktop",
      tool(false, false, true),
    ],
  ] as const)("option switch: %s", (_, before, detected, variant, after) => {
    expect(switchVariant(before, detected, variant)).toEqual(after);
  });

  it.each([
    ["nothing detected, tool off", tool(false, false, false), undefined, false, true],
    ["nothing detected, tool on", tool(true, true, false), undefined, false, false],
    ["nothing installed, tool off", tool(false, false, false), NOTHING, false, true],
    ["CLI installed, tool off", tool(false, false, false), found(false, true), false, false],
    ["busy or detecting", tool(true, true, false), found(true, true), true, true],
  ])("row switch disabled: %s", (_, settings, detected, blocked, disabled) => {
    expect(rowSwitchDisabled(settings, detected, blocked)).toBe(disabled);
  });

  it.each([
    ["variant missing and off", tool(true, true, false), found(true, false), "cli", false, true],
    [
      "variant missing but on",
      tool(true, true, false),
      found(false, false),
      "desktop",
      false,
      false,
    ],
    ["variant installed", tool(true, true, false), found(true, true), "cli", false, false],
    ["no detection, off", tool(true, true, false), undefined, "cli", false, true],
    ["blocked", tool(true, true, true), found(true, true), "cli", true, true],
  ] as const)("option switch disabled: %s", (_, settings, detected, variant, blocked, disabled) => {
    expect(variantSwitchDisabled(settings, detected, variant, blocked)).toBe(disabled);
  });

  it.each([
    [true, found(true, true), "Checking…"],
    [false, undefined, "Detection unavailable"],
    [false, found(true, true), "Desktop and CLI installed"],
    [false, found(true, false), "Desktop installed"],
    [false, found(false, true), "CLI installed"],
    [false, NOTHING, "Not installed"],
  ])("status while detecting=%s with %j is %s", (detecting, detected, text) => {
    expect(toolStatus(detecting, detected)).toBe(text);
  });

  it("a change completes the other tools with their defaults", () => {
    const changed = withSupportedTool(SETTINGS, "claude", tool(true, false, true));
    expect(changed.supportedTools).toEqual({
      cursor: tool(true, true, false),
      claude: tool(true, false, true),
      codex: tool(false, false, false),
    });
  });
});

describe("custom tools", () => {
  it("a new tool's arguments are the pretty-printed project argument", () => {
    expect(openToolEditor(undefined).form.args).toBe('[\n  "{{project}}"\n]');
  });

  it.each([
    ['["{{project}}", "--new-window"]', { ok: true, value: ["{{project}}", "--new-window"] }],
    ["[]", { ok: true, value: [] }],
    ['"{{project}}"', { ok: false, error: ARGUMENTS_REFUSED }],
    ["[1]", { ok: false, error: ARGUMENTS_REFUSED }],
    ["null", { ok: false, error: ARGUMENTS_REFUSED }],
    ['{"a": "b"}', { ok: false, error: ARGUMENTS_REFUSED }],
  ])("arguments %s", (text, parsed) => {
    expect(parseArguments(text)).toEqual(parsed);
  });

  it("a text that is not JSON fails with the parser's own message", () => {
    let message = "";
    try {
      JSON.parse("[oops");
    } catch (failure) {
      message = (failure as Error).message;
    }
    expect(parseArguments("[oops")).toEqual({ ok: false, error: message });
  });

  it("a saved tool is trimmed, keeps its id when edited and moves to the end", () => {
    const first: Tool = { id: "a", name: "One", executable: "one", args: [] };
    const second: Tool = { id: "b", name: "Two", executable: "two", args: [] };
    const editor = openToolEditor(first);
    editor.form = { name: "  Uno ", executable: " /bin/uno ", args: '["x"]' };
    const saved = toolFromEditor(editor, () => "fresh");
    expect(saved).toEqual({ id: "a", name: "Uno", executable: "/bin/uno", args: ["x"] });
    expect(toolsAfterSave([first, second], saved).map((entry) => entry.name)).toEqual([
      "Two",
      "Uno",
    ]);
    expect(toolFromEditor(openToolEditor(undefined), () => "fresh").id).toBe("fresh");
  });

  it.each([
    [
      "closed, whatever its form holds",
      () => ({ ...CLOSED_EDITOR, form: { name: "x", executable: "y", args: "[]" } }),
      false,
    ],
    ["just opened", () => openToolEditor(undefined), false],
    [
      "with a typed name",
      () => {
        const editor = openToolEditor(undefined);
        return { ...editor, form: { ...editor.form, name: "x" } };
      },
      true,
    ],
  ])("the unsaved-changes guard sees an editor %s", (_, editor, dirty) => {
    expect(settingsDirty(SETTINGS, SETTINGS, [toolEditorTexts(editor())])).toBe(dirty);
  });
});
