import { describe, expect, it } from "vitest";
import { DROP_NOT_PROJECT_FILES, DROP_NO_PATHS, readDroppedPaths } from "./fileDrag";

describe("dropped entries", () => {
  const OTHER = "From another project.";
  it.each([
    ["text that is no JSON", "notes.md", { error: DROP_NOT_PROJECT_FILES }],
    ["JSON null", "null", { error: DROP_NOT_PROJECT_FILES }],
    ["a JSON list", '["docs"]', { error: DROP_NOT_PROJECT_FILES }],
    ["an object without paths", '{"projectId":"p"}', { error: DROP_NOT_PROJECT_FILES }],
    ["another project", '{"projectId":"q","paths":["a"]}', { error: OTHER }],
    ["an empty list", '{"projectId":"p","paths":[]}', { error: DROP_NO_PATHS }],
    ["an empty path", '{"projectId":"p","paths":["a",""]}', { error: DROP_NO_PATHS }],
    ["a number", '{"projectId":"p","paths":["a",1]}', { error: DROP_NO_PATHS }],
    ["paths as one text", '{"projectId":"p","paths":"docs"}', { error: DROP_NO_PATHS }],
    ["repeated paths", '{"projectId":"p","paths":["a","b","a"]}', { paths: ["a", "b"] }],
  ])("%s", (_name, text, expected) => {
    expect(readDroppedPaths(text, "p", OTHER)).toEqual(expected);
  });
});
