// The file explorer's keys and clicks around its operations, inside the test host: a double-click
// shows or opens one thing, whatever its second click lands on; after each operation (done, failed
// or cancelled), each context-menu action and a dismissed error banner the focus is back in the
// explorer column, so Escape and Delete act at once; a refused operation lists the folder again.
import assert from "node:assert/strict";
import { access, rm } from "node:fs/promises";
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
      Keys: {
        "archive/old.txt": "old\n",
        "archive/deep/older.txt": "older\n",
        "attic/box.txt": "box\n",
        "docs/api.md": "# API\n",
        "docs/guide.md": "# Guide\n",
        "docs/intro.md": "# Intro\n",
        "docs/usage.md": "# Usage\n",
        "notes/plan.md": "# Plan\n",
        "a.txt": "a\n",
        "b.txt": "b\n",
        "c.txt": "c\n",
        "d.txt": "d\n",
        "e.txt": "e\n",
        "f.txt": "f\n",
      },
    }),
  async () => {
    page = view.page;
    workspace = await openProject(page, "Keys");
    await showTab(workspace, "Files");
  },
);

const explorer = () => workspace.getByRole("region", { name: "File explorer" });
const status = () => explorer().getByRole("status");
const pasteButton = () => explorer().getByRole("button", { name: "Paste into current folder" });
const deleteDialog = () => page.getByRole("dialog", { name: "Permanently delete selected items?" });
const tabs = () => workspace.getByRole("tablist", { name: "Open files" });
const exists = (path) =>
  access(join(view.fixture, "Keys", path)).then(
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

/** What holds the focus: "body", "explorer column", or the focused element inside the column. */
function focusOwner() {
  return page.evaluate(() => {
    const focused = document.activeElement;
    if (!focused || focused === document.body) return "body";
    const column = focused.closest("[aria-label='File explorer']");
    if (focused === column) return "explorer column";
    const name = focused.getAttribute("aria-label") ?? focused.textContent?.trim() ?? "";
    return `${column ? "in the column: " : "outside the column: "}${focused.tagName} ${name}`;
  });
}

async function assertFocusInColumn(t, after) {
  const owner = await focusOwner();
  t.diagnostic(`focus after ${after}: ${owner}`);
  assert.ok(
    owner === "explorer column" || owner.startsWith("in the column"),
    `after ${after} the focus is on ${owner}`,
  );
}

async function escapeEmptiesClipboard() {
  await page.keyboard.press("Escape");
  await pasteButton().waitFor({ state: "detached" });
}

/** Selects an entry of the shown folder alone, as a Ctrl+click on its row does. */
async function select(name) {
  await entryButton(workspace, name).click({ modifiers: ["Control"] });
  await explorer().getByText("1 selected").waitFor();
}

test("a double-click on a folder row opens that folder and nothing else", { skip }, async () => {
  await showRoot();
  // The pointer stays where the docs row was; no scrolling, the row is in view as the user sees it.
  const box = await entryButton(workspace, "docs").boundingBox();
  const x = box.x + box.width / 2;
  const y = box.y + box.height / 2;
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.mouse.up();
  // The second press of the double-click (click count 2) comes once the folder's rows are drawn,
  // as a person's does on a local listing; both presses sent at once would land before the
  // listing arrives, on no row at all.
  await entryButton(workspace, "api.md").waitFor();
  await page.mouse.down({ clickCount: 2 });
  await page.mouse.up({ clickCount: 2 });

  const underPointer = await page.evaluate(
    ([px, py]) => document.elementFromPoint(px, py)?.closest(".entry-row")?.textContent ?? "",
    [x, y],
  );
  assert.match(underPointer, /\.md$/, "a file row of docs is where the second click landed");
  await explorer()
    .getByRole("navigation", { name: "Folder path" })
    .getByRole("button", { name: "docs", exact: true })
    .waitFor();
  // A later, deliberate click opens its file; the double-click must not have opened any other.
  await entryButton(workspace, "usage.md").click();
  await waitUntil(
    "usage.md open",
    async () =>
      (await tabs().getByRole("tab", { selected: true }).getAttribute("title")) === "docs/usage.md",
  );
  const open = await tabs()
    .getByRole("tab")
    .evaluateAll((all) => all.map((tab) => tab.getAttribute("title")));
  assert.deepEqual(open, ["docs/usage.md"]);
  await tabs().getByRole("button", { name: "Close docs/usage.md" }).click();
  await tabs().getByText("Select a file").waitFor();
});

test("after each operation the explorer's keys act at once", { skip }, async (t) => {
  const banner = page.locator(".banner-error");
  const operations = [
    {
      name: "paste",
      async run() {
        await select("a.txt");
        await page.keyboard.press("Control+c");
        await waitForStatus("1 item(s) copied. Open a destination folder and paste.");
        await entryButton(workspace, "archive").click();
        await entryButton(workspace, "old.txt").waitFor();
        await pasteButton().click();
        await waitForStatus("Copied 1 item(s).");
        assert.ok(await exists("archive/a.txt"));
      },
      // The copy kept the clipboard; Escape empties it.
      check: () => escapeEmptiesClipboard(),
    },
    {
      name: "paste refused",
      async run() {
        await select("attic");
        await page.keyboard.press("Control+x");
        await waitForStatus("1 item(s) cut. Open a destination folder and paste.");
        // With the folder selected, Ctrl+V pastes into it: the back end refuses.
        await page.keyboard.press("Control+v");
        await banner
          .getByText("Cannot place attic inside itself or one of its subfolders.")
          .waitFor();
      },
      check: () => escapeEmptiesClipboard(),
    },
    {
      name: "delete cancelled",
      async run() {
        await select("b.txt");
        await page.keyboard.press("Delete");
        await deleteDialog().getByRole("button", { name: "Cancel" }).click();
        await deleteDialog().waitFor({ state: "detached" });
      },
      // The entry is still selected: Delete asks again.
      async check() {
        await page.keyboard.press("Delete");
        await deleteDialog().getByText("b.txt", { exact: true }).waitFor();
        await deleteDialog().getByRole("button", { name: "Cancel" }).click();
        await deleteDialog().waitFor({ state: "detached" });
      },
    },
    {
      name: "delete confirmed",
      async run() {
        await select("c.txt");
        await page.keyboard.press("Delete");
        await deleteDialog().getByRole("button", { name: "Delete permanently" }).click();
        await waitForStatus("Deleted 1 item(s).");
        assert.equal(await exists("c.txt"), false);
        // The next operation starts from the listing without it, as the user sees it.
        await entryButton(workspace, "c.txt").waitFor({ state: "detached" });
      },
      async check() {
        await page.keyboard.press("Escape");
        await status().waitFor({ state: "detached" });
      },
    },
    {
      name: "drag move",
      async run() {
        // The drag's events are sent to the rows as the browser sends them. Playwright's own
        // drag (dragTo) decides within a fixed moment whether the page started a drag, and on a
        // busy machine it can miss the start and drop nothing.
        const target = await entryButton(workspace, "notes").elementHandle();
        const accepted = await entryButton(workspace, "d.txt").evaluate((source, folder) => {
          const transfer = new DataTransfer();
          const send = (element, type) => {
            const event = new DragEvent(type, {
              bubbles: true,
              cancelable: true,
              dataTransfer: transfer,
            });
            element.dispatchEvent(event);
            return event.defaultPrevented;
          };
          send(source, "dragstart");
          const taken = send(folder, "dragover");
          if (taken) send(folder, "drop");
          send(source, "dragend");
          return taken;
        }, target);
        assert.ok(accepted, "the notes row takes the drop");
        await waitForStatus("Moved 1 item(s).");
        assert.ok(await exists("notes/d.txt"));
      },
      async check() {
        await page.keyboard.press("Escape");
        await status().waitFor({ state: "detached" });
      },
    },
    {
      name: "new file",
      async run() {
        await select("e.txt");
        await page.keyboard.press("Control+c");
        await pasteButton().waitFor();
        await explorer().getByRole("button", { name: "New file" }).click();
        const form = explorer().getByRole("form", { name: "New file" });
        await form.getByRole("textbox", { name: "Name" }).fill("fresh.md");
        await form.getByRole("button", { name: "Create" }).click();
        await form.waitFor({ state: "detached" });
        await waitUntil(
          "fresh.md open",
          async () =>
            (await tabs().getByRole("tab", { selected: true }).getAttribute("title")) ===
            "fresh.md",
        );
      },
      check: () => escapeEmptiesClipboard(),
    },
    {
      name: "new file refused",
      async run() {
        await explorer().getByRole("button", { name: "New file" }).click();
        const form = explorer().getByRole("form", { name: "New file" });
        await form.getByRole("textbox", { name: "Name" }).fill("notes");
        await form.getByRole("button", { name: "Create" }).click();
        await banner.getByText("File exists", { exact: false }).waitFor();
        await form.getByRole("button", { name: "Create", disabled: false }).waitFor();
      },
      // The form stays open, and its field has the focus for another name.
      async check() {
        await page.keyboard.press("Control+a");
        await page.keyboard.type("second.md");
        await page.keyboard.press("Enter");
        await explorer().getByRole("form", { name: "New file" }).waitFor({ state: "detached" });
        await waitUntil("second.md created", () => exists("second.md"));
      },
    },
  ];

  for (const operation of operations) {
    await showRoot();
    await operation.run();
    // The operation has ended once the tab content takes input again.
    await workspace.locator(".workspace-content:not([inert])").waitFor();
    await assertFocusInColumn(t, operation.name);
    await operation.check();
  }
  assert.deepEqual(view.problems, []);
});

/** The folders of the breadcrumbs after the root: the shown folder's path, segment by segment. */
function shownFolder() {
  return explorer()
    .getByRole("navigation", { name: "Folder path" })
    .getByRole("button")
    .evaluateAll((buttons) =>
      buttons
        .slice(1)
        .map((button) => button.textContent)
        .join("/"),
    );
}

/** Lets the page handle what it was sent and draw. */
function nextFrames() {
  return page.evaluate(
    () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
  );
}

test("a double-click shows one folder, whatever its second click lands on", { skip }, async () => {
  const parentFolder = () => explorer().getByRole("button", { name: "Parent folder" });
  const cases = [
    {
      name: "on the first row of the root, a folder",
      async before() {
        await showRoot();
        const rows = await workspace
          .getByRole("tree", { name: "Project files" })
          .locator(".entry-main")
          .allInnerTexts();
        assert.equal(rows[0], "archive", "the root's first row is a folder");
      },
      aim: () => entryButton(workspace, "archive"),
      // The first click has been handled once the folder's rows are drawn.
      shown: () => entryButton(workspace, "deep").waitFor(),
      expected: "archive",
    },
    {
      name: "on Parent folder, two levels down",
      async before() {
        await showRoot();
        await entryButton(workspace, "archive").click();
        await entryButton(workspace, "deep").click();
        await entryButton(workspace, "older.txt").waitFor();
      },
      aim: parentFolder,
      shown: () => entryButton(workspace, "old.txt").waitFor(),
      expected: "archive",
    },
  ];

  for (const doubleClick of cases) {
    await doubleClick.before();
    // The pointer stays where the control was when the first press came, as a person's does; the
    // second press comes once the first click's folder is drawn.
    const box = await doubleClick.aim().boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
    await doubleClick.shown();
    const underPointer = await page.evaluate(
      ([px, py]) => document.elementFromPoint(px, py)?.closest("button")?.textContent?.trim(),
      [x, y],
    );
    assert.equal(underPointer, "Parent folder", `${doubleClick.name}: under the second press`);
    await page.mouse.down({ clickCount: 2 });
    await page.mouse.up({ clickCount: 2 });
    await nextFrames();
    assert.equal(await shownFolder(), doubleClick.expected, doubleClick.name);
    await doubleClick.shown();
  }
  assert.deepEqual(view.problems, []);
});

test(
  "after each menu action and a dismissed banner the explorer's keys act",
  { skip },
  async (t) => {
    const banner = page.locator(".banner-error");
    const menuItem = (label) =>
      page
        .getByRole("menu")
        .getByRole("menuitem")
        .filter({ has: page.getByText(label, { exact: true }) });
    /** Right-clicks an entry's row, or the list's empty space, and chooses a menu action. */
    async function choose(entry, label) {
      const target = entry
        ? entryButton(workspace, entry)
        : workspace.getByRole("tree", { name: "Project files" });
      const box = await target.boundingBox();
      const y = entry ? box.y + box.height / 2 : box.y + box.height - 4;
      await page.mouse.click(box.x + box.width / 2, y, { button: "right" });
      await menuItem(label).click();
      await page.getByRole("menu").waitFor({ state: "detached" });
    }
    /** Gives the explorer a clipboard first, so Escape has something to empty. */
    async function copied(entry) {
      await select(entry);
      await page.keyboard.press("Control+c");
      await pasteButton().waitFor();
    }
    async function deleteAsks(entry) {
      await page.keyboard.press("Delete");
      await deleteDialog().getByText(entry, { exact: true }).waitFor();
      await deleteDialog().getByRole("button", { name: "Cancel" }).click();
      await deleteDialog().waitFor({ state: "detached" });
    }
    const actions = [
      {
        name: "Cut",
        run: () => choose("a.txt", "Cut"),
        check: () => escapeEmptiesClipboard(),
      },
      {
        name: "Copy",
        run: () => choose("a.txt", "Copy"),
        check: () => escapeEmptiesClipboard(),
      },
      {
        name: "Copy relative path",
        async run() {
          await choose("b.txt", "Copy relative path");
          const copiedText = await page.evaluate(() => navigator.clipboard.readText());
          assert.equal(copiedText, "b.txt");
        },
        // The menu's entry became the selection: Delete asks for it.
        check: () => deleteAsks("b.txt"),
      },
      {
        name: "Refresh files",
        async run() {
          await copied("b.txt");
          await choose(null, "Refresh files");
        },
        check: () => escapeEmptiesClipboard(),
      },
      {
        name: "the banner's dismiss button",
        async run() {
          await select("attic");
          await page.keyboard.press("Control+x");
          await page.keyboard.press("Control+v");
          await banner
            .getByText("Cannot place attic inside itself or one of its subfolders.")
            .waitFor();
          await banner.getByRole("button", { name: "Dismiss error" }).click();
          await banner.waitFor({ state: "detached" });
        },
        check: () => escapeEmptiesClipboard(),
      },
      {
        // Last: the Assistant docks beside the files and stays there.
        name: "Include in Assistant",
        async run() {
          await copied("b.txt");
          await choose("a.txt", "Include in Assistant");
          await workspace
            .getByRole("complementary", { name: "Assistant" })
            .getByRole("button", { name: "Remove source a.txt" })
            .waitFor();
        },
        check: () => escapeEmptiesClipboard(),
      },
    ];

    for (const action of actions) {
      await showRoot();
      await action.run();
      await assertFocusInColumn(t, action.name);
      await action.check();
    }
    assert.deepEqual(view.problems, []);
  },
);

test("a refused delete of an entry gone from disk lists the folder again", { skip }, async () => {
  const banner = page.locator(".banner-error");
  await showRoot();
  await select("f.txt");
  await rm(join(view.fixture, "Keys", "f.txt"));
  await page.keyboard.press("Delete");
  await banner.getByText("Cannot access", { exact: false }).waitFor();
  // The row is gone and nothing is selected, so Delete has nothing left to refuse.
  await entryButton(workspace, "f.txt").waitFor({ state: "detached" });
  await explorer()
    .getByText(/^\d+ items$/)
    .waitFor();
  await banner.getByRole("button", { name: "Dismiss error" }).click();
  await banner.waitFor({ state: "detached" });
  await page.keyboard.press("Delete");
  await nextFrames();
  assert.equal(await deleteDialog().count(), 0);
  assert.equal(await banner.count(), 0);
  assert.deepEqual(view.problems, []);
});
