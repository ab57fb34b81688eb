// A stylesheet that loads with a screen or a shared component stays loaded once it has, for the
// rest of the session. Each rule of such a sheet must therefore reach only what that screen or
// component renders, or the other screens change their look after it has been shown. This check
// reads every sheet and the class names the sources give their elements: each selector must
// start at a class that only the owner's files use (the screen's root, or one of the component's
// own classes), and go from there only to descendants. The base sheets, loaded at start-up, hold
// the one look of the parts that the screens share.
import { readFileSync, readdirSync } from "node:fs";
import { join, relative } from "node:path";
import postcss from "postcss";
import { describe, expect, it } from "vitest";

const SOURCE = join(import.meta.dirname, "..");

/** The sheets loaded at start-up, by the entry module. */
const BASE_SHEETS = ["app.css", "library.css"];
/** Every other sheet, with the folders or files (under ui/src) of what it styles. */
const SHEET_OWNERS: Record<string, string[]> = {
  "ai.css": ["views/ai/"],
  "assistant-actions.css": ["views/assistant/"],
  "assistant-sources.css": ["views/assistant/"],
  "assistant.css": ["views/assistant/"],
  "inspector.css": ["views/inspector/"],
  "integrations.css": ["views/integrations/"],
  "markdown-view.css": ["components/MarkdownView.tsx"],
  "onboarding.css": ["views/onboarding/"],
  "settings.css": ["views/settings/"],
  "word.css": ["views/word/"],
  "workspace.css": ["views/workspace/", "views/editor/"],
};

function filesUnder(folder: string): string[] {
  return readdirSync(folder, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? filesUnder(join(folder, entry.name)) : [join(folder, entry.name)],
  );
}

const sources = filesUnder(SOURCE)
  .filter((file) => /\.tsx?$/.test(file) && !/\.test\.tsx?$/.test(file))
  .map((file) => ({ path: relative(SOURCE, file), text: readFileSync(file, "utf8") }));

const STRING = /"((?:\\.|[^"\\])*)"|'((?:\\.|[^'\\])*)'|`((?:\\.|[^`\\])*)`/g;
// A text compared with another ("view === 'assistant'") is a value, not a class name.
const COMPARED = /(?:===|!==)\s*(?:"[^"]*"|'[^']*')|(?:"[^"]*"|'[^']*')\s*(?:===|!==)/g;
/** Marks where a template's placeholder stood among its literal text. */
const PLACEHOLDER = "\u0000";

/** A template's literal text, with each placeholder marked, and its placeholders' expressions. */
function templateParts(template: string): [string, string[]] {
  const expressions: string[] = [];
  let literal = "";
  let expression = "";
  let depth = 0;
  for (let at = 0; at < template.length; at += 1) {
    const char = template[at];
    if (depth === 0 && char === "$" && template[at + 1] === "{") {
      depth = 1;
      at += 1;
      literal += PLACEHOLDER;
    } else if (depth === 0) literal += char;
    else if (char === "}" && --depth === 0) {
      expressions.push(expression);
      expression = "";
    } else {
      if (char === "{") depth += 1;
      expression += char;
    }
  }
  return [literal, expressions];
}

/**
 * The class names an expression's texts give, and the prefixes of names it builds from a prefix
 * and a value (`provider-${provider}`).
 */
function classNamesIn(expression: string, names: Set<string>, prefixes: Set<string>) {
  for (const match of expression.replace(COMPARED, "").matchAll(STRING)) {
    let text = match[1] ?? match[2];
    if (text === undefined) {
      const [literal, expressions] = templateParts(match[3]);
      for (const inner of expressions) classNamesIn(inner, names, prefixes);
      text = literal;
    }
    for (const token of text.split(/\s+/)) {
      const placeholder = token.indexOf(PLACEHOLDER);
      const name = placeholder < 0 ? token : token.slice(0, placeholder);
      if (!name) continue;
      if (placeholder > 0 && /[-_]$/.test(name)) prefixes.add(name);
      else names.add(name);
    }
  }
}

/** The expression that follows `at`: a quoted text, or a braced expression. */
function valueAt(text: string, at: number): string {
  if (text[at] !== "{") return text.slice(at, text.indexOf(text[at], at + 1) + 1);
  let depth = 0;
  for (let end = at; end < text.length; end += 1) {
    if (text[end] === "{") depth += 1;
    else if (text[end] === "}" && --depth === 0) return text.slice(at, end + 1);
  }
  return text.slice(at);
}

/** Class names given in a source file: `className` attributes and properties, classList calls. */
function classesOf(text: string) {
  const names = new Set<string>();
  const prefixes = new Set<string>();
  for (const match of text.matchAll(/[cC]lassName\s*=\s*/g))
    classNamesIn(valueAt(text, match.index + match[0].length), names, prefixes);
  for (const match of text.matchAll(/[cC]lassName\s*:\s*([^,\n}]*)/g))
    classNamesIn(match[1], names, prefixes);
  for (const match of text.matchAll(/classList\.\w+\(([^)]*)\)/g))
    classNamesIn(match[1], names, prefixes);
  return { names, prefixes };
}

const classUse = sources.map((source) => ({ path: source.path, ...classesOf(source.text) }));

/** The files that give elements the class, by its name or else by a prefix of it. */
function filesUsing(name: string): string[] {
  const byName = classUse.filter((use) => use.names.has(name));
  if (byName.length > 0) return byName.map((use) => use.path);
  return classUse
    .filter((use) => [...use.prefixes].some((prefix) => name.startsWith(prefix)))
    .map((use) => use.path);
}

const within = (path: string, owners: string[]) => owners.some((owner) => path.startsWith(owner));

/**
 * The selector's first compound (up to its first combinator) and that combinator: "" when the
 * selector has one compound, " " or ">" for descendants, "+" or "~" for siblings.
 */
function firstCompound(selector: string): [string, string] {
  const text = selector.trim();
  let depth = 0;
  for (let at = 0; at < text.length; at += 1) {
    const char = text[at];
    if (char === "(" || char === "[") depth += 1;
    else if (char === ")" || char === "]") depth -= 1;
    else if (depth === 0 && /[\s>+~]/.test(char)) {
      const combinator = text.slice(at).trimStart()[0];
      return [text.slice(0, at), /[>+~]/.test(combinator) ? combinator : " "];
    }
  }
  return [text, ""];
}

const CLASS = /\.(-?[_a-zA-Z][\w-]*)/g;

/**
 * The classes a compound requires of its element itself: its own, and those of a :where() or
 * :is() that holds one compound (a root written so that it adds no weight); those inside :not(),
 * :has() or a list of alternatives do not.
 */
function classesRequired(compound: string): string[] {
  let depth = 0;
  let plain = "";
  let argument = "";
  const required: string[] = [];
  for (const [at, char] of [...compound].entries()) {
    if (char === "(" || char === "[") depth += 1;
    if (depth > 0) argument += char;
    else plain += char;
    if (char === ")" || char === "]") depth -= 1;
    if (depth === 0 && argument) {
      const alone = /^\(\.[\w-]+(?:\.[\w-]+)*\)$/.test(argument);
      if (alone && /:(?:where|is)$/.test(compound.slice(0, at + 1 - argument.length)))
        required.push(...[...argument.matchAll(CLASS)].map((match) => match[1]));
      argument = "";
    }
  }
  return [...required, ...[...plain.matchAll(CLASS)].map((match) => match[1])];
}

/**
 * Whether the selector reaches only elements inside one that carries a class of `owned`: its
 * first compound requires such a class, and no sibling combinator leads out of it.
 */
function staysWithin(selector: string, owned: (name: string) => boolean): boolean {
  const [compound, combinator] = firstCompound(selector);
  return classesRequired(compound).some(owned) && combinator !== "+" && combinator !== "~";
}

function sheetText(sheet: string): string {
  return readFileSync(join(SOURCE, "styles", sheet), "utf8");
}

/** The selectors of a sheet's style rules, nested ones included, keyframe steps left out. */
function selectorsOf(css: string): string[] {
  const selectors: string[] = [];
  postcss.parse(css).walkRules((rule) => {
    const parent = rule.parent;
    if (parent?.type === "atrule" && /keyframes$/.test((parent as postcss.AtRule).name)) return;
    selectors.push(...rule.selectors);
  });
  return selectors;
}

describe("stylesheets", () => {
  it("reach only what their screen or component renders", () => {
    const outside: string[] = [];
    for (const [sheet, owners] of Object.entries(SHEET_OWNERS)) {
      const owned = (name: string) => {
        const users = filesUsing(name);
        return users.length > 0 && users.every((path) => within(path, owners));
      };
      for (const selector of selectorsOf(sheetText(sheet)))
        if (!staysWithin(selector, owned)) outside.push(`${sheet}: ${selector}`);
    }
    expect(outside).toEqual([]);
  });

  it("load with what they style, and the base sheets at start-up", () => {
    const sheets = readdirSync(join(SOURCE, "styles")).filter((name) => name.endsWith(".css"));
    expect(sheets.sort()).toEqual([...BASE_SHEETS, ...Object.keys(SHEET_OWNERS)].sort());
    const misplaced: string[] = [];
    for (const source of sources) {
      for (const match of source.text.matchAll(/^import\s+"([^"]+\.css)";/gm)) {
        const sheet = match[1].split("/").at(-1) ?? "";
        const allowed = BASE_SHEETS.includes(sheet)
          ? source.path === "main.tsx"
          : within(source.path, SHEET_OWNERS[sheet] ?? []);
        if (!allowed) misplaced.push(`${source.path} imports ${sheet}`);
      }
    }
    expect(misplaced).toEqual([]);
  });

  it("name their animations apart", () => {
    const seen = new Map<string, string>();
    const clashes: string[] = [];
    for (const sheet of [...BASE_SHEETS, ...Object.keys(SHEET_OWNERS)]) {
      postcss.parse(sheetText(sheet)).walkAtRules(/keyframes$/, (rule) => {
        const earlier = seen.get(rule.params);
        if (earlier) clashes.push(`${rule.params} in ${earlier} and ${sheet}`);
        seen.set(rule.params, sheet);
      });
    }
    expect(clashes).toEqual([]);
  });

  // The selector reading itself, on a screen whose root is "workspace".
  it.each([
    [".workspace", true],
    [".workspace .badge", true],
    [".workspace.narrow > .badge.offline", true],
    [".workspace:has(.tools-menu) .badge", true],
    [":where(.workspace) .badge", true],
    [":where(.workspace, .editor) .badge", false],
    [":is(.workspace .editor) .badge", false],
    [".badge", false],
    ["body .workspace .badge", false],
    [".workspace + .badge", false],
    [".workspace ~ .badge", false],
    [":not(.workspace) .badge", false],
    [".badge:has(.workspace)", false],
    ['[class~="workspace"] .badge', false],
  ])("reads %s as within the root: %s", (selector, expected) => {
    expect(staysWithin(selector, (name) => name === "workspace")).toBe(expected);
  });
});
