// The path-token grammar: which text opens the lookup at the caret, and which paths a question
// sends, including prose that must not turn into sources.
import { describe, expect, it } from "vitest";
import { completeProjectToken, completeTokens, openToken, removeToken } from "./pathTokens";

describe("openToken", () => {
  it.each([
    ["a slash after a blank", "see /do", 7, { start: 4, path: "do", quoted: false }],
    ["an at-sign at the start", "@", 1, { start: 0, path: "", quoted: false }],
    ["a slash inside a word", "and/or", 6, null],
    ["an at-sign inside a word", "me@home", 7, null],
    [
      "a quoted path with a space",
      'look @"My Folder/sub',
      20,
      { start: 5, path: "My Folder/sub", quoted: true },
    ],
    ["a quoted path once closed", '@"My Folder/sub"', 16, null],
    ["an unquoted path stops at the first space", "@My Folder", 10, null],
    ["the caret inside a path that goes on", "@docs/readme", 3, null],
    ["the caret before a blank after the token", "@docs more", 5, { start: 0, path: "docs" }],
    ["a path after a line break", "first\n/src", 10, { start: 6, path: "src" }],
    ["angle brackets end a path", "@<a", 3, null],
  ])("%s", (_name, text, caret, expected) => {
    const token = openToken(text, caret);
    if (expected === null) {
      expect(token).toBeNull();
    } else {
      expect(token).toMatchObject({ ...expected, end: caret });
      expect(token?.key).toBe(`${expected.start}:${expected.path}`);
    }
  });
});

describe("completeTokens", () => {
  it.each([
    ["a slash inside a word is prose", "and/or this", []],
    ["a slash after a space is a folder", "see /docs please", ["docs"]],
    ["trailing punctuation is not part of the path", "read @report.md).", ["report.md"]],
    [
      "every stripped character",
      "/a. /b, /c; /d! /e? /f) /g] /h}",
      ["a", "b", "c", "d", "e", "f", "g", "h"],
    ],
    ["a quoted path keeps spaces and punctuation", 'in @"My Folder/sub." now', ["My Folder/sub."]],
    ["an unclosed quote is not a token", 'in @"My Folder /docs', ["docs"]],
    ["an empty quote is not a token", '@"" and @x', ["x"]],
    ["punctuation alone is not a path", "what /. or @)", []],
    ["a lone sigil is not a token", "1 / 2 @ 3", []],
    ["tokens side by side", "@a.md\n/b @c", ["a.md", "b", "c"]],
    ["backslashes stay as typed", "@src\\main.rs", ["src\\main.rs"]],
  ])("%s", (_name, text, paths) => {
    expect(completeTokens(text).map((token) => token.path)).toEqual(paths);
  });
});

describe("token edits", () => {
  it("removes the open token and puts the caret at its start", () => {
    const token = openToken("see @no and more", 7)!;
    expect(removeToken("see @no and more", token)).toEqual({ text: "see  and more", caret: 4 });
  });

  it.each([
    ["Website", "ask @web", "ask @Website/"],
    ["My Site", "ask @my", 'ask @"My Site/'],
  ])("completes a project label %s", (label, text, result) => {
    const token = openToken(text, text.length)!;
    expect(completeProjectToken(text, token, label)).toEqual({
      text: result,
      caret: result.length,
    });
    // The completed token is open again, inside the project.
    expect(openToken(result, result.length)?.path).toBe(`${label}/`);
  });
});
