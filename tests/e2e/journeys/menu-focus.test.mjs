// Where the focus goes when a context menu closes, inside the test host: Escape or Tab gives it
// back to what held it when the menu opened (the editor's text, an explorer row's button, a rail
// icon), so the next key typed or pressed acts there. The project tools menu, opened from its
// button, gives it back to that button.
import assert from "node:assert/strict";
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
      Focus: { "notes.txt": "first line\n", "a.txt": "a\n", "b.txt": "b\n" },
    }),
  async () => {
    page = view.page;
    workspace = await openProject(page, "Focus");
    await showTab(workspace, "Files");
  },
);

const editor = () => workspace.getByRole("textbox", { name: "Edit notes.txt" });
const openTab = () =>
  workspace
    .getByRole("tablist", { name: "Open files" })
    .getByRole("tab", { selected: true })
    .getAttribute("title");
const railIcon = () =>
  page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", {
    name: "Find files",
  });

/** What holds the focus, for the test's diagnostics. */
function focusOwner() {
  return page.evaluate(() => {
    const focused = document.activeElement;
    if (!focused || focused === document.body) return "body";
    const name = focused.getAttribute("aria-label") ?? focused.textContent?.trim() ?? "";
    return `${focused.tagName} ${name}`;
  });
}

const places = [
  {
    name: "the editor's text",
    async open() {
      await entryButton(workspace, "notes.txt").click();
      await editor().waitFor();
      // A right-click inside the text, where the user sees it.
      const box = await editor().locator(".cm-line").first().boundingBox();
      await page.mouse.click(box.x + 20, box.y + box.height / 2, { button: "right" });
      return page.getByRole("menu", { name: "Editor actions" });
    },
    holder: () => editor(),
    async act(closer) {
      const typed = `typed after ${closer}`;
      await page.keyboard.type(typed);
      await waitUntil(`"${typed}" in the document`, async () =>
        (await editor().innerText()).includes(typed),
      );
    },
  },
  {
    name: "an explorer row, its menu opened from the keyboard",
    file: { Escape: "a.txt", Tab: "b.txt" },
    async open(closer) {
      const file = this.file[closer];
      await entryButton(workspace, file).focus();
      // Both keys that open a menu from the keyboard.
      await page.keyboard.press(closer === "Escape" ? "Shift+F10" : "ContextMenu");
      return page.getByRole("menu", { name: file });
    },
    holder(closer) {
      return entryButton(workspace, this.file[closer]);
    },
    async act(closer) {
      // Enter on the row's button opens its file.
      const file = this.file[closer];
      await page.keyboard.press("Enter");
      await waitUntil(`${file} open`, async () => (await openTab()) === file);
    },
  },
  {
    name: "a rail icon",
    async open() {
      // A right-click on the icon's picture, which lies inside its button.
      const box = await railIcon().boundingBox();
      await page.mouse.click(box.x + box.width / 2, box.y + box.height / 2, { button: "right" });
      return page.getByRole("menu", { name: "Workspace actions" });
    },
    holder: () => railIcon(),
    async act() {
      // Enter on the icon shows its screen.
      await page.keyboard.press("Enter");
      await page.getByRole("region", { name: "Search" }).waitFor();
      workspace = await openProject(page, "Focus");
      await showTab(workspace, "Files");
    },
  },
];

test("a closed menu gives the focus back, and the next key acts there", { skip }, async (t) => {
  for (const place of places) {
    for (const closer of ["Escape", "Tab"]) {
      await t.test(`${place.name}, closed with ${closer}`, async () => {
        const menu = await place.open(closer);
        await menu.getByRole("menuitem").first().waitFor();
        await page.keyboard.press(closer);
        await menu.waitFor({ state: "detached" });
        assert.ok(
          await place.holder(closer).evaluate((element) => element === document.activeElement),
          `the focus is on ${await focusOwner()}`,
        );
        await place.act(closer);
      });
    }
  }
  assert.deepEqual(view.problems, []);
});

test(
  "the project tools menu closes on Escape and gives the focus to its button",
  { skip },
  async (t) => {
    const button = workspace.getByRole("button", { name: "More project tools" });
    const menu = workspace.getByRole("menu", { name: "Project tools" });
    const cases = [
      { where: "with the focus on its button", keys: [], focused: "More project tools" },
      { where: "after ArrowDown", keys: ["ArrowDown"], focused: "Terminal" },
      { where: "after Tab into Terminal", keys: ["Tab"], focused: "Terminal" },
    ];
    for (const { where, keys, focused } of cases) {
      await t.test(where, async () => {
        await button.click();
        await menu.getByRole("menuitem").first().waitFor();
        for (const key of keys) await page.keyboard.press(key);
        assert.equal(await focusOwner(), `BUTTON ${focused}`);
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "detached" });
        assert.equal(await focusOwner(), "BUTTON More project tools");
        // Enter on the button opens the menu again.
        await page.keyboard.press("Enter");
        await menu.getByRole("menuitem").first().waitFor();
        await page.keyboard.press("Escape");
        await menu.waitFor({ state: "detached" });
      });
    }
    assert.deepEqual(view.problems, []);
  },
);
