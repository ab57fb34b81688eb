import {
  DROP_NOT_PROJECT_FILES,
  DROP_NO_PATHS,
  DROP_OTHER_PROJECT,
  readDropData,
} from "./fileOperations";

describe("dropped data", () => {
  it.each([
    ["text that is no JSON", "notes.md", { error: DROP_NOT_PROJECT_FILES }],
    ["JSON null", "null", { error: DROP_OTHER_PROJECT }],
    ["another project", '{"projectId":"q","paths":["a"]}', { error: DROP_OTHER_PROJECT }],
    ["no paths", '{"projectId":"p"}', { error: DROP_NO_PATHS }],
    ["an empty list", '{"projectId":"p","paths":[]}', { error: DROP_NO_PATHS }],
    ["an empty path", '{"projectId":"p","paths":["a",""]}', { error: DROP_NO_PATHS }],
    ["a number", '{"projectId":"p","paths":[1]}', { error: DROP_NO_PATHS }],
    ["duplicates", '{"projectId":"p","paths":["a","b","a"]}', { paths: ["a", "b"] }],
  ])("%s", (_name, text, expected) => {
    expect(readDropData(text, "p")).toEqual(expected);
  });
});
