// Loading by key: only the current request's answer counts, whatever order the answers come in.
import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { deferred, type Deferred } from "../test/deferred";
import { useCommand } from "./useCommand";

/** Renders the hook over requests the case settles by hand, one per key. */
function loader(initial: string | null) {
  const pending = new Map<string, Deferred<string>>();
  const runs: string[] = [];
  const hook = renderHook(
    ({ key }: { key: string | null }) =>
      useCommand(key, () => {
        runs.push(key ?? "");
        const request = deferred<string>();
        pending.set(key ?? "", request);
        return request.promise;
      }),
    { initialProps: { key: initial } },
  );
  const settle = (key: string, outcome: { value: string } | { failure: unknown }) =>
    act(async () => {
      const request = pending.get(key);
      if ("value" in outcome) request?.resolve(outcome.value);
      else request?.reject(outcome.failure);
      await request?.promise.catch(() => {});
    });
  return { hook, runs, settle };
}

describe("useCommand", () => {
  it("runs once per key and not at all without one", () => {
    const { hook, runs } = loader(null);
    expect(hook.result.current).toMatchObject({ loading: false, value: undefined, error: "" });
    hook.rerender({ key: "a" });
    hook.rerender({ key: "a" });
    expect(hook.result.current.loading).toBe(true);
    hook.rerender({ key: "b" });
    expect(runs).toEqual(["a", "b"]);
  });

  it("drops an earlier request's answer that arrives after a newer request", async () => {
    const { hook, settle } = loader("a");
    hook.rerender({ key: "b" });
    await settle("b", { value: "B" });
    await settle("a", { value: "A" });
    expect(hook.result.current).toMatchObject({ loading: false, value: "B", lastValue: "B" });
  });

  it("keeps the last value through a failure and shows the failure only for its own key", async () => {
    const { hook, settle } = loader("a");
    await settle("a", { value: "A" });
    hook.rerender({ key: "b" });
    expect(hook.result.current).toMatchObject({ loading: true, value: undefined, lastValue: "A" });
    await settle("b", { failure: "Folder was not found." });
    expect(hook.result.current).toMatchObject({
      loading: false,
      value: undefined,
      error: "Folder was not found.",
      lastValue: "A",
      latest: { key: "b", value: undefined, error: "Folder was not found." },
    });
    hook.rerender({ key: "c" });
    expect(hook.result.current).toMatchObject({ loading: true, error: "", lastValue: "A" });
  });
});
