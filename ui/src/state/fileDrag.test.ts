// The one reader of dropped entries under each caller's rules: the explorer takes any JSON
// without the shown project's id for another project's entries and wants non-empty paths; the
// composer wants an object with both keys and passes empty paths on.
import { describe, expect, it } from "vitest";
import {
  COMPOSER_DROP_RULES,
  DROP_NOT_PROJECT_FILES,
  DROP_NO_PATHS,
  EXPLORER_DROP_RULES,
  readDroppedPaths,
} from "./fileDrag";

const NOT_FILES = { error: DROP_NOT_PROJECT_FILES };
const NO_PATHS = { error: DROP_NO_PATHS };

describe("drops on the explorer", () => {
  const OTHER = { error: EXPLORER_DROP_RULES.otherProject };
  it.each([
    ["text that is no JSON", "notes.md", NOT_FILES],
    ["JSON null", "null", OTHER],
    ["a JSON list", "[1]", OTHER],
    ["an empty object", "{}", OTHER],
    ["paths without a project", '{"paths":["a"]}', OTHER],
    ["a project id of null", '{"projectId":null,"paths":["a"]}', OTHER],
    ["another project", '{"projectId":"q","paths":["a"]}', OTHER],
    ["the project without paths", '{"projectId":"p"}', NO_PATHS],
    ["an empty list", '{"projectId":"p","paths":[]}', NO_PATHS],
    ["an empty path", '{"projectId":"p","paths":["a",""]}', NO_PATHS],
    ["a number", '{"projectId":"p","paths":["a",1]}', NO_PATHS],
    ["paths as one text", '{"projectId":"p","paths":"docs"}', NO_PATHS],
    ["repeated paths", '{"projectId":"p","paths":["a","b","a"]}', { paths: ["a", "b"] }],
  ])("%s", (_name, text, expected) => {
    expect(readDroppedPaths(text, "p", EXPLORER_DROP_RULES)).toEqual(expected);
  });
});

describe("drops on the composer", () => {
  const OTHER = { error: COMPOSER_DROP_RULES.otherProject };
  it.each([
    ["text that is no JSON", "notes.md", NOT_FILES],
    ["JSON null", "null", NOT_FILES],
    ["a JSON list", '["docs"]', NOT_FILES],
    ["paths without a project", '{"paths":["a"]}', NOT_FILES],
    ["the project without paths", '{"projectId":"p"}', NOT_FILES],
    ["another project", '{"projectId":"q","paths":["a"]}', OTHER],
    ["an empty list", '{"projectId":"p","paths":[]}', NO_PATHS],
    ["a number", '{"projectId":"p","paths":["a",1]}', NO_PATHS],
    ["paths as one text", '{"projectId":"p","paths":"docs"}', NO_PATHS],
    ["an empty path", '{"projectId":"p","paths":["a",""]}', { paths: ["a", ""] }],
    ["repeated paths", '{"projectId":"p","paths":["a","b","a"]}', { paths: ["a", "b"] }],
  ])("%s", (_name, text, expected) => {
    expect(readDroppedPaths(text, "p", COMPOSER_DROP_RULES)).toEqual(expected);
  });
});
