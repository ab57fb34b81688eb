// The Assistant's file actions in the project "Website" against the loopback fake endpoint: in
// read-only access a proposed write waits for "Approve once" or "Decline"; an approved write
// shows in the explorer and reloads its open editor; in write access an ordinary file is saved
// without a decision; failed provider requests show their error cards.
import assert from "node:assert/strict";
import { readFile, stat } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { startFakeEndpoint } from "../harness.mjs";
import {
  built,
  entryButton,
  openProject,
  showTab,
  skip,
  startProjectView,
  waitUntil,
} from "./projectView.mjs";

const CHAT_PATH = "/v1/chat/completions";

let view;
let page;
let fake;
let workspace;

/** Queues chat completions at the fake endpoint. */
const queue = (...replies) =>
  fake.control("replies", { replies: replies.map((reply) => ({ path: CHAT_PATH, ...reply })) });

/** A completion whose message proposes writing each {path: content}. */
function proposing(writes) {
  const calls = Object.entries(writes).map(([path, content], index) => ({
    id: `call_${index}`,
    type: "function",
    function: { name: "write_project_file", arguments: JSON.stringify({ path, content }) },
  }));
  return {
    json: {
      id: "fake-completion",
      object: "chat.completion",
      choices: [
        {
          index: 0,
          message: { role: "assistant", content: "Here are the changes.", tool_calls: calls },
          finish_reason: "tool_calls",
        },
      ],
    },
  };
}

const projectFile = (path) => join(view.fixture, "Website", path);
const exists = (path) =>
  stat(projectFile(path)).then(
    () => true,
    () => false,
  );
const assistant = () => page.getByRole("region", { name: "Project Assistant" });
const card = (path) =>
  assistant().getByRole("region", { name: `File change ${path}`, exact: true });
const accessPicker = () => assistant().getByRole("combobox", { name: "Assistant access" });

async function waitForStatus(path, status) {
  await waitUntil(
    `${path} ${status}`,
    async () => (await card(path).getAttribute("data-status")) === status,
  );
}

/** Sends a question and waits until the reply (or its failure) is shown. */
async function ask(question) {
  const before = await assistant().getByRole("article", { name: "Assistant response" }).count();
  await assistant().getByRole("textbox", { name: "Your question" }).fill(question);
  const send = assistant().getByRole("button", { name: "Send question" });
  await waitUntil("sending allowed", () => send.isEnabled());
  await send.click();
  await waitUntil("the reply", async () => {
    const replies = assistant().getByRole("article", { name: "Assistant response" });
    if ((await replies.count()) <= before) return false;
    return !(await replies.last().getByText("Waiting for the AI response…").isVisible());
  });
}

before(async () => {
  if (!built) return;
  fake = await startFakeEndpoint();
  view = await startProjectView({
    Website: { "index.html": "<h1>Website</h1>\n", "notes.txt": "Old notes\n" },
  });
  page = view.page;
  const { settings } = await view.value("bootstrap");
  const baseUrl = `${fake.origin}/v1`;
  await view.value("save_settings", {
    settings: {
      ...settings,
      aiBaseUrl: baseUrl,
      aiModel: "fake-model",
      aiProviders: settings.aiProviders?.map((entry) =>
        entry.provider === "local"
          ? { ...entry, enabled: true, baseUrl, model: "fake-model" }
          : entry,
      ),
    },
  });
  await page.reload();
  await page.getByRole("complementary", { name: "Project library" }).waitFor();
  workspace = await openProject(page, "Website");
  // The editor of notes.txt stays open beside the pinned Assistant.
  await showTab(workspace, "Files");
  await entryButton(workspace, "notes.txt").click();
  await workspace.getByRole("textbox", { name: "Edit notes.txt" }).waitFor();
  await showTab(workspace, "Assistant");
  await assistant().getByRole("button", { name: "Pin assistant to side" }).click();
  await entryButton(workspace, "notes.txt").waitFor();
  await assistant().waitFor();
});

after(async () => {
  await view?.close();
  await fake?.stop();
});

test(
  "read-only access: approved writes land on disk, in the explorer and the open editor; a declined one writes nothing",
  { skip },
  async () => {
    await waitUntil("access confirmed", () => accessPicker().isEnabled());
    assert.match(await accessPicker().textContent(), /Read only access/);
    await queue(
      proposing({
        "plan.md": "# Plan\n",
        "notes.txt": "New notes from the assistant\n",
        "draft.md": "Never saved\n",
      }),
    );
    await ask("Write a plan, update my notes and draft something.");

    for (const path of ["plan.md", "notes.txt", "draft.md"]) await waitForStatus(path, "pending");
    assert.match(await card("plan.md").textContent(), /Create file.*Approval required/);
    assert.match(await card("notes.txt").textContent(), /Replace file/);
    assert.equal(await exists("plan.md"), false);

    await card("plan.md").getByRole("button", { name: "Approve once" }).click();
    await waitForStatus("plan.md", "applied");
    assert.match(await card("plan.md").textContent(), /Saved/);
    assert.equal(await readFile(projectFile("plan.md"), "utf8"), "# Plan\n");
    await entryButton(workspace, "plan.md").waitFor();

    await card("notes.txt").getByRole("button", { name: "Approve once" }).click();
    await waitForStatus("notes.txt", "applied");
    assert.equal(
      await readFile(projectFile("notes.txt"), "utf8"),
      "New notes from the assistant\n",
    );
    await workspace
      .getByRole("textbox", { name: "Edit notes.txt" })
      .getByText("New notes from the assistant")
      .waitFor();

    await card("draft.md").getByRole("button", { name: "Decline" }).click();
    await waitForStatus("draft.md", "declined");
    assert.match(await card("draft.md").textContent(), /Declined/);
    assert.equal(await exists("draft.md"), false);
    assert.equal(await entryButton(workspace, "draft.md").count(), 0);
  },
);

test("write access saves an ordinary file without a decision", { skip }, async () => {
  await accessPicker().click();
  await page.getByRole("option", { name: /Allow write access/ }).click();
  await waitUntil("write access stored", async () =>
    /Allow write access/.test((await accessPicker().textContent()) ?? ""),
  );
  await waitUntil("access confirmed", () => accessPicker().isEnabled());
  await queue(proposing({ "auto.md": "Saved at once\n" }));
  await ask("Save a file.");
  await waitForStatus("auto.md", "applied");
  assert.equal(await card("auto.md").getByRole("button", { name: "Approve once" }).count(), 0);
  assert.equal(await readFile(projectFile("auto.md"), "utf8"), "Saved at once\n");
  await entryButton(workspace, "auto.md").waitFor();
  const decisions = view.commands.filter((command) => command.name === "decide_assistant_action");
  assert.equal(decisions.length, 3);
});

test("failed provider requests show their error cards", { skip }, async () => {
  for (const [status, code] of [
    [401, "ai_auth"],
    [500, "ai_request"],
  ]) {
    await queue({ status, json: { error: { message: `fake failure ${status}` } } });
    await ask(`Trigger ${status}.`);
    const failed = assistant().getByRole("article", { name: "Assistant response" }).last();
    const alert = failed.getByRole("alert");
    await alert.waitFor();
    assert.equal(await alert.getAttribute("data-error-code"), code);
    assert.match(await alert.textContent(), new RegExp(`fake failure ${status}`));
  }
});
