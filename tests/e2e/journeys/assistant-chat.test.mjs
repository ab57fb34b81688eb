// The project Assistant against the test host and the loopback fake endpoint: the first send
// creates a chat, a delayed reply shows the pending state (tab and rail spinners) until it is
// stopped, a reply renders as Markdown, a wide table in a reply scrolls in a box of its own, a
// long word in a reply wraps while a wide code block scrolls from the keyboard, deleting a
// message keeps the typed question, and archiving every chat leaves the history's empty
// text.
import assert from "node:assert/strict";
import { before, test } from "node:test";
import { startAssistantView } from "./assistantJourney.mjs";
import { openProject, showTab, skip, waitUntil } from "./projectView.mjs";
import { useJourney } from "../harness.mjs";

const LONG_DELAY_MS = 600_000; // ended by "Stop request", never waited for

let page;

const view = useJourney(
  () =>
    startAssistantView({
      Website: { "PROJECT.md": "# Website\n", "notes.md": "Launch on Friday.\n" },
    }),
  async () => {
    page = view.page;
  },
);

const assistant = () => page.getByRole("region", { name: "Project Assistant" });
const question = () => assistant().getByRole("textbox", { name: "Your question" });
const history = () => assistant().getByRole("complementary", { name: "Chat history" });
const responses = () => assistant().getByRole("article", { name: "Assistant response" });
const transcript = () => assistant().getByRole("region", { name: "Conversation messages" });
/** How much of its width a box shows, how wide its content is and how far it has scrolled. */
const extent = (locator) =>
  locator.evaluate((element) => ({
    shown: element.clientWidth,
    whole: element.scrollWidth,
    left: element.scrollLeft,
  }));

async function ask(text) {
  const send = assistant().getByRole("button", { name: "Send question" });
  await question().fill(text);
  await waitUntil("sending allowed", () => send.isEnabled());
  await question().press("Enter");
}

test(
  "the first send creates a chat, waits, stops, and a later reply renders",
  { skip },
  async () => {
    const workspace = await openProject(page, "Website");
    await showTab(workspace, "Assistant");
    await assistant().getByRole("heading", { name: "What are you working on?" }).waitFor();
    await history().getByText("No conversations yet").waitFor();

    await view.fake.queueReply("never sent", LONG_DELAY_MS);
    await ask("What is planned?");
    await assistant().getByText("Waiting for the AI response…").waitFor();
    const tab = workspace
      .getByRole("navigation", { name: "Project sections" })
      .getByRole("button", { name: "Assistant", exact: true });
    await waitUntil(
      "the tab's pending spinner",
      async () => (await tab.getAttribute("title")) === "Assistant · Waiting for response",
    );
    const names = view.commands.map((command) => command.name);
    assert.ok(names.indexOf("create_chat") < names.indexOf("send_chat_message"));
    assert.equal(await history().getByRole("button").filter({ hasText: "What" }).count(), 1);
    assert.equal(await question().inputValue(), "");
    assert.equal(
      await assistant().getByRole("button", { name: "Delete chat" }).getAttribute("title"),
      "Stop the request before deleting this chat",
    );

    await assistant().getByRole("button", { name: "Stop request" }).click();
    await assistant().getByText("Request stopped.").waitFor();
    await waitUntil(
      "the tab's spinner to end",
      async () => (await tab.getAttribute("title")) === null,
    );

    await view.fake.queueReply("The **launch** is on Friday.");
    await ask("When is the launch?");
    const reply = responses().filter({ hasText: "is on Friday." });
    await reply.waitFor();
    assert.equal(await reply.locator(".message-markdown strong").innerText(), "launch");
    await reply.getByRole("button", { name: "Copy response" }).waitFor();
  },
);

test(
  "a wide table in a reply scrolls in a box of its own, never the conversation",
  { skip },
  async () => {
    const columns = Array.from({ length: 12 }, (_, index) => index + 1);
    await view.fake.queueReply(
      [
        "The quarter in figures:",
        "",
        `| ${columns.map((n) => `Quarterly column ${n}`).join(" | ")} |`,
        `|${" --- |".repeat(columns.length)}`,
        `| ${columns.map((n) => `figure-${n}`).join(" | ")} |`,
      ].join("\n"),
    );
    await ask("Which figures?");
    const reply = responses().filter({ hasText: "The quarter in figures:" });
    await reply.waitFor();
    // The box scrolls sideways, so the keyboard can reach it; the table keeps its rows and cells.
    const box = reply.getByRole("region", { name: "Wide table" });
    await box.waitFor();
    assert.equal(await box.getByRole("columnheader").count(), columns.length);
    const table = await extent(box);
    assert.ok(table.whole > table.shown, `the box shows ${table.shown} of ${table.whole} px`);
    const conversation = await extent(transcript());
    assert.equal(
      conversation.whole,
      conversation.shown,
      "the conversation does not scroll sideways",
    );

    await box.focus();
    await page.keyboard.press("ArrowRight");
    await waitUntil("the box scrolled sideways", async () => (await extent(box)).left > 0);
    assert.equal((await extent(transcript())).left, 0);
  },
);

test(
  "a long word in a reply wraps, and a wide code block takes the keyboard",
  { skip },
  async () => {
    const hash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08".repeat(4);
    const path = `exports/${"QmFzZTY0IGVuY29kZWQgbmFtZQ".repeat(8)}.json`;
    await view.fake.queueReply(
      [
        `The checksum is ${hash} and the export lies at \`${path}\`.`,
        "",
        "```js",
        `const line = "${"x".repeat(300)}";`,
        "```",
      ].join("\n"),
    );
    await ask("Where is the export?");
    const reply = responses().filter({ hasText: "The checksum is" });
    await reply.waitFor();
    const conversation = await extent(transcript());
    assert.equal(
      conversation.whole,
      conversation.shown,
      "the conversation does not scroll sideways",
    );
    // Both words break inside the reply, neither cut off nor reaching past it.
    const right = await reply.evaluate((article) => article.getBoundingClientRect().right);
    for (const text of [
      reply.locator("p", { hasText: "The checksum is" }),
      reply.locator("p code"),
    ]) {
      const end = await text.evaluate((element) => {
        const range = document.createRange();
        range.selectNodeContents(element);
        return range.getBoundingClientRect().right;
      });
      assert.ok(end <= right, `the text ends at ${end} px, past the reply's ${right} px`);
    }

    // Tab from the block's Copy button reaches the block, whose arrow keys scroll it.
    const block = reply.getByRole("region", { name: "Wide code block" });
    await block.waitFor();
    const code = await extent(block);
    assert.ok(code.whole > code.shown, `the block shows ${code.shown} of ${code.whole} px`);
    await reply.getByRole("button", { name: "Copy js" }).focus();
    await page.keyboard.press("Tab");
    assert.ok(await block.evaluate((element) => element === document.activeElement));
    await page.keyboard.press("ArrowRight");
    await waitUntil("the block scrolled sideways", async () => (await extent(block)).left > 0);
    assert.equal((await extent(transcript())).left, 0);
  },
);

test("deleting a message keeps the typed question", { skip }, async () => {
  const before = await assistant().getByRole("article").count();
  await question().fill("A question in progress");
  await assistant()
    .getByRole("article", { name: "Your message" })
    .first()
    .getByRole("button", { name: "Delete message" })
    .click();
  const dialog = page.getByRole("dialog", { name: "Delete this message?" });
  await dialog.getByRole("button", { name: "Delete message" }).click();
  await waitUntil(
    "the message to go",
    async () => (await assistant().getByRole("article").count()) === before - 1,
  );
  assert.equal(await question().inputValue(), "A question in progress");
});

test("archiving every chat leaves the history's empty text", { skip }, async () => {
  await history().getByRole("button", { name: "New chat" }).click();
  await waitUntil("the composer reset", async () => (await question().inputValue()) === "");
  await waitUntil(
    "two chats",
    async () => (await history().locator(".chat-history-row").count()) === 2,
  );
  for (let left = 2; left > 0; left -= 1) {
    const archive = assistant().getByRole("button", { name: "Archive chat" });
    await waitUntil("archiving allowed", () => archive.isEnabled());
    await archive.click();
    await waitUntil(
      "one chat fewer",
      async () => (await history().locator(".chat-history-row").count()) === left - 1,
    );
  }
  await history().getByText("No active conversations. Show archived chats to view them.").waitFor();
  await assistant().getByRole("heading", { name: "What are you working on?" }).waitFor();
  await history().getByRole("button", { name: "Show archived chats" }).click();
  await waitUntil(
    "archived chats shown",
    async () => (await history().locator(".chat-history-row").count()) === 2,
  );
});

test("the rail shows a pending global reply until it is stopped", { skip }, async () => {
  const rail = page.getByRole("navigation", { name: "Main navigation" });
  const railButton = rail.getByRole("button", { name: "Global Assistant" });
  await railButton.click();
  const global = page.getByRole("region", { name: "Global Assistant" });
  await global.getByRole("heading", { name: "Ask across your workspace" }).waitFor();
  await view.fake.queueReply("never sent", LONG_DELAY_MS);
  const send = global.getByRole("button", { name: "Send question" });
  await global.getByRole("textbox", { name: "Your question" }).fill("Which projects are late?");
  await waitUntil("sending allowed", () => send.isEnabled());
  await send.click();
  await waitUntil(
    "the rail's pending spinner",
    async () =>
      (await railButton.getAttribute("title")) === "Global Assistant · Waiting for response",
  );
  await global.getByRole("button", { name: "Stop request" }).click();
  await global.getByText("Request stopped.").waitFor();
  await waitUntil(
    "the rail's spinner to end",
    async () => (await railButton.getAttribute("title")) === "Global Assistant",
  );
  assert.deepEqual(view.problems, []);
});
