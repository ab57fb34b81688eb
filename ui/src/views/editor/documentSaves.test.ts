import type { FileContent } from "../../api/records";
import { newDocument, saveDocument, settledSave, statusOf, type WriteFile } from "./documentSaves";

interface PendingWrite {
  args: Parameters<WriteFile>[0];
  finish: (answer: FileContent | Error) => void;
}

/** A writer whose writes finish only when the test says so. */
function heldWriter() {
  const writes: PendingWrite[] = [];
  const write: WriteFile = (args) =>
    new Promise((resolve, reject) => {
      writes.push({
        args,
        finish: (answer) => (answer instanceof Error ? reject(answer) : resolve(answer)),
      });
    });
  return { writes, write };
}

const until = async (check: () => boolean) => {
  for (let round = 0; round < 100 && !check(); round += 1) await Promise.resolve();
  expect(check()).toBe(true);
};

describe("document saves", () => {
  beforeEach(() => localStorage.clear());

  it("writes the newest text until up to date, forcing only the first write", async () => {
    const record = newDocument("p", "a.md", { path: "a.md", content: "", revision: "r0" });
    const { writes, write } = heldWriter();
    record.content = "one";
    const saved = saveDocument(record, write, () => {}, true);
    await until(() => writes.length === 1);
    expect(statusOf(record)).toBe("saving");
    record.content = "one two";
    record.content = "one two three";
    writes[0]?.finish({ path: "a.md", content: "one", revision: "r1" });
    await until(() => writes.length === 2);
    expect(
      writes.map((entry) => [entry.args.content, entry.args.revision, entry.args.force]),
    ).toEqual([
      ["one", "r0", true],
      ["one two three", "r1", false],
    ]);
    writes[1]?.finish({ path: "a.md", content: "", revision: "r2" });
    await saved;
    expect(record.revision).toBe("r2");
    expect(statusOf(record)).toBe("saved");
    expect(localStorage.getItem("quillet:draft:p:a.md")).toBeNull();
  });

  it("keeps a draft after a failure and refuses unforced saves until resolved", async () => {
    const record = newDocument("p", "b.md", { path: "b.md", content: "disk", revision: "r0" });
    const { writes, write } = heldWriter();
    record.content = "mine";
    const failed = saveDocument(record, write, () => {});
    // An editor opening the same file meanwhile waits for this save.
    let opened = false;
    const opening = settledSave(record.key).then(() => (opened = true));
    await until(() => writes.length === 1);
    expect(opened).toBe(false);
    writes[0]?.finish(new Error("CONFLICT: The file changed on disk."));
    await expect(failed).rejects.toThrow("CONFLICT: ");
    await opening;
    expect(statusOf(record)).toBe("error");
    expect(JSON.parse(localStorage.getItem("quillet:draft:p:b.md") ?? "{}")).toMatchObject({
      content: "mine",
      revision: "r0",
    });
    await expect(saveDocument(record, write, () => {})).rejects.toThrow("CONFLICT: ");
    expect(writes).toHaveLength(1);
  });
});
