// The project view's overview and editor inside the test host: creating and editing PROJECT.md,
// autosave with few writes, a conflict with the disk resolved by overwriting and by reloading, a
// recovery draft that survives a page reload, and a file that can be neither written nor read,
// left through "Leave".
import assert from "node:assert/strict";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";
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
      Bare: { "notes.md": "# Notes\n" },
      Atlas: {
        "PROJECT.md": "# Atlas\n",
        "notes.md": "first line\n",
        "todo.txt": "buy milk\n",
        "locked.txt": "cannot touch this\n",
      },
    }),
  async () => {
    page = view.page;
  },
);

const writes = () => view.commands.filter((command) => command.name === "write_file");
const codeEditor = (workspace, path) => workspace.getByRole("textbox", { name: `Edit ${path}` });
const saveStatus = (workspace) => workspace.locator(".save-status");

async function typeInto(editor, text) {
  await editor.click();
  await page.keyboard.press("Control+End");
  await page.keyboard.type(text);
}

test("a project without PROJECT.md creates one and edits it", { skip }, async () => {
  const workspace = await openProject(page, "Bare");
  await workspace.getByRole("heading", { name: "A home for your project" }).waitFor();
  await workspace
    .getByText(
      "Add an overview, useful links and next steps in PROJECT.md. The file stays with your project.",
    )
    .waitFor();
  await workspace.getByRole("button", { name: "Create PROJECT.md" }).click();
  await workspace.getByRole("button", { name: "Project inspector" }).waitFor();
  // An empty Markdown file opens in the preview mode with the empty-document hint.
  await workspace.getByText("This document is empty. Switch to Edit to start writing.").waitFor();
  await workspace
    .getByRole("group", { name: "Markdown view" })
    .getByRole("button", { name: "Edit" })
    .click();
  await typeInto(codeEditor(workspace, "PROJECT.md"), "# Bare\n\nHello overview");
  await waitUntil("PROJECT.md written", async () => {
    const text = await readFile(join(view.fixture, "Bare", "PROJECT.md"), "utf8").catch(() => "");
    return text === "# Bare\n\nHello overview";
  });
  await waitUntil(
    "saved status",
    async () => (await saveStatus(workspace).innerText()) === "Saved",
  );
  assert.match(await workspace.locator(".editor-footer").innerText(), /Markdown[\s\S]*3 lines/);
  // The overview stays as edited when the view is opened again.
  await showTab(workspace, "Files");
  await showTab(workspace, "Overview");
  await workspace.getByRole("group", { name: "Markdown view" }).waitFor();
});

test("typing saves after a pause with few writes", { skip }, async () => {
  const workspace = await openProject(page, "Atlas");
  await showTab(workspace, "Files");
  await entryButton(workspace, "todo.txt").click();
  const editor = codeEditor(workspace, "todo.txt");
  await editor.waitFor();
  const before = writes().length;
  await typeInto(editor, "and bread, eggs, butter, cheese, apples");
  await waitUntil("todo.txt written", async () => {
    const text = await readFile(join(view.fixture, "Atlas", "todo.txt"), "utf8");
    return text === "buy milk\nand bread, eggs, butter, cheese, apples";
  });
  await waitUntil(
    "saved status",
    async () => (await saveStatus(workspace).innerText()) === "Saved",
  );
  const count = writes().length - before;
  assert.ok(count >= 1 && count <= 3, `expected a few writes for 39 keystrokes, saw ${count}`);
  assert.match(await workspace.locator(".editor-footer").innerText(), /TXT[\s\S]*2 lines/);
});

test("the editor's own menu selects and copies", { skip }, async () => {
  const workspace = await openProject(page, "Atlas");
  await showTab(workspace, "Files");
  await entryButton(workspace, "todo.txt").click();
  const editor = codeEditor(workspace, "todo.txt");
  await editor.click({ button: "right" });
  let menu = page.getByRole("menu", { name: "Editor actions" });
  assert.deepEqual(
    (await menu.getByRole("menuitem").allInnerTexts()).map((text) => text.split("\n")[0]),
    ["Undo", "Redo", "Cut", "Copy", "Paste", "Select all"],
  );
  assert.ok(await menu.getByRole("menuitem", { name: "Copy" }).isDisabled());
  await menu.getByRole("menuitem", { name: "Select all" }).click();
  await editor.click({ button: "right", position: { x: 5, y: 5 } });
  menu = page.getByRole("menu", { name: "Editor actions" });
  await menu.getByRole("menuitem", { name: "Copy" }).click();
  const text = await readFile(join(view.fixture, "Atlas", "todo.txt"), "utf8");
  await waitUntil(
    "the whole text copied",
    async () => (await page.evaluate(() => navigator.clipboard.readText())) === text,
  );
});

test(
  "a conflict with the disk keeps the edits; overwrite and reload resolve it",
  { skip },
  async () => {
    const workspace = await openProject(page, "Atlas");
    await showTab(workspace, "Files");
    await entryButton(workspace, "notes.md").click();
    await workspace
      .getByRole("group", { name: "Markdown view" })
      .getByRole("button", { name: "Split" })
      .click();
    const editor = codeEditor(workspace, "notes.md");
    await editor.waitFor();
    const file = join(view.fixture, "Atlas", "notes.md");
    await writeFile(file, "changed elsewhere\n");
    await typeInto(editor, "mine");
    const alert = workspace.getByRole("alert").filter({ hasText: "CONFLICT: " });
    await alert.waitFor();
    assert.match(
      await alert.innerText(),
      /Your edited text remains here and in a local recovery draft\./,
    );
    assert.equal(await saveStatus(workspace).innerText(), "Save needs attention");
    const draft = await page.evaluate(() =>
      Object.keys(localStorage).find(
        (key) => key.startsWith("quillet:draft:") && key.endsWith(":notes.md"),
      ),
    );
    assert.ok(draft, "a recovery draft is stored");

    // Overwrite: confirmed, forced, and the disk holds the edited text.
    await alert.getByRole("button", { name: "Overwrite disk" }).click();
    const confirm = page.getByRole("dialog", { name: "Replace file on disk?" });
    await confirm.getByRole("button", { name: "Replace file" }).click();
    await waitUntil(
      "overwritten",
      async () => (await readFile(file, "utf8")) === "first line\nmine",
    );
    await waitUntil(
      "saved status",
      async () => (await saveStatus(workspace).innerText()) === "Saved",
    );

    // Reload: the disk text wins and the typed text is offered as a recovered draft.
    await writeFile(file, "from another program\n");
    await typeInto(editor, " again");
    await alert.waitFor();
    await alert.getByRole("button", { name: "Reload disk version" }).click();
    const offer = workspace.getByRole("region", { name: "Recovered draft" });
    await offer.waitFor();
    assert.match(await offer.innerText(), /A recovered local draft is available from .+\./);
    await waitUntil("disk text shown", async () =>
      (await editor.innerText()).includes("from another program"),
    );
    await offer.getByRole("button", { name: "Discard draft" }).click();
    await offer.waitFor({ state: "detached" });
    assert.equal(await readFile(file, "utf8"), "from another program\n");
  },
);

test("a recovery draft survives a page reload and can be restored", { skip }, async () => {
  let workspace = await openProject(page, "Atlas");
  await showTab(workspace, "Files");
  await entryButton(workspace, "todo.txt").click();
  const file = join(view.fixture, "Atlas", "todo.txt");
  await codeEditor(workspace, "todo.txt").waitFor();
  const original = await readFile(file, "utf8");
  // A change on disk refuses the save; the edit lives on only in the draft.
  await writeFile(file, "changed elsewhere\n");
  await typeInto(codeEditor(workspace, "todo.txt"), " DRAFT");
  await workspace.getByRole("alert").filter({ hasText: "CONFLICT: " }).waitFor();
  await writeFile(file, original);
  page.once("dialog", (dialog) => void dialog.accept());
  await page.reload();
  await page.getByRole("complementary", { name: "Project library" }).waitFor();
  workspace = await openProject(page, "Atlas");
  // The session reopens the Files tab with todo.txt, which offers the draft.
  const offer = workspace.getByRole("region", { name: "Recovered draft" });
  await offer.waitFor();
  await offer.getByRole("button", { name: "Restore draft" }).click();
  await waitUntil(
    "draft saved",
    async () => (await readFile(file, "utf8")) === `${original} DRAFT`,
  );
  await waitUntil(
    "saved status",
    async () => (await saveStatus(workspace).innerText()) === "Saved",
  );
});

test("a file neither writable nor readable is left through Leave", { skip }, async () => {
  const workspace = await openProject(page, "Atlas");
  await showTab(workspace, "Files");
  await entryButton(workspace, "locked.txt").click();
  const file = join(view.fixture, "Atlas", "locked.txt");
  await codeEditor(workspace, "locked.txt").waitFor();
  // A folder in the file's place can be neither written nor read as a file.
  await rm(file);
  await mkdir(file);
  await typeInto(codeEditor(workspace, "locked.txt"), "!");
  await workspace.getByRole("alert").filter({ hasText: "Your edited text remains here" }).waitFor();
  // Another tab is refused first with the save guard's sentence and the "Unsaved edits" question.
  const overview = workspace
    .getByRole("navigation", { name: "Project sections" })
    .getByRole("button", { name: "Overview", exact: true });
  await overview.click();
  const question = page.getByRole("dialog", { name: "Unsaved edits" });
  await question.waitFor();
  await question.getByRole("button", { name: "Cancel" }).click();
  await page
    .locator(".banner-error")
    .getByText(/^Finish saving the current file before navigating\. /)
    .waitFor();
  await overview.click();
  await question.getByRole("button", { name: "Leave" }).click();
  await workspace.getByRole("button", { name: "Project inspector" }).waitFor();
  assert.deepEqual(view.problems, []);
});
