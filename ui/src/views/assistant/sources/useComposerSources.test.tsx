// The composer's sources in a small host against a scripted shell: choosing lookup results with
// the keys, dismissing the lookup, the permission dialog's Cancel, the drop refusals, what a
// send prepares, a reset during a pending permission, and the global picker's tick rules.
import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import type { DirectoryEntry, Project } from "../../../api/records";
import { fakeShell, type ShellCall } from "../../../test/fakeShell";

const PROJECT: Project = {
  id: "p1",
  sourceId: "s",
  path: "/home/you/Website",
  name: "Website",
  alias: "",
  client: "",
  tags: [],
  color: "",
  pinned: false,
  hidden: false,
  lastOpened: 0,
  modifiedAt: 0,
  available: true,
};

function entry(path: string, directory = false, aiExcluded = false): DirectoryEntry {
  const name = path.split("/").pop() ?? path;
  return { name, path, directory, size: 0, modifiedAt: 0, aiExcluded };
}

const LISTINGS: Record<string, DirectoryEntry[]> = {
  "": [entry("notes.md"), entry("node", true), entry(".env", false, true), entry("docs", true)],
  docs: [entry("docs/guide.md"), entry("docs/logo.png")],
};

// Back-end failures arrive as catalog errors carrying the back end's sentence as details.
const shownError = (failure: unknown) =>
  failure instanceof Error && "technicalDetails" in failure
    ? String(failure.technicalDetails)
    : String(failure);

async function renderHost(scope: "project" | "global" = "project") {
  const { calls } = fakeShell((command, args) => {
    if (command === "list_directory") {
      const listed = LISTINGS[args.path as string];
      return listed ? Promise.resolve(listed) : Promise.reject("Folder was not found.");
    }
    if (command === "prepare_assistant_sources") {
      const paths = args.paths as string[];
      if (paths.includes(".env")) {
        return Promise.resolve({
          status: "approvalRequired",
          approval: { id: "ap1", kind: "excluded", paths: [".env"], totalPaths: 1 },
        });
      }
      if (paths.includes("missing")) return Promise.reject("missing was not found.");
      return Promise.resolve({
        status: "ready",
        sources: paths.map((path) => ({
          id: `id:${path}`,
          path,
          directory: path === "docs",
          fileCount: 1,
          files: [path],
          warnings: [],
        })),
      });
    }
    if (command === "approve_assistant_sources") return Promise.resolve({ status: "cancelled" });
    return null;
  }).install();
  vi.resetModules();
  const { useComposerSources } = await import("./useComposerSources");
  const sent: unknown[] = [];

  function Host() {
    const [text, setText] = useState("");
    const [error, setError] = useState<unknown>(null);
    const textBoxRef = useRef<HTMLTextAreaElement>(null);
    const resetRef = useRef(0);
    const sources = useComposerSources({
      scope,
      projectId: scope === "project" ? "p1" : undefined,
      projectName: scope === "project" ? "Website" : undefined,
      projects: [PROJECT],
      archived: false,
      sending: false,
      resetRef,
      text,
      setText,
      textBoxRef,
      setSourceError: setError,
    });
    return (
      <div>
        <div className="composer-input" data-testid="input" {...sources.inputBoxEvents}>
          {sources.inputTop}
          <textarea
            aria-label="Your question"
            ref={textBoxRef}
            value={text}
            onChange={(event) => setText(event.target.value)}
            onKeyDown={(event) => void sources.onKeyDownFirst(event)}
          />
          {sources.textBoxAddon}
        </div>
        {sources.toolSlot}
        {sources.dialog}
        {error !== null && <p data-testid="source-error">{shownError(error)}</p>}
        <button
          type="button"
          onClick={() => {
            resetRef.current += 1;
            sources.reset();
          }}
        >
          Reset
        </button>
        <button
          type="button"
          onClick={() =>
            void sources.prepareSources(text, resetRef.current).then(
              (result) => sent.push(result),
              (failure: unknown) => setError(failure),
            )
          }
        >
          Prepare send
        </button>
      </div>
    );
  }
  render(<Host />);
  return { calls, sent, box: screen.getByRole("textbox", { name: "Your question" }) };
}

const commandsOf = (calls: ShellCall[], command: string) =>
  calls.filter((call) => call.command === command).map((call) => call.args);

const attachedPaths = () =>
  screen
    .queryByRole("region", { name: "Included sources" })
    ?.querySelectorAll(".attached-source-path") ?? [];

describe("project sources", () => {
  it("chooses a lookup result with the keys, attaches it and removes the token", async () => {
    const { calls, box } = await renderHost();
    await userEvent.type(box, "see @no");
    const list = screen.getByRole("listbox", { name: "Project files and folders" });
    await within(list).findByRole("option", { name: /notes\.md/ });
    // Folders first; ArrowUp from the first result wraps to the last.
    expect(
      within(list)
        .getAllByRole("option")
        .map((option) => option.textContent),
    ).toEqual(["node", "notes.md"]);
    await userEvent.keyboard("{ArrowUp}");
    expect(within(list).getByRole("option", { selected: true })).toHaveTextContent("notes.md");
    await userEvent.keyboard("{Enter}");
    await waitFor(() =>
      expect([...attachedPaths()].map((item) => item.textContent)).toEqual(["notes.md"]),
    );
    expect(commandsOf(calls, "prepare_assistant_sources")).toEqual([
      { projectId: "p1", paths: ["notes.md"] },
    ]);
    expect(box).toHaveValue("see ");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });

  it("Escape keeps the lookup closed while the caret moves; typing reopens it", async () => {
    const { box } = await renderHost();
    await userEvent.type(box, "@do");
    await screen.findByRole("option", { name: /docs/ });
    await userEvent.keyboard("{Escape}{ArrowLeft}{ArrowRight}");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    await userEvent.keyboard("c");
    expect(await screen.findByRole("listbox")).toBeInTheDocument();
  });

  it("shows a failed listing in the popup", async () => {
    const { box } = await renderHost();
    await userEvent.type(box, "@nowhere/x");
    const list = await screen.findByRole("listbox");
    await waitFor(() => expect(list.parentElement).toHaveTextContent("Folder was not found."));
  });

  it("Cancel in the permission dialog attaches nothing; the token typed anew reopens", async () => {
    const { calls, box } = await renderHost();
    await userEvent.type(box, "@.en");
    await screen.findByRole("option", { name: /\.env/ });
    expect(screen.getByRole("option", { name: /\.env/ })).toHaveTextContent("Permission required");
    await userEvent.keyboard("{Enter}");
    const dialog = await screen.findByRole("dialog", { name: "Include excluded sources?" });
    expect(within(dialog).getByText("1 excluded paths.")).toBeInTheDocument();
    expect(within(dialog).getByRole("button", { name: "Cancel" })).toHaveFocus();
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() =>
      expect(commandsOf(calls, "approve_assistant_sources")).toEqual([
        { projectId: "p1", approvalId: "ap1", allow: false },
      ]),
    );
    expect(attachedPaths()).toHaveLength(0);
    expect(box).toHaveValue("@.en");
    // Any edit clears the dismissed token: the box cleared and the same token typed again opens
    // the lookup, whose choice asks again.
    await userEvent.clear(box);
    await userEvent.type(box, "@.en");
    await screen.findByRole("option", { name: /\.env/ });
    await userEvent.keyboard("{Enter}");
    expect(await screen.findByRole("dialog", { name: "Include excluded sources?" })).toBeVisible();
  });

  it("a reset while the dialog is open declines it and discards the attached sources", async () => {
    const { calls, box } = await renderHost();
    await userEvent.type(box, "/notes.md /.env ");
    await userEvent.click(screen.getByRole("button", { name: "Prepare send" }));
    await screen.findByRole("dialog", { name: "Include excluded sources?" });
    await userEvent.click(screen.getByRole("button", { name: "Reset" }));
    await waitFor(() => expect(commandsOf(calls, "approve_assistant_sources")).toHaveLength(1));
    expect(commandsOf(calls, "approve_assistant_sources")[0]?.allow).toBe(false);
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });

  it.each([
    ["text", "notes.md", "These items are not project files."],
    [
      "another project's files",
      '{"projectId":"p2","paths":["docs"]}',
      "Include files from the current project. Open the other project’s Assistant to use its files.",
    ],
    ["no paths", '{"projectId":"p1","paths":[]}', "No valid project paths were dropped."],
  ])("refuses a drop of %s", async (_name, data, sentence) => {
    const { calls } = await renderHost();
    const transfer = { types: ["application/x-quillet-files"], getData: () => data };
    fireEvent.drop(screen.getByTestId("input"), { dataTransfer: transfer });
    expect(await screen.findByTestId("source-error")).toHaveTextContent(sentence);
    expect(commandsOf(calls, "prepare_assistant_sources")).toEqual([]);
  });

  it("a drop of explorer entries attaches them; a folder then absorbs a file inside it", async () => {
    const { calls } = await renderHost();
    const drop = (paths: string[]) =>
      fireEvent.drop(screen.getByTestId("input"), {
        dataTransfer: {
          types: ["application/x-quillet-files"],
          getData: () => JSON.stringify({ projectId: "p1", paths }),
        },
      });
    drop(["docs/guide.md"]);
    await waitFor(() => expect(attachedPaths()).toHaveLength(1));
    drop(["docs"]);
    await waitFor(() =>
      expect([...attachedPaths()].map((item) => item.textContent)).toEqual(["docs"]),
    );
    expect(commandsOf(calls, "discard_assistant_sources")).toEqual([
      { projectId: "p1", sourceIds: ["id:docs/guide.md"] },
    ]);
  });

  it.each([
    ["typed paths are prepared and sent", "see /docs.", { sourceIds: ["id:docs"], projectIds: [] }],
    [
      "prose sends the attached list unchanged",
      "this and/or that",
      { sourceIds: [], projectIds: [] },
    ],
  ])("%s", async (_name, question, result) => {
    const { sent, box } = await renderHost();
    fireEvent.change(box, { target: { value: question } });
    await userEvent.click(screen.getByRole("button", { name: "Prepare send" }));
    await waitFor(() => expect(sent).toEqual([result]));
  });

  it("a missing typed path stops with the source error", async () => {
    const { sent, box } = await renderHost();
    fireEvent.change(box, { target: { value: "see /missing" } });
    await userEvent.click(screen.getByRole("button", { name: "Prepare send" }));
    expect(await screen.findByTestId("source-error")).toHaveTextContent("missing was not found.");
    expect(sent).toEqual([]);
  });
});

describe("global context", () => {
  it("a ticked folder covers its files, and include-all clears the selections", async () => {
    const { calls } = await renderHost("global");
    await userEvent.click(screen.getByRole("button", { name: "Choose project context" }));
    const picker = screen.getByRole("dialog", { name: "Include project context" });
    await userEvent.click(within(picker).getByRole("button", { name: /Website/ }));
    // Only includable entries are listed: the image in docs is not.
    await userEvent.click(await within(picker).findByRole("button", { name: "Expand docs" }));
    const guide = await within(picker).findByRole("checkbox", {
      name: "Include Website docs/guide.md",
    });
    expect(within(picker).queryByText("logo.png")).not.toBeInTheDocument();
    await userEvent.click(guide);
    await userEvent.click(within(picker).getByRole("checkbox", { name: "Include Website docs" }));
    expect(guide).toBeChecked();
    expect(guide).toBeDisabled();
    expect(guide).toHaveAttribute("title", "Already included by docs");
    expect(within(picker).getByText("1 source selected")).toBeInTheDocument();
    const chips = screen.getByRole("region", { name: "Included project context" });
    expect(chips).toHaveTextContent("Website › docs");

    const all = within(picker).getByRole("checkbox", { name: /Relevant docs from all projects/ });
    await userEvent.click(all);
    expect(all).toBeChecked();
    expect(within(picker).getByText("Automatic context from all projects")).toBeInTheDocument();
    expect(
      screen.getByRole("button", { name: "Remove all project docs from context" }),
    ).toBeInTheDocument();
    // Each folder was listed once, however often it was shown.
    expect(commandsOf(calls, "list_directory")).toEqual([
      { projectId: "p1", path: "" },
      { projectId: "p1", path: "docs" },
    ]);
  });

  it("the lookup offers projects first and completes the token to the label", async () => {
    const { box } = await renderHost("global");
    await userEvent.type(box, "ask @web");
    const list = screen.getByRole("listbox", { name: "Workspace projects and files" });
    const option = within(list).getByRole("option", { name: /Website/ });
    expect(option).toHaveAttribute("title", "Browse Website");
    await userEvent.click(option);
    expect(box).toHaveValue("ask @Website/");
    expect(await within(list).findByRole("option", { name: /notes\.md/ })).toHaveTextContent(
      "Website",
    );
  });

  it("a question naming a project prepares for it and selects the file", async () => {
    const { calls, sent, box } = await renderHost("global");
    fireEvent.change(box, { target: { value: "summarise @website/notes.md please" } });
    await userEvent.click(screen.getByRole("button", { name: "Prepare send" }));
    await waitFor(() => expect(sent).toEqual([{ sourceIds: ["id:notes.md"], projectIds: ["p1"] }]));
    expect(commandsOf(calls, "prepare_assistant_sources")).toEqual([
      { projectId: "p1", paths: ["notes.md"] },
    ]);
    expect(screen.getByRole("region", { name: "Included project context" })).toHaveTextContent(
      "Website › notes.md",
    );
  });
});
