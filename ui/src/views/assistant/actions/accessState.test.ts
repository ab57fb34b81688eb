// The access state of a project view: read-only until the back end confirms a mode and after any
// failure; only the latest request changes it; picks that must not reach the back end do not.
import { describe, expect, it, vi } from "vitest";
import type { AccessMode } from "../../../api/records";
import { AssistantAccessStore, type AccessCommands } from "./accessState";
import { deferred } from "../../../test/deferred";

/** A back end whose answers the test releases one by one, in any order. */
function scriptedBackEnd(available = true) {
  const gets: ReturnType<typeof deferred<AccessMode>>[] = [];
  const sets: { projectId: string; mode: AccessMode }[] = [];
  let stored: AccessMode = "write";
  let failSet: unknown = null;
  const commands: AccessCommands = {
    available,
    get: vi.fn(() => {
      const answer = deferred<AccessMode>();
      gets.push(answer);
      return answer.promise;
    }),
    set: vi.fn((projectId: string, mode: AccessMode) => {
      sets.push({ projectId, mode });
      if (failSet !== null) return Promise.reject(failSet);
      stored = mode;
      return Promise.resolve(mode);
    }),
  };
  return {
    commands,
    gets,
    sets,
    stored: () => stored,
    failNextSets: (failure: unknown) => {
      failSet = failure;
    },
  };
}

function openStore(backEnd: ReturnType<typeof scriptedBackEnd>, projectId: string | null = "p1") {
  const store = new AssistantAccessStore(projectId, backEnd.commands);
  store.setPresent(true);
  return store;
}

/** Lets every settled promise run its continuations. */
const settle = () => new Promise<void>((done) => setTimeout(done, 0));

describe("AssistantAccessStore loading", () => {
  it("starts read-only and unconfirmed for a project, confirmed without one", () => {
    const backEnd = scriptedBackEnd();
    expect(openStore(backEnd).getSnapshot()).toEqual({
      mode: "readOnly",
      loaded: false,
      saving: false,
      error: null,
    });
    expect(openStore(backEnd, null).getSnapshot().loaded).toBe(true);
  });

  it("takes the read mode, and falls back to read-only with the failure kept", async () => {
    const backEnd = scriptedBackEnd();
    const store = openStore(backEnd);
    const first = store.load();
    backEnd.gets[0]?.resolve("full");
    await first;
    expect(store.getSnapshot()).toMatchObject({ mode: "full", loaded: true, error: null });

    const failure = new Error("database is locked");
    const second = store.load();
    expect(store.getSnapshot()).toMatchObject({ mode: "full", loaded: false });
    backEnd.gets[1]?.reject(failure);
    await second;
    expect(store.getSnapshot()).toEqual({
      mode: "readOnly",
      loaded: false,
      saving: false,
      error: failure,
    });

    const retry = store.load();
    expect(store.getSnapshot().error).toBeNull();
    backEnd.gets[2]?.resolve("write");
    await retry;
    expect(store.getSnapshot()).toMatchObject({ mode: "write", loaded: true, error: null });
  });

  it("sends nothing without a project or without the command bridge", async () => {
    const withoutProject = scriptedBackEnd();
    await openStore(withoutProject, null).load();
    expect(withoutProject.commands.get).not.toHaveBeenCalled();

    const withoutBridge = scriptedBackEnd(false);
    const store = openStore(withoutBridge);
    await store.load();
    expect(withoutBridge.commands.get).not.toHaveBeenCalled();
    expect(store.getSnapshot().loaded).toBe(false);
  });

  it.each([
    [
      "a newer load",
      (store: AssistantAccessStore) => void store.load(),
      { mode: "write", loaded: true },
    ],
    [
      "a change of project",
      (store: AssistantAccessStore) => store.setProject("p2"),
      { mode: "readOnly", loaded: false },
    ],
    [
      "the view going away",
      (store: AssistantAccessStore) => store.setPresent(false),
      { mode: "readOnly", loaded: false },
    ],
  ])("drops an answer that arrives after %s", async (_, overtake, expected) => {
    const backEnd = scriptedBackEnd();
    const store = openStore(backEnd);
    void store.load();
    overtake(store);
    backEnd.gets[1]?.resolve("write");
    await settle();
    backEnd.gets[0]?.resolve("full");
    await settle();
    expect(store.getSnapshot()).toMatchObject(expected);
  });

  it("also drops a stale failure, so it cannot replace a newer confirmed mode", async () => {
    const backEnd = scriptedBackEnd();
    const store = openStore(backEnd);
    void store.load();
    void store.load();
    backEnd.gets[1]?.resolve("full");
    await settle();
    backEnd.gets[0]?.reject(new Error("late failure"));
    await settle();
    expect(store.getSnapshot()).toEqual({
      mode: "full",
      loaded: true,
      saving: false,
      error: null,
    });
  });
});

describe("AssistantAccessStore changes", () => {
  async function loadedStore(mode: AccessMode = "readOnly") {
    const backEnd = scriptedBackEnd();
    const store = openStore(backEnd);
    const load = store.load();
    backEnd.gets[0]?.resolve(mode);
    await load;
    return { backEnd, store };
  }

  it("stores the pick, reads it back and takes the mode read back", async () => {
    const { backEnd, store } = await loadedStore();
    const change = store.change("full");
    expect(store.getSnapshot()).toMatchObject({ saving: true, loaded: false, error: null });
    await settle();
    expect(backEnd.sets).toEqual([{ projectId: "p1", mode: "full" }]);
    // The back end may store something else than asked; the view shows what it stored.
    backEnd.gets[1]?.resolve("write");
    await change;
    expect(store.getSnapshot()).toEqual({
      mode: "write",
      loaded: true,
      saving: false,
      error: null,
    });
  });

  it("falls back to read-only, unconfirmed, when storing fails", async () => {
    const { backEnd, store } = await loadedStore("write");
    const failure = new Error("disk full");
    backEnd.failNextSets(failure);
    await store.change("full");
    expect(store.getSnapshot()).toEqual({
      mode: "readOnly",
      loaded: false,
      saving: false,
      error: failure,
    });
    // Not loaded: further picks are ignored until a load succeeds.
    await store.change("write");
    expect(backEnd.sets).toHaveLength(1);
  });

  it("ignores the current mode and a pick while another change runs", async () => {
    const { backEnd, store } = await loadedStore("write");
    await store.change("write");
    expect(backEnd.sets).toEqual([]);

    const first = store.change("full");
    await store.change("readOnly");
    expect(backEnd.sets).toEqual([{ projectId: "p1", mode: "full" }]);
    backEnd.gets[1]?.resolve("full");
    await first;
    expect(store.getSnapshot().mode).toBe("full");
  });

  it("leaves a new project's state alone when an old project's change finishes", async () => {
    const { backEnd, store } = await loadedStore();
    const change = store.change("full");
    await settle();
    store.setProject("p2");
    const load = store.load();
    backEnd.gets[1]?.resolve("full");
    await change;
    expect(store.getSnapshot()).toMatchObject({ mode: "readOnly", loaded: false, saving: false });
    backEnd.gets[2]?.resolve("write");
    await load;
    expect(store.getSnapshot()).toMatchObject({ mode: "write", loaded: true, saving: false });
    expect(vi.mocked(backEnd.commands.get).mock.calls.map(([id]) => id)).toEqual([
      "p1",
      "p1",
      "p2",
    ]);
  });
});
