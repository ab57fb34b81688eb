// The preparation chain against a scripted back end: one preparation at a time, the permission
// rounds, stale preparations that must leave the list alone and discard what they got.
import { describe, expect, it, vi } from "vitest";
import type { AssistantSource, SourceApproval, SourcePreparation } from "../../../api/records";
import type { AttachedSource } from "./sourceModel";
import {
  ARCHIVED_SOURCES,
  NO_PROJECT_SOURCES,
  SourcePreparer,
  discardSources,
  type SourceCommands,
} from "./sourcePreparer";
import { deferred } from "../../../test/deferred";

function source(id: string, path: string, directory = false): AssistantSource {
  return { id, path, directory, fileCount: 1, files: [path], warnings: [] };
}

const ready = (...sources: AssistantSource[]): SourcePreparation => ({ status: "ready", sources });
const asking = (id: string, kind: SourceApproval["kind"] = "excluded"): SourcePreparation => ({
  status: "approvalRequired",
  approval: { id, kind, paths: [".env"], totalPaths: 1 },
});

function setup(
  options: {
    projectId?: string;
    archived?: boolean;
    ask?: (approval: SourceApproval) => Promise<boolean>;
  } = {},
) {
  const state = {
    list: [] as AttachedSource[],
    generation: 0,
    inFlight: [] as number[],
    answers: [] as boolean[],
    asked: [] as SourceApproval[],
  };
  const commands = {
    prepare: vi.fn<SourceCommands["prepare"]>(() => Promise.resolve(ready())),
    prepareWord: vi.fn<SourceCommands["prepareWord"]>(() => Promise.resolve(ready())),
    approve: vi.fn<SourceCommands["approve"]>(() => Promise.resolve({ status: "cancelled" })),
    discard: vi.fn<SourceCommands["discard"]>(() => Promise.resolve(null)),
  };
  const preparer = new SourcePreparer(commands, {
    projectId: () => ("projectId" in options ? options.projectId : "p1"),
    projectName: (id) => `Name of ${id}`,
    archived: () => options.archived ?? false,
    generation: () => state.generation,
    attached: () => state.list,
    setAttached: (list) => (state.list = list),
    setInFlight: (count) => state.inFlight.push(count),
    clearSourceError: () => undefined,
    askApproval: (approval) => {
      if (options.ask) return options.ask(approval);
      state.asked.push(approval);
      return Promise.resolve(state.answers.shift() ?? false);
    },
  });
  return { state, commands, preparer };
}

describe("SourcePreparer", () => {
  it("runs preparations one at a time in request order, past a failure", async () => {
    const { state, commands, preparer } = setup();
    const first = deferred<SourcePreparation>();
    commands.prepare
      .mockImplementationOnce(() => first.promise)
      .mockImplementationOnce(() => Promise.resolve(ready(source("b", "b.md"))));
    const one = preparer.prepare({ paths: ["a.md"] });
    const two = preparer.prepare({ paths: ["b.md"] });
    await vi.waitFor(() => expect(commands.prepare).toHaveBeenCalled());
    expect(commands.prepare).toHaveBeenCalledTimes(1);
    first.reject(new Error("a.md could not be read."));
    await expect(one).rejects.toThrow("a.md could not be read.");
    expect(await two).toEqual([
      { ...source("b", "b.md"), projectId: "p1", projectName: "Name of p1" },
    ]);
    expect(commands.prepare.mock.calls.map((call) => call[1])).toEqual([["a.md"], ["b.md"]]);
    expect(state.inFlight).toEqual([1, 2, 1, 0]);
  });

  it("asks for each permission in turn and attaches once both are allowed", async () => {
    const { state, commands, preparer } = setup();
    state.answers = [true, true];
    commands.prepare.mockResolvedValue(asking("x1"));
    commands.approve
      .mockResolvedValueOnce(asking("x2", "credentials"))
      .mockResolvedValueOnce(ready(source("s", ".env")));
    const list = await preparer.prepare({ paths: [".env", "notes.md"] });
    expect(state.asked.map((approval) => approval.kind)).toEqual(["excluded", "credentials"]);
    expect(commands.approve.mock.calls).toEqual([
      ["p1", "x1", true],
      ["p1", "x2", true],
    ]);
    expect(list?.map((item) => item.id)).toEqual(["s"]);
  });

  it("a declined permission attaches nothing and discards what the answer prepared", async () => {
    const { state, commands, preparer } = setup();
    state.answers = [false];
    commands.prepare.mockResolvedValue(asking("x1"));
    commands.approve.mockResolvedValue(ready(source("late", ".env")));
    expect(await preparer.prepare({ paths: [".env", "notes.md"] })).toBeNull();
    expect(commands.approve).toHaveBeenCalledWith("p1", "x1", false);
    expect(commands.discard).toHaveBeenCalledWith("p1", ["late"]);
    expect(state.list).toEqual([]);
  });

  it("a reset during the dialog answers no, even when the user then allows", async () => {
    const answer = deferred<boolean>();
    const { state, commands, preparer } = setup({ ask: () => answer.promise });
    commands.prepare.mockResolvedValue(asking("x1"));
    const run = preparer.prepare({ paths: [".env"] });
    await vi.waitFor(() => expect(commands.prepare).toHaveBeenCalled());
    state.generation += 1;
    answer.resolve(true);
    expect(await run).toBeNull();
    expect(commands.approve).toHaveBeenCalledWith("p1", "x1", false);
  });

  it("a preparation that went stale leaves the list alone and discards its sources", async () => {
    const { state, commands, preparer } = setup();
    const kept = { ...source("old", "old.md"), projectId: "p1", projectName: "Name of p1" };
    state.list = [kept];
    const answer = deferred<SourcePreparation>();
    commands.prepare.mockImplementation(() => answer.promise);
    const run = preparer.prepare({ paths: ["new.md"] });
    await vi.waitFor(() => expect(commands.prepare).toHaveBeenCalled());
    state.generation += 1;
    answer.resolve(ready(source("new", "new.md")));
    expect(await run).toBeNull();
    expect(state.list).toEqual([kept]);
    expect(commands.discard).toHaveBeenCalledWith("p1", ["new"]);
  });

  it("a stale failure resolves to nothing instead of reporting", async () => {
    const { state, commands, preparer } = setup();
    commands.prepare.mockImplementation(() => {
      state.generation += 1;
      return Promise.reject(new Error("gone"));
    });
    expect(await preparer.prepare({ paths: ["a.md"] })).toBeNull();
  });

  it("replaces covered sources, discarding them, and skips paths already covered", async () => {
    const { state, commands, preparer } = setup();
    commands.prepare
      .mockResolvedValueOnce(ready(source("f", "docs/a.md")))
      .mockResolvedValueOnce(ready(source("d", "docs", true)));
    await preparer.prepare({ paths: ["docs/a.md"] });
    await preparer.prepare({ paths: ["docs"] });
    expect(commands.discard).toHaveBeenCalledWith("p1", ["f"]);
    expect(state.list.map((item) => item.id)).toEqual(["d"]);
    expect(await preparer.prepare({ paths: ["docs/b.md"] })).toEqual(state.list);
    expect(commands.prepare).toHaveBeenCalledTimes(2);
  });

  it("prepares a Word result even for a covered path, and puts it first", async () => {
    const { state, commands, preparer } = setup();
    commands.prepare.mockResolvedValue(ready(source("n", "notes.md"), source("r", "report.docx")));
    commands.prepareWord.mockResolvedValue(ready(source("w", "report.docx")));
    await preparer.prepare({ paths: ["notes.md", "report.docx"] });
    await preparer.prepare({ paths: ["report.docx"], wordResultId: "job-1" });
    expect(commands.prepareWord).toHaveBeenCalledWith("p1", "job-1");
    expect(state.list.map((item) => item.id)).toEqual(["w", "n"]);
  });

  it.each([
    ["an archived chat", { archived: true }, ARCHIVED_SOURCES],
    ["no project", { projectId: undefined }, NO_PROJECT_SOURCES],
  ])("refuses for %s", async (_name, options, sentence) => {
    const { commands, preparer } = setup(options);
    await expect(preparer.prepare({ paths: ["a.md"] })).rejects.toThrow(sentence);
    expect(commands.prepare).not.toHaveBeenCalled();
  });

  it("uses the requested project rather than the view's", async () => {
    const { commands, preparer } = setup({ projectId: undefined });
    commands.prepare.mockResolvedValue(ready(source("g", "a.md")));
    const list = await preparer.prepare({ paths: ["a.md"], projectId: "p9" });
    expect(commands.prepare).toHaveBeenCalledWith("p9", ["a.md"]);
    expect(list?.[0]).toMatchObject({ projectId: "p9", projectName: "Name of p9" });
  });
});

it("discardSources sends one command per project and ignores failures", async () => {
  const discard = vi.fn(() => Promise.reject(new Error("expired")));
  const commands = { discard } as unknown as SourceCommands;
  const tag = (id: string, projectId: string) => ({
    ...source(id, id),
    projectId,
    projectName: projectId,
  });
  discardSources(commands, [tag("a", "p1"), tag("b", "p2"), tag("c", "p1")]);
  expect(discard.mock.calls).toEqual([
    ["p1", ["a", "c"]],
    ["p2", ["b"]],
  ]);
});
