// The project view's file explorer inside the test host: cutting and pasting a folder that holds
// the open file, deleting it, copying out of an AI-excluded folder, the explorer's keys after it
// shows another folder, the refusals of dropped data, the red marks of excluded entries, and the
// open-file tabs.
import assert from "node:assert/strict";
import { access, readFile } from "node:fs/promises";
import { join } from "node:path";
import { test } from "node:test";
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
let workspace;

const view = useJourney(
  () =>
    startProjectView({
      Files: {
        "PROJECT.md": "# Files\n",
        "notes/plan.md": "# Plan\n",
        "archive/readme.txt": "old things\n",
        "Secure/keys.txt": "not for the assistant\n",
        ".env": "TOKEN=1\n",
        "docs/guide.md": "# Guide\n",
        "drafts/2024/idea.md": "# Idea\n",
        "a.txt": "a\n",
        "b.txt": "b\n",
        "c.txt": "c\n",
      },
    }),
  async () => {
    page = view.page;
    workspace = await openProject(page, "Files");
    await showTab(workspace, "Files");
  },
);

const explorer = () => workspace.getByRole("region", { name: "File explorer" });
const status = () => explorer().getByRole("status");
const tabs = () => workspace.getByRole("tablist", { name: "Open files" });
const activeTab = () => tabs().getByRole("tab", { selected: true });
const exists = (path) =>
  access(join(view.fixture, "Files", path)).then(
    () => true,
    () => false,
  );

async function showRoot() {
  await explorer().getByRole("button", { name: "Project root" }).click();
  await entryButton(workspace, "docs").waitFor();
}

async function waitForStatus(text) {
  await waitUntil(`status "${text}"`, async () => (await status().innerText()) === text);
}

test("excluded entries are red and say why", { skip }, async () => {
  await showRoot();
  const secure = entryButton(workspace, "Secure");
  assert.match(await secure.getAttribute("title"), /^Secure · Excluded from Assistant by default/);
  const colour = (name) =>
    entryButton(workspace, name)
      .locator(".entry-icon")
      .evaluate((icon) => getComputedStyle(icon).color);
  assert.equal(await colour("Secure"), "rgb(240, 120, 120)");
  assert.equal(await colour(".env"), "rgb(240, 120, 120)");
  assert.notEqual(await colour("docs"), "rgb(240, 120, 120)");
  assert.match(await entryButton(workspace, "a.txt").getAttribute("title"), /^a\.txt · 2 B$/);
});

test(
  "cutting a folder holding the open file moves the tab along; deleting closes it",
  { skip },
  async () => {
    await showRoot();
    await entryButton(workspace, "notes").click();
    await entryButton(workspace, "plan.md").click();
    await waitUntil(
      "plan.md open",
      async () => (await activeTab().getAttribute("title")) === "notes/plan.md",
    );
    await showRoot();

    // Ctrl+click selects without opening; Ctrl+X cuts and dims, Escape undims.
    await entryButton(workspace, "notes").click({ modifiers: ["Control"] });
    await page.keyboard.press("Control+x");
    await waitForStatus("1 item(s) cut. Open a destination folder and paste.");
    const notesRow = explorer()
      .locator(".entry-row")
      .filter({ has: page.getByRole("button", { name: "notes", exact: true }) });
    assert.match(await notesRow.getAttribute("class"), /\bcut\b/);
    await page.keyboard.press("Escape");
    await waitUntil("undimmed", async () => !/\bcut\b/.test(await notesRow.getAttribute("class")));
    await page.keyboard.press("Control+x");
    await waitForStatus("1 item(s) cut. Open a destination folder and paste.");

    await entryButton(workspace, "archive").click();
    await entryButton(workspace, "readme.txt").waitFor();
    const paste = explorer().getByRole("button", { name: "Paste into current folder" });
    assert.equal(await paste.getAttribute("title"), "Paste 1 item(s) into archive");
    await paste.click();
    await waitForStatus("Moved 1 item(s).");
    await waitUntil(
      "the tab follows the move",
      async () => (await activeTab().getAttribute("title")) === "archive/notes/plan.md",
    );
    assert.ok(await exists("archive/notes/plan.md"));
    assert.equal(await paste.count(), 0, "a pasted cut leaves the clipboard empty");

    // Delete always asks, then closes the tab of the deleted file.
    await entryButton(workspace, "notes").click({ modifiers: ["Control"] });
    await page.keyboard.press("Delete");
    const dialog = page.getByRole("dialog", { name: "Permanently delete selected items?" });
    await dialog.waitFor();
    assert.match(await dialog.innerText(), /This cannot be undone and does not use the Trash\./);
    assert.match(await dialog.innerText(), /archive\/notes/);
    await dialog.getByRole("button", { name: "Delete permanently" }).click();
    await waitForStatus("Deleted 1 item(s).");
    await tabs().getByText("Select a file").waitFor();
    assert.equal(await exists("archive/notes"), false);
  },
);

test("copying out of an excluded folder asks first and keeps the clipboard", { skip }, async () => {
  await showRoot();
  await entryButton(workspace, "Secure").click();
  await entryButton(workspace, "keys.txt").click({ modifiers: ["Control"] });
  await page.keyboard.press("Control+c");
  await waitForStatus("1 item(s) copied. Open a destination folder and paste.");
  await showRoot();
  await explorer().getByRole("button", { name: "Paste into current folder" }).click();
  const dialog = page.getByRole("dialog", { name: "Copy outside protected locations?" });
  await dialog.waitFor();
  assert.match(await dialog.innerText(), /1 entries will lose exclusion protection:/);
  await dialog.getByRole("button", { name: "Copy anyway" }).click();
  await waitForStatus("Copied 1 item(s).");
  assert.equal(
    await readFile(join(view.fixture, "Files", "keys.txt"), "utf8"),
    "not for the assistant\n",
  );
  await explorer().getByRole("button", { name: "Paste into current folder" }).waitFor();
  await page.keyboard.press("Escape");
});

test("the explorer's keys still apply after it shows another folder", { skip }, async () => {
  await showRoot();
  await entryButton(workspace, "a.txt").click({ modifiers: ["Control"] });
  await page.keyboard.press("Control+c");
  await waitForStatus("1 item(s) copied. Open a destination folder and paste.");
  // Opening a folder row: Ctrl+V pastes there.
  await entryButton(workspace, "docs").click();
  await entryButton(workspace, "guide.md").waitFor();
  await page.keyboard.press("Control+v");
  await waitForStatus("Copied 1 item(s).");
  assert.ok(await exists("docs/a.txt"));

  // Up through "Parent folder": Escape clears the clipboard that the copy kept.
  const paste = explorer().getByRole("button", { name: "Paste into current folder" });
  await paste.waitFor();
  await explorer().getByRole("button", { name: "Parent folder" }).click();
  await entryButton(workspace, "docs").waitFor();
  await page.keyboard.press("Escape");
  await paste.waitFor({ state: "detached" });

  // Through a breadcrumb: Ctrl+V pastes into the folder it shows; Delete asks for the copy.
  await entryButton(workspace, "drafts").click();
  await entryButton(workspace, "2024").click();
  await entryButton(workspace, "idea.md").click({ modifiers: ["Control"] });
  await page.keyboard.press("Control+c");
  await waitForStatus("1 item(s) copied. Open a destination folder and paste.");
  await explorer()
    .getByRole("navigation", { name: "Folder path" })
    .getByRole("button", { name: "drafts", exact: true })
    .click();
  await entryButton(workspace, "2024").waitFor();
  await page.keyboard.press("Control+v");
  await waitForStatus("Copied 1 item(s).");
  assert.ok(await exists("drafts/idea.md"));
  await entryButton(workspace, "idea.md").click({ modifiers: ["Control"] });
  await page.keyboard.press("Delete");
  const dialog = page.getByRole("dialog", { name: "Permanently delete selected items?" });
  await dialog.getByRole("button", { name: "Delete permanently" }).click();
  await waitForStatus("Deleted 1 item(s).");
  assert.equal(await exists("drafts/idea.md"), false);
});

test("dropped data that is no project selection is refused", { skip }, async () => {
  await showRoot();
  const projectId = (await view.value("bootstrap")).projects.find((p) => p.name === "Files").id;
  const drop = (data) =>
    explorer()
      .getByRole("tree", { name: "Project files" })
      .evaluate((list, items) => {
        const transfer = new DataTransfer();
        for (const [type, value] of Object.entries(items)) transfer.setData(type, value);
        const over = new DragEvent("dragover", {
          bubbles: true,
          cancelable: true,
          dataTransfer: transfer,
        });
        list.dispatchEvent(over);
        if (!over.defaultPrevented) return "not accepted";
        list.dispatchEvent(
          new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: transfer }),
        );
        return "dropped";
      }, data);
  const banner = page.locator(".banner-error");
  const cases = [
    [{ "application/x-quillet-files": "not json" }, "These items are not project files."],
    [
      { "application/x-quillet-files": JSON.stringify({ projectId: "other", paths: ["a.txt"] }) },
      "Move or copy files within the current project. Open its Files section to choose a destination.",
    ],
    [
      { "application/x-quillet-files": JSON.stringify({ projectId, paths: ["", 3] }) },
      "No valid project paths were dropped.",
    ],
  ];
  for (const [data, sentence] of cases) {
    assert.equal(await drop(data), "dropped");
    await banner.getByText(sentence, { exact: true }).waitFor();
  }
  assert.equal(await drop({ "text/plain": "a.txt" }), "not accepted");
});

test("the new-entry form creates and opens a file; paths copy with slashes", { skip }, async () => {
  await showRoot();
  await explorer().getByRole("button", { name: "New file" }).click();
  const form = explorer().getByRole("form", { name: "New file" });
  await form.getByText("In Files").waitFor();
  await form.getByRole("textbox", { name: "Name" }).fill("  fresh.md ");
  await form.getByRole("button", { name: "Create" }).click();
  await form.waitFor({ state: "detached" });
  await waitUntil(
    "fresh.md open",
    async () => (await activeTab().getAttribute("title")) === "fresh.md",
  );
  assert.equal(await readFile(join(view.fixture, "Files", "fresh.md"), "utf8"), "");
  await tabs().getByRole("button", { name: "Close fresh.md" }).click();
  await tabs().getByText("Select a file").waitFor();

  await entryButton(workspace, "docs").click({ button: "right" });
  const menu = page.getByRole("menu", { name: "docs" });
  const labels = await menu.getByRole("menuitem").allInnerTexts();
  assert.deepEqual(
    labels.map((label) => label.split("\n")[0]),
    [
      "Include in Assistant",
      "Open folder",
      "Expand folder",
      "Cut",
      "Copy",
      "Paste into folder",
      "Delete…",
      "Copy relative path",
      "Copy full path",
      "Open in file manager",
      "New file…",
      "New folder…",
      "Refresh files",
      "Open terminal here",
      "Open PowerShell",
      "Start Cursor Desktop here",
    ],
  );
  await menu.getByRole("menuitem", { name: "Copy full path" }).click();
  await waitUntil(
    "the full path copied",
    async () =>
      (await page.evaluate(() => navigator.clipboard.readText())) ===
      `${join(view.fixture, "Files")}/docs`,
  );
});

test("closing the active middle tab activates its right neighbour", { skip }, async () => {
  await showRoot();
  for (const name of ["a.txt", "b.txt", "c.txt"]) {
    await entryButton(workspace, name).click();
    await waitUntil(
      `${name} active`,
      async () => (await activeTab().getAttribute("title")) === name,
    );
  }
  await entryButton(workspace, "b.txt").click();
  await waitUntil(
    "b.txt active",
    async () => (await activeTab().getAttribute("title")) === "b.txt",
  );
  await tabs().getByRole("button", { name: "Close b.txt" }).click();
  await waitUntil(
    "c.txt active",
    async () => (await activeTab().getAttribute("title")) === "c.txt",
  );
  await tabs().getByRole("button", { name: "Close c.txt" }).click();
  await waitUntil(
    "a.txt active",
    async () => (await activeTab().getAttribute("title")) === "a.txt",
  );
  const stored = await page.evaluate(
    (id) => JSON.parse(localStorage.getItem(`quillet:workspace:${id}`)),
    (await view.value("bootstrap")).projects.find((p) => p.name === "Files").id,
  );
  assert.deepEqual(stored.openFiles, ["a.txt"]);
  assert.equal(stored.activeFile, "a.txt");
  assert.deepEqual(view.problems, []);
});
