// The project Assistant's reloads and layout against the test host: an idle view asks for no
// chats (reloads come only from "assistant-changed" for its own project), the pinned Assistant
// docks beside Files at the width rule's size, and a 500-message chat opens whole.
import assert from "node:assert/strict";
import { test } from "node:test";
import { emitEvent, useJourney } from "../harness.mjs";
import { startAssistantView } from "./assistantJourney.mjs";
import { openProject, showTab, skip, waitUntil } from "./projectView.mjs";

const IDLE_MS = 10_000; // the stretch of silence this journey observes; it is the test itself
const LONG_CHAT_TURNS = 250;

let page;
let projectId;

const view = useJourney(
  () =>
    startAssistantView({
      Website: { "PROJECT.md": "# Website\n", "docs/guide.md": "# Guide\n" },
      Archive: { "README.md": "# Archive\n" },
    }),
  async () => {
    page = view.page;
    const { projects } = await view.value("bootstrap");
    projectId = projects.find((project) => project.name === "Website").id;
  },
);

const assistant = () => page.getByRole("region", { name: "Project Assistant" });

test(
  "an idle Assistant asks for no chats; only its own project's event reloads",
  { skip },
  async () => {
    const workspace = await openProject(page, "Website");
    await showTab(workspace, "Assistant");
    await assistant().getByText("No conversations yet").waitFor();
    const loads = view.count("list_chats");
    await new Promise((done) => setTimeout(done, IDLE_MS));
    assert.equal(view.count("list_chats"), loads, "no list_chats while idle");

    const other = (await view.value("bootstrap")).projects.find((p) => p.name === "Archive").id;
    await emitEvent(view.host, "assistant-changed", { projectId: other, chatId: "x" });
    await emitEvent(view.host, "assistant-changed", { projectId, chatId: "x" });
    // The shell's global scope ignores both; the project scope reloads once, for its own project.
    await waitUntil("the project's reload", () => view.count("list_chats") > loads);
    assert.equal(view.count("list_chats"), loads + 1);
  },
);

test("the pinned Assistant docks beside Files at the width rule's size", { skip }, async () => {
  const workspace = page.getByRole("region", { name: "Website", exact: true });
  await assistant().getByRole("button", { name: "Pin assistant to side" }).click();
  const files = workspace
    .getByRole("navigation", { name: "Project sections" })
    .getByRole("button", { name: "Files", exact: true });
  await waitUntil(
    "the Files tab",
    async () => (await files.getAttribute("aria-current")) === "page",
  );
  const dock = workspace.getByRole("complementary", { name: "Assistant" });
  await dock.getByRole("button", { name: "Toggle chat history" }).waitFor();
  await dock.getByRole("button", { name: "Unpin assistant" }).waitFor();
  const body = await workspace.locator(".workspace-body").boundingBox();
  const docked = await dock.boundingBox();
  // Never resized: the smaller of 420 px and 55 % of the body, within 150 and body − 150.
  const expected = Math.max(150, Math.min(Math.min(420, body.width * 0.55), body.width - 150));
  assert.ok(Math.abs(docked.width - expected) <= 1, `${docked.width} px, expected ${expected}`);
  const tree = await workspace.getByRole("tree", { name: "Project files" }).boundingBox();
  assert.ok(tree.x + tree.width <= docked.x + 1, "the dock stands right of the files");

  await dock.getByRole("button", { name: "Unpin assistant" }).click();
  await assistant().getByRole("button", { name: "Pin assistant to side" }).waitFor();
  assert.equal(await dock.count(), 0);
});

test("a 500-message chat opens whole", { skip }, async (t) => {
  const chat = await view.value("create_chat", { projectId });
  for (let turn = 0; turn < LONG_CHAT_TURNS; turn += 1) {
    await view.value("send_chat_message", {
      chatId: chat.id,
      projectId,
      prompt: `Question ${turn}`,
      includeOverview: false,
      sourceIds: [],
      scopeProjectIds: [],
    });
    await waitUntil(
      "the reply",
      async () => !(await view.value("get_chat", { chatId: chat.id, projectId })).chat.pending,
      { interval: 10 },
    );
  }
  const fresh = await view.value("create_chat", { projectId });
  await waitUntil(
    "the new chat shown",
    async () => (await assistant().getByRole("article").count()) === 0,
  );
  const row = assistant()
    .getByRole("complementary", { name: "Chat history" })
    .getByRole("button", { name: "Question 0" });
  const started = Date.now();
  await row.click();
  await waitUntil(
    "500 messages",
    async () => (await assistant().getByRole("article").count()) === 2 * LONG_CHAT_TURNS,
    { interval: 20 },
  );
  t.diagnostic(`opening a ${2 * LONG_CHAT_TURNS}-message chat took ${Date.now() - started} ms`);
  assert.ok(fresh.id !== chat.id);
  assert.deepEqual(view.problems, []);
});
