// "Inspect" in the Assistant docked beside Files, with an edit that cannot be saved: it asks about
// the unsaved edit first, stays on Files when that is cancelled, and otherwise shows the Overview
// before the project inspector opens.
import assert from "node:assert/strict";
import { mkdir, rm } from "node:fs/promises";
import { join } from "node:path";
import { before, test } from "node:test";
import {
  entryButton,
  openProject,
  showTab,
  skip,
  startProjectView,
  waitUntil,
} from "./projectView.mjs";
import { useJourney } from "../harness.mjs";

let page;

const view = useJourney(
  () =>
    startProjectView({
      Atlas: { "PROJECT.md": "# Atlas\n", "locked.txt": "cannot touch this\n" },
    }),
  async () => {
    page = view.page;
  },
);

const current = async (workspace, name) =>
  (await workspace
    .getByRole("navigation", { name: "Project sections" })
    .getByRole("button", { name, exact: true })
    .getAttribute("aria-current")) === "page";

test(
  "the docked Assistant's Inspect goes through the save guard to the Overview",
  { skip },
  async () => {
    const workspace = await openProject(page, "Atlas");
    await showTab(workspace, "Assistant");
    await workspace.getByRole("button", { name: "Pin assistant to side" }).click();
    const dock = workspace.getByRole("complementary", { name: "Assistant" });
    await dock.getByRole("button", { name: "Unpin assistant" }).waitFor();
    await waitUntil("the Files tab", () => current(workspace, "Files"));

    // A folder in the file's place can be neither written nor read: the edit stays unsaved.
    await entryButton(workspace, "locked.txt").click();
    const editor = workspace.getByRole("textbox", { name: "Edit locked.txt" });
    await editor.waitFor();
    const file = join(view.fixture, "Atlas", "locked.txt");
    await rm(file);
    await mkdir(file);
    await editor.click();
    await page.keyboard.press("Control+End");
    await page.keyboard.type("!");
    await workspace
      .getByRole("alert")
      .filter({ hasText: "Your edited text remains here" })
      .waitFor();

    const question = page.getByRole("dialog", { name: "Unsaved edits" });
    const inspector = page.getByRole("dialog", { name: "Project inspector" });
    const inspect = dock.getByRole("button", { name: "Inspect", exact: true });
    await inspect.click();
    // Whichever shows first; the other wait ends when its dialog shows later in the journey.
    const first = await Promise.race([
      question.waitFor().then(
        () => "the unsaved-edits question",
        () => "nothing",
      ),
      inspector.waitFor().then(
        () => "the inspector",
        () => "nothing",
      ),
    ]);
    assert.equal(first, "the unsaved-edits question");
    await question.getByRole("button", { name: "Cancel" }).click();
    await page
      .locator(".banner-error")
      .getByText(/^Finish saving the current file before navigating\. /)
      .waitFor();
    assert.ok(await current(workspace, "Files"), "a refused guard stays on Files");
    assert.equal(await inspector.count(), 0);

    await inspect.click();
    await question.getByRole("button", { name: "Leave" }).click();
    await inspector.waitFor();
    assert.ok(await current(workspace, "Overview"), "the inspector opens over the Overview");
    await inspector.getByRole("button", { name: "Close", exact: true }).click();
    await inspector.waitFor({ state: "detached" });
    await workspace.getByRole("button", { name: "Project inspector" }).waitFor();
    assert.deepEqual(view.problems, []);
  },
);
