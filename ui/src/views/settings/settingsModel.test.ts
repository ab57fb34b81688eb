// The working copy's synchronisation rule, the unsaved-changes test and the template form.
import { describe, expect, it } from "vitest";
import type { Settings, Template } from "../../api/records";
import { normalizeAiSettings } from "../ai/aiEndpoints";
import {
  STARTER_JSON_ERROR,
  STARTER_SHAPE_ERROR,
  followTemplates,
  formText,
  loadedState,
  settingsDirty,
  synchroniseWorkingCopy,
  templateForm,
  templateToSave,
  validateStarterFiles,
} from "./settingsModel";

const saved: Settings = normalizeAiSettings({
  tools: [],
  aiBaseUrl: "http://127.0.0.1:1234/v1",
  aiModel: "",
  aiHasKey: false,
  scanIntervalSeconds: 60,
});

const withGroqKey = (settings: Settings, hasKey: boolean): Settings => ({
  ...settings,
  aiProviders: settings.aiProviders?.map((entry) =>
    entry.provider === "groq" ? { ...entry, hasKey } : entry,
  ),
});

describe("synchroniseWorkingCopy", () => {
  const edited: Settings = { ...saved, scanIntervalSeconds: 300 };
  it.each([
    {
      name: "no edits: takes the new settings",
      working: saved,
      next: { ...withGroqKey(saved, true), scanIntervalSeconds: 90 },
      expected: { ...withGroqKey(saved, true), scanIntervalSeconds: 90 },
    },
    {
      name: "edits and only key flags changed: keeps the edits, takes the flags",
      working: edited,
      next: { ...withGroqKey(saved, true), aiHasKey: true },
      expected: { ...withGroqKey(edited, true), aiHasKey: true },
    },
    {
      name: "edits and another setting changed: drops the edits",
      working: edited,
      next: { ...withGroqKey(saved, true), onboardingCompleted: true },
      expected: { ...withGroqKey(saved, true), onboardingCompleted: true },
    },
  ])("$name", ({ working, next, expected }) => {
    expect(synchroniseWorkingCopy(working, saved, next)).toEqual(expected);
  });

  it("fills the endpoint list of a working copy that lacked it when only flags change", () => {
    const legacy: Settings = { ...saved, aiProviders: undefined, scanIntervalSeconds: 120 };
    const previous: Settings = { ...saved, aiProviders: undefined };
    const result = synchroniseWorkingCopy(legacy, previous, withGroqKey(saved, true));
    expect(result.scanIntervalSeconds).toBe(120);
    expect(result.aiProviders?.find((entry) => entry.provider === "groq")?.hasKey).toBe(true);
  });
});

describe("settingsDirty", () => {
  const form = formText(templateForm(undefined));
  it.each([
    {
      name: "nothing changed",
      working: saved,
      forms: [{ current: form, loaded: form }],
      dirty: false,
    },
    {
      name: "working copy edited",
      working: { ...saved, scanIntervalSeconds: 61 },
      forms: [],
      dirty: true,
    },
    {
      name: "template form edited",
      working: saved,
      forms: [{ current: form + " ", loaded: form }],
      dirty: true,
    },
    {
      name: "form never loaded",
      working: saved,
      forms: [{ current: form, loaded: null }],
      dirty: false,
    },
  ])("$name", ({ working, forms, dirty }) => {
    expect(settingsDirty(working, saved, forms)).toBe(dirty);
  });
});

describe("validateStarterFiles", () => {
  it.each([
    { text: "[", error: STARTER_JSON_ERROR },
    { text: "[1]", error: STARTER_SHAPE_ERROR },
    { text: '{"path":"a","content":""}', error: STARTER_SHAPE_ERROR },
    { text: '[{"path":"a"}]', error: STARTER_SHAPE_ERROR },
    { text: '[{"path":"a","content":7}]', error: STARTER_SHAPE_ERROR },
    { text: "[null]", error: STARTER_SHAPE_ERROR },
  ])("refuses $text", ({ text, error }) => {
    expect(validateStarterFiles(text)).toEqual({ ok: false, error });
  });

  it("returns the files unchanged, extra keys and spaces included", () => {
    const files = [{ path: " Docs/a.md ", content: "x", extra: 1 }];
    expect(validateStarterFiles(JSON.stringify(files))).toEqual({ ok: true, value: files });
  });
});

const template = (id: string, name: string, directories = ["Docs"]): Template => ({
  id,
  name,
  directories,
  files: [{ path: "README.md", content: "# {{name}}\n" }],
});

describe("templateToSave", () => {
  const form = { name: "  Client  ", folders: " Docs \n\n Design/Assets\n", files: "[]" };
  it("gives a new template a fresh id and keeps a selected one", () => {
    let made = 0;
    const newId = () => `id-${++made}`;
    expect(templateToSave(form, "", newId)).toEqual({
      ok: true,
      value: { id: "id-1", name: "Client", directories: ["Docs", "Design/Assets"], files: [] },
    });
    const again = templateToSave(form, "id-1", newId);
    expect(again.ok && again.value.id).toBe("id-1");
    expect(made).toBe(1);
  });

  it("refuses invalid starter files", () => {
    expect(templateToSave({ ...form, files: "{" }, "", () => "x")).toEqual({
      ok: false,
      error: STARTER_JSON_ERROR,
    });
  });
});

describe("followTemplates", () => {
  const a = template("a", "Alpha");
  const b = template("b", "Beta");
  const shownA = loadedState(a);
  const dirtyA = { ...shownA, form: { ...shownA.form, name: "Alpha 2" } };
  it.each([
    {
      name: "first list loads the default",
      state: loadedState(undefined),
      list: [a, b],
      seen: false,
      defaultId: "b",
      expected: "b",
    },
    {
      name: "first list without the default loads the first",
      state: loadedState(undefined),
      list: [a, b],
      seen: false,
      defaultId: "zz",
      expected: "a",
    },
    {
      name: "an empty first list waits",
      state: loadedState(undefined),
      list: [],
      seen: false,
      defaultId: "a",
      expected: null,
    },
    {
      name: "a changed template reloads a clean form",
      state: shownA,
      list: [template("a", "Renamed"), b],
      seen: true,
      defaultId: "",
      expected: "a",
    },
    {
      name: "a dirty form stays",
      state: dirtyA,
      list: [template("a", "Renamed"), b],
      seen: true,
      defaultId: "",
      expected: null,
    },
    {
      name: "an unchanged template stays",
      state: shownA,
      list: [a, b],
      seen: true,
      defaultId: "",
      expected: null,
    },
    {
      name: "a removed template loads the first",
      state: loadedState(template("gone", "Gone")),
      list: [b],
      seen: true,
      defaultId: "",
      expected: "b",
    },
    {
      name: "a new, unsaved form stays",
      state: loadedState(undefined),
      list: [a],
      seen: true,
      defaultId: "a",
      expected: null,
    },
  ])("$name", ({ state, list, seen, defaultId, expected }) => {
    const next = followTemplates(state, list, defaultId, seen);
    expect(next === null ? null : next.selectedId).toBe(expected);
    if (next) expect(next.loaded).toBe(formText(next.form));
  });

  it("reloads the form with the stored text", () => {
    const next = followTemplates(shownA, [template("a", "Renamed", ["X", "Y"])], "", true);
    expect(next?.form).toMatchObject({ name: "Renamed", folders: "X\nY" });
  });
});
