// The Markdown view and the image preview inside the test host: web links open in the default
// browser and other links explain themselves, raw HTML shows as text, footnotes are named, code
// blocks copy; images browse through their folder with wrap-around and show their size.
import assert from "node:assert/strict";
import { before, test } from "node:test";
import {
  entryButton,
  openProject,
  pngBytes,
  showTab,
  skip,
  startProjectView,
  waitUntil,
} from "./projectView.mjs";
import { useJourney } from "../harness.mjs";

const GUIDE = [
  "# Guide",
  "",
  "Visit [the site](https://example.org/page) or [notes](notes.md) or [bad](javascript:alert(1)).",
  "",
  "Some <b>bold</b> words.[^1]",
  "",
  "```js",
  "const answer = 42;",
  "```",
  "",
  "[^1]: A footnote.",
  "",
].join("\n");

let page;
let workspace;

const view = useJourney(
  () =>
    startProjectView({
      Gallery: {
        "PROJECT.md": "# Gallery\n",
        "guide.md": GUIDE,
        "pictures/one.png": pngBytes(3, 2),
        "pictures/two.PNG": pngBytes(5, 4, [20, 160, 90]),
        "pictures/three.png": pngBytes(7, 6, [40, 40, 220]),
        "pictures/notes.txt": "not an image\n",
        "single/only.png": pngBytes(2, 2),
      },
    }),
  async () => {
    page = view.page;
    workspace = await openProject(page, "Gallery");
    await showTab(workspace, "Files");
  },
);

const preview = () => workspace.locator(".preview-pane .markdown-view");

test("Markdown links, raw HTML, footnotes and code copy", { skip }, async () => {
  await entryButton(workspace, "guide.md").click();
  await preview().waitFor();
  assert.equal(await preview().locator("b").count(), 0);
  assert.match(await preview().innerText(), /Some <b>bold<\/b> words\./);
  await preview().getByRole("heading", { level: 2, name: "Footnotes" }).waitFor();
  assert.ok(await preview().getByRole("heading", { name: "Footnotes" }).isVisible());

  await preview().getByRole("link", { name: "the site" }).click();
  await waitUntil("the web link opened", async () =>
    (await view.log()).opened.includes("https://example.org/page"),
  );
  const error = preview().getByRole("alert");
  for (const name of ["notes", "bad"]) {
    await preview().getByText(name, { exact: true }).click();
    await error
      .getByText("This link is not a web URL. Open local files through the Files view.")
      .waitFor();
  }
  assert.deepEqual((await view.log()).opened, ["https://example.org/page"]);

  const copy = preview().getByRole("button", { name: "Copy js" });
  await copy.click();
  await waitUntil("Copied", async () => (await copy.innerText()) === "Copied");
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), "const answer = 42;\n");
  await waitUntil("Copy again", async () => (await copy.innerText()) === "Copy");
});

test("zooming a Markdown preview steps through the sizes and resets", { skip }, async () => {
  await entryButton(workspace, "guide.md").click();
  const group = workspace.getByRole("group", { name: "Preview font size" });
  await group.getByText("13px").waitFor();
  await group.getByRole("button", { name: "Increase preview font size" }).click();
  await group.getByText("14px").waitFor();
  await preview().click();
  await page.keyboard.press("Control+=");
  await group.getByText("16px").waitFor();
  await group.getByRole("button", { name: "Reset zoom" }).waitFor();
  await page.keyboard.press("Control+0");
  await group.getByText("13px").waitFor();
  assert.equal(await group.getByRole("button", { name: "Reset zoom" }).count(), 0);
});

test("images browse through their folder with wrap-around", { skip }, async () => {
  await explorerRoot();
  await entryButton(workspace, "pictures").click();
  await entryButton(workspace, "three.png").click();
  const image = workspace.locator(".image-preview");
  const position = image.locator(".image-position");
  const size = image.locator(".image-size");
  // Listing order of the back end decides the positions; the last one wraps to the first.
  const order = await waitUntil("the folder's images", async () => {
    const text = await position.innerText();
    return /^\d+ \/ 3$/.test(text) ? text : null;
  });
  assert.ok(order);
  const seen = [];
  for (let step = 0; step < 3; step += 1) {
    const tab = await workspace
      .getByRole("tablist", { name: "Open files" })
      .getByRole("tab", { selected: true })
      .getAttribute("title");
    await waitUntil(
      `the size and position of ${tab}`,
      async () =>
        /^\d+ × \d+ px$/.test(await size.innerText()) &&
        /^\d \/ 3$/.test(await position.innerText()),
    );
    seen.push([tab, await position.innerText(), await size.innerText()]);
    await image.getByRole("button", { name: "Next image" }).click();
    await waitUntil("another image", async () => {
      const next = await workspace
        .getByRole("tablist", { name: "Open files" })
        .getByRole("tab", { selected: true })
        .getAttribute("title");
      return next !== tab;
    });
  }
  const sizes = Object.fromEntries(seen.map(([tab, , text]) => [tab, text]));
  assert.deepEqual(sizes, {
    "pictures/one.png": "3 × 2 px",
    "pictures/two.PNG": "5 × 4 px",
    "pictures/three.png": "7 × 6 px",
  });
  assert.deepEqual(seen.map(([, text]) => text).sort(), ["1 / 3", "2 / 3", "3 / 3"]);
  // Browsing replaced the active tab instead of adding one per image.
  assert.equal(
    await workspace.getByRole("tablist", { name: "Open files" }).getByRole("tab").count(),
    2,
  );
  // The arrow keys browse backwards as well.
  const before = await position.innerText();
  await page.keyboard.press("ArrowLeft");
  await waitUntil("moved back", async () => (await position.innerText()) !== before);
});

test("a folder with one image cannot browse", { skip }, async () => {
  await explorerRoot();
  await entryButton(workspace, "single").click();
  await entryButton(workspace, "only.png").click();
  const image = workspace.locator(".image-preview");
  await waitUntil(
    "position 1 / 1",
    async () => (await image.locator(".image-position").innerText()) === "1 / 1",
  );
  assert.ok(await image.getByRole("button", { name: "Next image" }).isDisabled());
  assert.ok(await image.getByRole("button", { name: "Previous image" }).isDisabled());
  assert.equal(await image.getByRole("img", { name: "only.png" }).count(), 1);
  assert.deepEqual(view.problems, []);
});

async function explorerRoot() {
  await workspace.getByRole("button", { name: "Project root" }).click();
  await entryButton(workspace, "pictures").waitFor();
}
