import { describe, expect, it } from "vitest";
import { migrateLegacyKeys, readStoredFlag, readStoredWidth } from "./storage";

const LEGACY = "mervantolia";

describe("legacy key migration", () => {
  it.each([
    {
      name: "copies a legacy width when the new key is absent",
      before: { [`${LEGACY}.sidebar-width`]: "300" },
      after: { "quillet.sidebar-width": "300", [`${LEGACY}.sidebar-width`]: "300" },
    },
    {
      name: "keeps the new value when both exist",
      before: { [`${LEGACY}.sidebar-width`]: "300", "quillet.sidebar-width": "200" },
      after: { "quillet.sidebar-width": "200", [`${LEGACY}.sidebar-width`]: "300" },
    },
    {
      name: "keeps the colon separator of per-project keys",
      before: { [`${LEGACY}:workspace:p1`]: '{"tabs":[]}' },
      after: { "quillet:workspace:p1": '{"tabs":[]}' },
    },
    {
      name: "leaves unrelated and look-alike keys alone",
      before: { other: "1", [`${LEGACY}x.width`]: "5", [`${LEGACY}`]: "7" },
      after: { other: "1", [`${LEGACY}x.width`]: "5", [`${LEGACY}`]: "7" },
      absent: ["quillet.width", "quilletx.width", "quillet"],
    },
  ])("$name", ({ before, after, absent }) => {
    for (const [key, value] of Object.entries(before)) localStorage.setItem(key, value);
    migrateLegacyKeys();
    for (const [key, value] of Object.entries(after)) expect(localStorage.getItem(key)).toBe(value);
    for (const key of absent ?? []) expect(localStorage.getItem(key)).toBeNull();
  });

  it("ends silently when the storage fails", () => {
    const failing = {
      length: 1,
      key: () => `${LEGACY}.a`,
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {},
    } as unknown as Storage;
    expect(() => migrateLegacyKeys(failing)).not.toThrow();
  });
});

describe("stored preferences", () => {
  it.each([
    [undefined, 267],
    ["300", 300],
    ["5000", 420],
    ["12", 100],
    ["abc", 267],
    ["", 267],
    ["Infinity", 267],
    ["250.5", 250.5],
  ])("width %j reads as %d", (stored, width) => {
    if (stored !== undefined) localStorage.setItem("quillet.sidebar-width", stored);
    expect(readStoredWidth("quillet.sidebar-width", 267)).toBe(width);
  });

  it.each([
    [undefined, true, true],
    [undefined, false, false],
    ["true", false, true],
    ["false", true, false],
    ["yes", true, false],
  ])("flag %j with default %j reads as %j", (stored, fallback, flag) => {
    if (stored !== undefined) localStorage.setItem("quillet.pinned-folded", stored);
    expect(readStoredFlag("quillet.pinned-folded", fallback)).toBe(flag);
  });
});
