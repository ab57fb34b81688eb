// The prompt profiles of the inspector settings: which one is shown, and what adding, removing
// and editing one does to the list and the default.
import { describe, expect, it } from "vitest";
import type { InspectorSettings } from "../../api/records";
import {
  addProfile,
  editProfile,
  profileOptions,
  removeProfile,
  shownProfile,
} from "./inspectorModel";

const profile = (id: string, prompt = `${id} prompt`) => ({
  id,
  name: id.toUpperCase(),
  prompt,
  templates: [`# ${id}`],
});

function settings(ids: string[], defaultProfileId: string): InspectorSettings {
  return {
    outputTokens: 50000,
    timeoutMinutes: 45,
    defaultProfileId,
    profiles: ids.map((id) => profile(id)),
    excludePatterns: ["internal/", ""],
  };
}

describe("the shown profile", () => {
  it.each([
    ["the selected one", ["a", "b", "c"], "b", "c", "c"],
    ["the default when the selection is gone", ["a", "b", "c"], "b", "gone", "b"],
    ["the first when the default is gone too", ["a", "b", "c"], "x", "gone", "a"],
  ])("is %s", (_, ids, defaultId, selected, expected) => {
    expect(shownProfile(settings(ids, defaultId), selected)?.id).toBe(expected);
  });
});

describe("changing the profile list", () => {
  const ids = (inspector: InspectorSettings) => inspector.profiles.map((entry) => entry.id);

  it("adds a profile that copies the shown prompt, shows it and keeps the default", () => {
    const before = settings(["a", "b"], "a");
    const long = "Describe everything. ".repeat(500);
    const shown = { ...profile("b", long) };
    const { inspector, selectedId } = addProfile(before, shown, "n1");
    expect(ids(inspector)).toEqual(["a", "b", "n1"]);
    expect(inspector.profiles[2]).toEqual({
      id: "n1",
      name: "New profile",
      prompt: long,
      templates: [],
    });
    expect(selectedId).toBe("n1");
    expect(inspector.defaultProfileId).toBe("a");
    expect(profileOptions(inspector).map((option) => option.label)).toEqual([
      "A (default)",
      "B",
      "New profile",
    ]);
  });

  it.each([
    [
      "the default makes the first remaining one default",
      ["a", "b", "c"],
      "a",
      "a",
      ["b", "c"],
      "b",
    ],
    ["a later default makes the first one default", ["a", "b", "c"], "c", "c", ["a", "b"], "a"],
    ["another profile keeps the default and shows it", ["a", "b", "c"], "c", "b", ["a", "c"], "c"],
  ])("removing %s", (_, before, defaultId, removed, after, expectedDefault) => {
    const { inspector, selectedId } = removeProfile(settings(before, defaultId), removed);
    expect(ids(inspector)).toEqual(after);
    expect(inspector.defaultProfileId).toBe(expectedDefault);
    expect(selectedId).toBe(expectedDefault);
  });

  it("edits only the profile of the id and keeps the order and the other settings", () => {
    const before = settings(["a", "b", "c"], "a");
    const after = editProfile(before, "b", { name: "Renamed", templates: [] });
    expect(after.profiles).toEqual([
      profile("a"),
      { ...profile("b"), name: "Renamed", templates: [] },
      profile("c"),
    ]);
    expect(after.excludePatterns).toEqual(["internal/", ""]);
  });
});
