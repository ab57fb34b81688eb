import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SearchHit } from "../../api/records";
import { EMPTY_SNAPSHOT } from "../../state/shellVocabulary";
import { deferred, type Deferred } from "../../test/deferred";
import { fakeShell } from "../../test/fakeShell";
import { project } from "../../test/project";

const WEBSITE = project("website", { name: "Website" });

function folderHit(path: string): SearchHit {
  return {
    projectId: WEBSITE.id,
    projectName: WEBSITE.name,
    path,
    name: path.split("/").at(-1) ?? path,
    excerpt: "",
    directory: true,
    depth: path.split("/").length,
    matchKind: "substring",
  };
}

afterEach(() => {
  vi.useRealTimers();
});

describe("folder search", () => {
  it("keeps the newest filter's answer when an older answer arrives after it", async () => {
    vi.resetModules();
    const pending = new Map<unknown, Deferred<SearchHit[]>>();
    const { calls } = fakeShell((_command, args) => {
      const answer = deferred<SearchHit[]>();
      pending.set(args.query, answer);
      return answer.promise;
    }).install();
    // The command bridge reads the shell object when it loads.
    const { FolderSearch } = await import("./FolderSearch");
    vi.useFakeTimers();
    const shown = (query: string) => (
      <FolderSearch query={query} projects={[WEBSITE]} indexStatus={EMPTY_SNAPSHOT.indexStatus} />
    );
    const view = render(shown("inv"));
    await act(() => vi.advanceTimersByTimeAsync(180));
    view.rerender(shown("invoices"));
    await act(() => vi.advanceTimersByTimeAsync(180));
    expect(calls.map((call) => call.args.query)).toEqual(["inv", "invoices"]);

    await act(async () => pending.get("invoices")?.resolve([folderHit("Docs/Invoices")]));
    expect(screen.getByRole("button", { name: /Invoices/ })).toBeInTheDocument();
    await act(async () => pending.get("inv")?.resolve([folderHit("Docs/Inventory")]));
    expect(screen.getByRole("button", { name: /Invoices/ })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /Inventory/ })).toBeNull();
    expect(calls).toHaveLength(2);
  });
});
