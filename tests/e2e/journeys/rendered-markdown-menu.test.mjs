// The context menu of rendered Markdown, against the test host and the loopback fake endpoint: a
// right-click on a file's preview, an Assistant reply, a link in a reply and the inspector's
// rendered draft opens the document actions, with the link's address on a link, and Select all
// selects that rendered text and nothing else.
import assert from "node:assert/strict";
import { test } from "node:test";
import { startAssistantView } from "./assistantJourney.mjs";
import { entryButton, openProject, showTab, skip, waitUntil } from "./projectView.mjs";
import { useJourney } from "../harness.mjs";

const GUIDE = "# Guide\n\nPlain words of the guide.\n\n- one point\n- another point\n";
const REPLY = "# Answer\n\nThe plan is set.\n\nSee [the docs](https://example.org/docs) first.\n";
const DRAFT = "# Notes\n\nA notebook for field work.\n\n## Next steps\n\n- Sort the pages\n";

let page;
let workspace;

const view = useJourney(
  () =>
    startAssistantView({
      Notes: { "README.md": "# Notes\n\nA notebook for field work.\n", "guide.md": GUIDE },
    }),
  async () => {
    page = view.page;
    workspace = await openProject(page, "Notes");
  },
);

const assistant = () => page.getByRole("region", { name: "Project Assistant" });
const inspector = () => page.getByRole("dialog", { name: "Project inspector" });

/** Shows a reply of the fake in the project Assistant and answers the reply's rendered text. */
async function reply() {
  await showTab(workspace, "Assistant");
  const rendered = assistant()
    .getByRole("article", { name: "Assistant response" })
    .locator(".message-markdown");
  if ((await rendered.count()) === 0) {
    await view.fake.queueReply(REPLY);
    const question = assistant().getByRole("textbox", { name: "Your question" });
    await question.fill("What is the plan?");
    const send = assistant().getByRole("button", { name: "Send question" });
    await waitUntil("sending allowed", () => send.isEnabled());
    await send.click();
    await rendered.getByRole("heading", { name: "Answer" }).waitFor();
  }
  return rendered;
}

const places = [
  {
    name: "a file's preview",
    async show() {
      await showTab(workspace, "Files");
      await entryButton(workspace, "guide.md").click();
      const content = workspace.locator(".preview-pane .markdown-view");
      const heading = content.getByRole("heading", { name: "Guide" });
      await heading.waitFor();
      return { content, target: heading };
    },
    actions: ["Copy", "Select all"],
  },
  {
    name: "an Assistant reply",
    async show() {
      const content = await reply();
      return { content, target: content.getByText("The plan is set.") };
    },
    actions: ["Copy", "Select all"],
  },
  {
    name: "a link in an Assistant reply",
    async show() {
      const content = await reply();
      return { content, target: content.getByRole("link", { name: "the docs" }) };
    },
    actions: ["Copy", "Select all", "Copy link address"],
  },
  {
    name: "the inspector's rendered draft",
    async show() {
      await showTab(workspace, "Overview");
      await workspace.getByRole("button", { name: "Project inspector" }).first().click();
      await inspector().getByRole("button", { name: "Scan and review context" }).click();
      await inspector().getByRole("region", { name: "Review before sending" }).waitFor();
      await inspector().getByRole("checkbox").check();
      await view.fake.queueReply(DRAFT);
      await inspector().getByRole("button", { name: "Send approved context" }).click();
      await inspector().getByRole("textbox", { name: "PROJECT.md draft" }).waitFor();
      await inspector().getByRole("button", { name: "Preview rendered Markdown" }).click();
      const content = page
        .getByRole("dialog", { name: "PROJECT.md preview" })
        .locator(".markdown-view");
      const heading = content.getByRole("heading", { name: "Next steps" });
      await heading.waitFor();
      return { content, target: heading };
    },
    actions: ["Copy", "Select all"],
  },
];

/** Right-clicks the target where the user sees it, at the start of its first line of text. */
async function rightClick(target) {
  const box = await target.boundingBox();
  const x = box.x + 4;
  const y = box.y + Math.min(box.height / 2, 8);
  const hit = await target.evaluate(
    (element, [px, py]) => element.contains(document.elementFromPoint(px, py)),
    [x, y],
  );
  assert.ok(hit, "the target is under the pointer");
  await page.mouse.click(x, y, { button: "right" });
}

/** Text with its runs of white space made one space, as laid out text and selections differ. */
const words = (text) => text.replace(/\s+/g, " ").trim();

test("rendered Markdown offers its document actions", { skip }, async (t) => {
  for (const place of places) {
    await t.test(place.name, async () => {
      const { content, target } = await place.show();
      await rightClick(target);
      const menu = page.getByRole("menu");
      await menu.waitFor();
      assert.equal(await menu.getAttribute("aria-label"), "Document actions");
      const labels = await menu.getByRole("menuitem").locator(".menu-label").allInnerTexts();
      assert.deepEqual(labels, place.actions);

      await menu.getByRole("menuitem", { name: "Select all" }).click();
      await menu.waitFor({ state: "detached" });
      const selected = await page.evaluate(() => window.getSelection()?.toString() ?? "");
      assert.equal(words(selected), words(await content.innerText()));
      assert.ok(
        await content.evaluate((element) => {
          const range = window.getSelection()?.getRangeAt(0);
          return range !== undefined && element.contains(range.commonAncestorContainer);
        }),
        "the selection lies within the rendered text",
      );
      await page.evaluate(() => window.getSelection()?.removeAllRanges());
    });
  }
  assert.deepEqual(view.problems, []);
});
