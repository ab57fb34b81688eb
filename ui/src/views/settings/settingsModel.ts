// The rules of the settings screen that do not depend on the page: its sections, how the working
// copy follows the shell's snapshot, when the screen has unsaved changes, and the template form
// (loading, validation and what a save sends).
import type { Settings, Template, TemplateFile } from "../../api/records";
import { endpointSettingsFor, normalizeAiSettings } from "../ai/aiEndpoints";

export type SectionId =
  | "files"
  | "sources"
  | "indexing"
  | "templates"
  | "tools"
  | "integrations"
  | "ai"
  | "inspector"
  | "general"
  | "help";

export interface SectionInfo {
  id: SectionId;
  label: string;
  eyebrow: string;
  intro: string;
}

/** Every section, in navigation order. */
export const SECTIONS: readonly SectionInfo[] = [
  {
    id: "files",
    label: "Files & editor",
    eyebrow: "READ AND EDIT",
    intro: "Choose how projects reopen and how files look.",
  },
  {
    id: "sources",
    label: "Project sources",
    eyebrow: "LIBRARY",
    intro: "Add and manage sources of your projects. Each source is a folder on your disk.",
  },
  {
    id: "indexing",
    label: "Search & indexing",
    eyebrow: "FIND WHAT MATTERS",
    intro:
      "Search project names, folders and text. Choose which generated files and dependencies to leave out.",
  },
  {
    id: "templates",
    label: "Project templates",
    eyebrow: "START CONSISTENTLY",
    intro:
      "Define the folders and starter files a new project needs. Templates create structure without running scripts.",
  },
  {
    id: "tools",
    label: "Tools & launchers",
    eyebrow: "WORK IN YOUR FAVOURITE APPS",
    intro:
      "Open tools in a selected project’s directory. Your configured executable receives arguments directly.",
  },
  {
    id: "integrations",
    label: "Integrations",
    eyebrow: "CONNECTED TO YOUR WORK",
    intro: "Connect apps and services, and give each connection its own place in your workspace.",
  },
  {
    id: "ai",
    label: "AI connection",
    eyebrow: "OPTIONAL INTEGRATION",
    intro: "Connect a subscription account, or bring your own local model or API key.",
  },
  {
    id: "inspector",
    label: "Project inspector",
    eyebrow: "AI DRAFTING",
    intro: "Set the generation budget and save prompts for different PROJECT.md layouts.",
  },
  {
    id: "general",
    label: "General",
    eyebrow: "APP PREFERENCES",
    intro: "A focused workspace that keeps your project files portable.",
  },
  { id: "help", label: "How To & Help", eyebrow: "", intro: "" },
];

export const SETTINGS_SAVED = "Settings saved.";
export const UNSAVED_SETTINGS_MESSAGE = "Settings still have unsaved changes.";
export const APP_VERSION = "1.2.2";

/** The JSON text of settings with every key-presence flag cleared. */
export function keyBlind(settings: Settings): string {
  const normal = normalizeAiSettings(settings);
  return JSON.stringify({
    ...normal,
    aiHasKey: false,
    aiProviders: normal.aiProviders?.map((entry) => ({ ...entry, hasKey: false })),
  });
}

/**
 * The working copy after the snapshot's settings changed from `previous` to `next`: without
 * unsaved edits, or when anything but key flags changed, it becomes `next`; otherwise it keeps its
 * edits and takes only the key flags from `next`.
 */
export function synchroniseWorkingCopy(
  working: Settings,
  previous: Settings,
  next: Settings,
): Settings {
  if (JSON.stringify(working) === JSON.stringify(previous)) return next;
  if (keyBlind(previous) !== keyBlind(next)) return next;
  const normal = normalizeAiSettings(working);
  return {
    ...normal,
    aiHasKey: next.aiHasKey,
    aiProviders: normal.aiProviders?.map((entry) => ({
      ...entry,
      hasKey: endpointSettingsFor(next, entry.provider).hasKey ?? false,
    })),
  };
}

// ---- template form ----

export interface TemplateForm {
  name: string;
  folders: string;
  files: string;
}

export const DEFAULT_TEMPLATE_FILES: TemplateFile[] = [
  {
    path: "PROJECT.md",
    content: "# {{name}}\n\nClient: {{client}}\n\n## Overview\n\n## Tasks\n\n- [ ] First step\n",
  },
];

export function filesText(files: TemplateFile[]): string {
  return JSON.stringify(files, null, 2);
}

/** The form for a template, or the defaults of a new one. */
export function templateForm(template: Template | undefined): TemplateForm {
  return {
    name: template?.name ?? "",
    folders: template ? template.directories.join("\n") : "Docs\nDesign\nApp",
    files: filesText(template ? template.files : DEFAULT_TEMPLATE_FILES),
  };
}

export function formText(form: TemplateForm): string {
  return JSON.stringify({ name: form.name, folders: form.folders, files: form.files });
}

export const STARTER_JSON_ERROR = "Correct the starter files JSON before continuing.";
export const STARTER_SHAPE_ERROR =
  "Starter files need a JSON array of objects with a path and text content.";

export type Validated<T> = { ok: true; value: T } | { ok: false; error: string };

/** The starter files of the text, unchanged, or the sentence that says what is wrong. */
export function validateStarterFiles(text: string): Validated<TemplateFile[]> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, error: STARTER_JSON_ERROR };
  }
  const valid =
    Array.isArray(parsed) &&
    parsed.every((entry: unknown) => {
      if (typeof entry !== "object" || entry === null || Array.isArray(entry)) return false;
      const record = entry as Record<string, unknown>;
      return typeof record.path === "string" && typeof record.content === "string";
    });
  if (!valid) return { ok: false, error: STARTER_SHAPE_ERROR };
  return { ok: true, value: parsed as TemplateFile[] };
}

/** The template a save sends: trimmed name, trimmed non-blank folders, validated files. */
export function templateToSave(
  form: TemplateForm,
  selectedId: string,
  newId: () => string,
): Validated<Template> {
  const files = validateStarterFiles(form.files);
  if (!files.ok) return files;
  return {
    ok: true,
    value: {
      id: selectedId === "" ? newId() : selectedId,
      name: form.name.trim(),
      directories: form.folders
        .split("\n")
        .map((line) => line.trim())
        .filter((line) => line !== ""),
      files: files.value,
    },
  };
}

/** Whether a stored template differs from what the form loaded from it. */
export function templateChanged(template: Template, loaded: string): boolean {
  return formText(templateForm(template)) !== loaded;
}

/** Whether a starter file's preview renders as Markdown rather than plain text. */
export function previewsAsMarkdown(path: string): boolean {
  return path === "" || /\.(md|markdown|mdx)$/i.test(path);
}

export function examplePreview(content: string): string {
  return content
    .replaceAll("{{name}}", "Example project")
    .replaceAll("{{client}}", "Example client");
}

// ---- unsaved changes ----

/** A form held by the frame with the JSON text it had when loaded; none while closed. */
export interface GuardedForm {
  current: string;
  loaded: string | null;
}

/**
 * Whether leaving would lose edits: the working copy differs from the snapshot's settings, or an
 * open form held by the frame differs from the text it was loaded with.
 */
export function settingsDirty(working: Settings, saved: Settings, forms: GuardedForm[]): boolean {
  if (JSON.stringify(working) !== JSON.stringify(saved)) return true;
  return forms.some((form) => form.loaded !== null && form.current !== form.loaded);
}

// ---- following the snapshot's templates ----

/** The template form as the frame holds it: the selected id, the form and its loaded text. */
export interface TemplateState {
  selectedId: string;
  form: TemplateForm;
  loaded: string | null;
}

export function loadedState(template: Template | undefined): TemplateState {
  const form = templateForm(template);
  return { selectedId: template?.id ?? "", form, loaded: formText(form) };
}

/**
 * What the template form becomes when the snapshot's template list changes, or null to keep it.
 * The first list with templates loads the default template (or the first); later lists reload
 * the shown template only while the form is clean, and replace it when it is gone.
 */
export function followTemplates(
  state: TemplateState,
  templates: readonly Template[],
  defaultTemplateId: string | undefined,
  seenBefore: boolean,
): TemplateState | null {
  if (!seenBefore) {
    if (templates.length === 0) return null;
    return loadedState(templates.find((entry) => entry.id === defaultTemplateId) ?? templates[0]);
  }
  if (state.selectedId === "" || formText(state.form) !== state.loaded) return null;
  const shown = templates.find((entry) => entry.id === state.selectedId);
  if (!shown) return loadedState(templates[0]);
  return templateChanged(shown, state.loaded ?? "") ? loadedState(shown) : null;
}
