import { describe, expect, it } from "vitest";
import { joinPath, parseTags, projectNameProblem, supportedToolVariants } from "./projectRules";
import { EMPTY_SNAPSHOT } from "../../state/shellVocabulary";

const INVALID = "Use a valid Windows folder name, without slashes or trailing dots.";
const RESERVED = "That name is reserved by Windows.";

describe("new project name", () => {
  it.each([
    { name: "", problem: "Enter a project name." },
    { name: "   ", problem: "Enter a project name." },
    { name: " Site", problem: "Remove spaces at the beginning or end." },
    { name: "x".repeat(101), problem: "Use 100 characters or fewer." },
    { name: "x".repeat(100), problem: "" },
    { name: "Report.", problem: INVALID },
    { name: "a/b", problem: INVALID },
    { name: "a\\b", problem: INVALID },
    { name: "a:b", problem: INVALID },
    { name: "what?", problem: INVALID },
    { name: "tab\there", problem: INVALID },
    { name: "..", problem: INVALID },
    { name: "com1.txt", problem: RESERVED },
    { name: "LPT9", problem: RESERVED },
    { name: "nul", problem: RESERVED },
    { name: "com0", problem: "" },
    { name: "Console", problem: "" },
    { name: "Website redesign", problem: "" },
  ])("$name", ({ name, problem }) => {
    expect(projectNameProblem(name)).toBe(problem);
  });
});

describe("tags", () => {
  it.each([
    { text: "a, b,,a , c", tags: ["a", "b", "c"] },
    { text: "", tags: [] },
    { text: " design , Design", tags: ["design", "Design"] },
  ])("$text", ({ text, tags }) => {
    expect(parseTags(text)).toEqual(tags);
  });
});

describe("joined paths", () => {
  it.each([
    {
      base: "/home/me/Clients/",
      relative: "Docs/Invoices",
      path: "/home/me/Clients/Docs/Invoices",
    },
    { base: "/home/me/Clients", relative: "Docs/Invoices", path: "/home/me/Clients/Docs/Invoices" },
    { base: "C:\\Work\\", relative: "Docs/Invoices", path: "C:\\Work/Docs/Invoices" },
    { base: "/srv/p", relative: "", path: "/srv/p" },
  ])("$base + $relative", ({ base, relative, path }) => {
    expect(joinPath(base, relative)).toBe(path);
  });
});

describe("supported tool variants", () => {
  it("defaults to the Cursor desktop app", () => {
    expect(supportedToolVariants(EMPTY_SNAPSHOT.settings)).toEqual([
      { toolId: "cursor-desktop", name: "Cursor Desktop" },
    ]);
  });

  it("lists desktop before CLI in tool order, skipping disabled tools", () => {
    const settings = {
      ...EMPTY_SNAPSHOT.settings,
      supportedTools: {
        cursor: { enabled: false, desktop: true, cli: true },
        claude: { enabled: true, desktop: false, cli: true },
        codex: { enabled: true, desktop: true, cli: true },
      },
    };
    expect(supportedToolVariants(settings).map((variant) => variant.toolId)).toEqual([
      "claude-cli",
      "codex-desktop",
      "codex-cli",
    ]);
  });
});
