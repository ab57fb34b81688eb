import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SearchHit } from "../../api/records";
import { EMPTY_SNAPSHOT } from "../../state/shellVocabulary";
import { deferred, type Deferred } from "../../test/deferred";
import { fakeShell, type ShellCall } from "../../test/fakeShell";

// The command bridge reads the page's shell object when it loads, so each case loads it afresh
// with a recording shell in place of the desktop program.
async function renderScreen(answer: (call: ShellCall) => Promise<unknown>) {
  vi.resetModules();
  const { calls } = fakeShell((command, args) => answer({ command, args })).install();
  const { default: SearchScreen } = await import("./SearchScreen");
  vi.useFakeTimers();
  render(
    <SearchScreen
      data={EMPTY_SNAPSHOT}
      selectedId={null}
      onOpen={() => {}}
      onRefresh={() => Promise.resolve()}
      onError={() => {}}
    />,
  );
  return calls;
}

function hits(count: number): SearchHit[] {
  return Array.from({ length: count }, (_, index) => ({
    projectId: "p",
    projectName: "Website",
    path: `file-${index}.md`,
    name: `file-${index}.md`,
    excerpt: "",
    directory: false,
    depth: 1,
    matchKind: "substring",
  }));
}

const type = (text: string) =>
  fireEvent.change(screen.getByLabelText("Search files"), { target: { value: text } });
const searches = (calls: ShellCall[]) => calls.filter((call) => call.command === "search_files");

afterEach(() => {
  vi.useRealTimers();
});

describe("search screen", () => {
  it("sends nothing for a query of blanks", async () => {
    const calls = await renderScreen(() => Promise.resolve([]));
    type("   ");
    await act(() => vi.advanceTimersByTimeAsync(500));
    expect(searches(calls)).toEqual([]);
    expect(screen.getByText("Less looking. More doing.")).toBeInTheDocument();
  });

  it("waits for a 220 ms pause and sends only the newest input, trimmed", async () => {
    const calls = await renderScreen(() => Promise.resolve(hits(1)));
    type(" read ");
    await act(() => vi.advanceTimersByTimeAsync(219));
    expect(searches(calls)).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(searches(calls).map((call) => call.args)).toEqual([
      { query: "read", projectId: null, mode: "filename" },
    ]);
    expect(screen.getByText("1 result")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Text content" }));
    expect(screen.queryByText("1 result")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(220));
    expect(searches(calls).at(-1)?.args).toEqual({
      query: "read",
      projectId: null,
      mode: "content",
    });
  });

  it("keeps the newest input's answer when an older answer arrives after it", async () => {
    const pending = new Map<unknown, Deferred<SearchHit[]>>();
    const calls = await renderScreen(({ args }) => {
      const answer = deferred<SearchHit[]>();
      pending.set(args.query, answer);
      return answer.promise;
    });
    type("plan");
    await act(() => vi.advanceTimersByTimeAsync(220));
    type("plans");
    await act(() => vi.advanceTimersByTimeAsync(220));
    expect(searches(calls).map((call) => call.args.query)).toEqual(["plan", "plans"]);

    await act(async () => pending.get("plans")?.resolve(hits(2)));
    expect(screen.getByText("2 results")).toBeInTheDocument();
    await act(async () => pending.get("plan")?.resolve(hits(1)));
    expect(screen.getByText("2 results")).toBeInTheDocument();
    expect(screen.queryByText("Searching…")).toBeNull();
    expect(searches(calls)).toHaveLength(2);
  });

  it.each([
    { count: 150, summary: "150 results · refine your search for more" },
    { count: 149, summary: "149 results" },
  ])("$count hits read '$summary'", async ({ count, summary }) => {
    await renderScreen(() => Promise.resolve(hits(count)));
    type("file");
    await act(() => vi.advanceTimersByTimeAsync(220));
    expect(screen.getByText(summary)).toBeInTheDocument();
  });

  it("shows the back end's refusal and searches again after a rebuild", async () => {
    const calls = await renderScreen(({ command }) =>
      command === "search_files"
        ? Promise.reject(new Error("Search query is too long."))
        : Promise.resolve(EMPTY_SNAPSHOT.indexStatus),
    );
    type("long");
    await act(() => vi.advanceTimersByTimeAsync(220));
    expect(screen.getByRole("alert")).toHaveTextContent("Search failed: Search query is too long.");
    expect(screen.getByText("Search unavailable")).toBeInTheDocument();

    fireEvent.click(screen.getByRole("button", { name: "Rebuild index" }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    await act(() => vi.advanceTimersByTimeAsync(220));
    expect(calls.map((call) => call.command)).toEqual([
      "search_files",
      "rebuild_index",
      "search_files",
    ]);
    expect(searches(calls).at(-1)?.args.query).toBe("long");
  });
});
