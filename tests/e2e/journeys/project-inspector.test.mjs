// The project inspector dialog against a test host and the loopback fake endpoint: the picker
// with the fake's model list, a scan reviewed and changed, a delayed draft, write access and the
// saves answered through the dialog fake (declined, then confirmed), a provider's HTTP 500 shown
// with its response, and a scan that finishes after the dialog closed.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { callHost, startFakeEndpoint } from "../harness.mjs";
import { openProject, skip, startProjectView, waitUntil } from "./projectView.mjs";

const README = "# Alpha\n\nA tool that sorts field notes by site and season.\n";
const DRAFT = "# Alpha\n\nSorts field notes by site and season.\n";
const EXPIRED = "This context review expired or was used. Scan and review the project again.";

let view;
let fake;
let endpoint;

/** A chat-completion reply of the fake whose message is `content`. */
function completion(content, extra = {}) {
  return {
    path: "/v1/chat/completions",
    json: {
      choices: [{ index: 0, message: { role: "assistant", content }, finish_reason: "stop" }],
    },
    ...extra,
  };
}

async function queueDialogs(answers) {
  const response = await fetch(new URL("/__test/dialogs", view.host.url), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quillet-Token": view.host.token },
    body: JSON.stringify({ answers }),
  });
  assert.equal(response.status, 200);
}

const dialogTitles = async () => (await view.log()).dialogs.map((dialog) => dialog.title);

// Every prepared context the page received, in order.
const prepared = [];

before(async () => {
  if (skip) return;
  fake = await startFakeEndpoint();
  endpoint = `${fake.origin}/v1`;
  view = await startProjectView({
    Alpha: { "README.md": README, "src/notes.js": "export function sortNotes() {}\n" },
  });
  const { settings } = await view.value("bootstrap");
  const aiProviders = settings.aiProviders.map((entry) =>
    entry.provider === "local"
      ? { ...entry, enabled: true, baseUrl: endpoint, model: "fake-model" }
      : entry,
  );
  await view.value("save_settings", { settings: { ...settings, aiProviders } });
  view.page.on("response", async (response) => {
    if (!response.url().endsWith("/__ipc/prepare_inspector_context")) return;
    const answer = await response.json().catch(() => null);
    if (answer?.ok) prepared.push(answer.value);
  });
  await view.page.reload();
  await view.page.getByRole("complementary", { name: "Project library" }).waitFor();
});

after(async () => {
  await view?.close();
  await fake?.stop();
});

const inspector = () => view.page.getByRole("dialog", { name: "Project inspector" });
const mainButton = (name) => inspector().getByRole("button", { name, exact: true });
const budget = () => inspector().getByRole("spinbutton", { name: "Input budget (KiB)" });
const approval = () => inspector().getByRole("checkbox");
const catalogCalls = () =>
  view.commands.filter((command) => command.name === "ai_provider_catalog");

async function openInspector() {
  const workspace = await openProject(view.page, "Alpha");
  await workspace.getByRole("button", { name: "Project inspector" }).first().click();
  await inspector().waitFor();
  await inspector()
    .getByText(/^(Read-only access|Full access enabled for this project)$/)
    .waitFor();
  return workspace;
}

async function closeInspector() {
  await inspector().getByRole("button", { name: "Close" }).click();
  await inspector().waitFor({ state: "detached" });
}

/** Scans with the dialog's current options and waits for the review. */
async function scan() {
  const count = prepared.length;
  await mainButton("Scan and review context").click();
  await inspector().getByRole("region", { name: "Review before sending" }).waitFor();
  await waitUntil("the prepared context", () => prepared.length > count);
  return prepared.at(-1);
}

test(
  "the picker sends to the fake, and a second opening asks for no catalog again",
  { skip },
  async () => {
    await openInspector();
    const dialog = inspector();
    await dialog
      .getByText(
        "Scan Alpha locally. Review the prepared paths, excerpts and prompt before sending them to the selected provider to draft PROJECT.md.",
      )
      .waitFor();
    await dialog.getByText(`Sends to ${endpoint}`, { exact: true }).waitFor();
    const model = dialog.getByRole("combobox", { name: "AI model" });
    await waitUntil(
      "the fake's model list",
      async () =>
        (await model.getAttribute("title")) === "2 Model · LM Studio · fake-model · 1 available",
    );
    const asked = catalogCalls().map((call) => JSON.parse(call.body).provider);
    assert.equal(new Set(asked).size, 12);
    assert.equal(asked.length, 12);
    assert.ok(!asked.includes("claude"));

    await model.click();
    await view.page.getByRole("option", { name: "fake-model" }).last().click();
    await waitUntil("the saved choice", async () => {
      const prefs = await view.value("ai_preferences");
      return prefs.selections?.inspector?.model === "fake-model";
    });
    await dialog.getByText(`Sends to ${endpoint}`, { exact: true }).waitFor();

    await closeInspector();
    await openInspector();
    await inspector().getByText(`Sends to ${endpoint}`, { exact: true }).waitFor();
    assert.equal(catalogCalls().length, 12);
    assert.deepEqual(view.problems, []);
  },
);

test("scan options start afresh and the budget must be 4 to 96 whole KiB", { skip }, async () => {
  const scanButton = mainButton("Scan and review context");
  await budget().fill("12");
  await inspector().getByText("Focus, exclusions and one-time file access").click();
  await inspector().getByRole("textbox", { name: "Focus folder" }).fill("src");
  await closeInspector();
  await openInspector();
  assert.equal(await budget().inputValue(), "32");
  await inspector().getByText("Focus, exclusions and one-time file access").click();
  assert.equal(await inspector().getByRole("textbox", { name: "Focus folder" }).inputValue(), "");

  for (const [text, enabled] of [
    ["3", false],
    ["97", false],
    ["4.5", false],
    ["", false],
    ["4", true],
    ["96", true],
  ]) {
    await budget().fill(text);
    assert.equal(await budget().inputValue(), text);
    assert.equal(await scanButton.isEnabled(), enabled, `a budget of ${JSON.stringify(text)}`);
  }
  await budget().fill("32");
});

test(
  "a reviewed scan is discarded by Change scan, and an approved one drafts and saves",
  { skip },
  async () => {
    const { page, fixture } = view;
    const dialog = inspector();
    const first = await scan();
    const review = dialog.getByRole("region", { name: "Review before sending" });
    await review.getByText(`${endpoint} · fake-model`, { exact: true }).waitFor();
    await review.getByText(/^\d+\.\d of 32 KiB input · \d+ paths · [1-9]\d* excerpts$/).waitFor();
    await review.getByText("Show exact prepared input").click();
    assert.ok((await review.locator("pre").last().innerText()).includes("field notes by site"));
    const send = mainButton("Send approved context");
    assert.ok(await send.isDisabled(), "nothing is sent before the approval");
    assert.ok(await dialog.getByRole("combobox", { name: "AI provider" }).isDisabled());
    assert.ok(await budget().isDisabled());

    await dialog.getByRole("button", { name: "Change scan" }).click();
    await review.waitFor({ state: "detached" });
    assert.ok(await budget().isEnabled());
    const discarded = await callHost(view.host, "draft_project_overview", {
      projectId: await projectId(),
      contextId: first.id,
    });
    assert.deepEqual(discarded, { ok: false, error: EXPIRED });

    const second = await scan();
    assert.equal(
      await approval().evaluate((box) => box.labels[0].innerText),
      `I reviewed the prepared context and approve sending it to ${endpoint} · fake-model.`,
    );
    await approval().check();
    // The draft is held until the dialog has shown its drafting state.
    await fake.control("replies", { replies: [completion(DRAFT, { held: true })] });
    await send.click();
    await mainButton("Drafting…").waitFor();
    assert.ok(await mainButton("Drafting…").isDisabled());
    await fake.release();
    const draft = dialog.getByRole("textbox", { name: "PROJECT.md draft" });
    await draft.waitFor();
    assert.equal(await draft.inputValue(), DRAFT);
    await dialog.getByRole("region", { name: "Context sent" }).waitFor();
    assert.equal(await dialog.getByRole("region", { name: "Review before sending" }).count(), 0);
    // The provider received exactly the reviewed input.
    const [request] = await fake.chatRequests();
    assert.deepEqual(JSON.parse(request.body).messages, JSON.parse(second.prompt));

    // Read-only: the draft cannot be saved until access is granted through the native dialog.
    const save = dialog.getByRole("button", { name: "Review and save" });
    assert.ok(await save.isDisabled());
    await queueDialogs(["yes"]);
    await dialog.getByRole("button", { name: "Enable full access" }).click();
    await dialog.getByText("Full access enabled for this project").waitFor();
    assert.ok((await dialogTitles()).includes("Enable inspector full access?"));

    const edited = `${DRAFT}\n## Next steps\n\n- Import the 2024 notes\n`;
    await draft.fill(edited);
    await dialog.getByRole("button", { name: "Preview rendered Markdown" }).click();
    const preview = page.getByRole("dialog", { name: "PROJECT.md preview" });
    await preview.getByRole("heading", { name: "Next steps" }).waitFor();
    await preview.getByRole("button", { name: "Close" }).click();
    await preview.waitFor({ state: "detached" });

    await queueDialogs(["no"]);
    await save.click();
    await waitUntil(
      "the declined confirmation",
      async () =>
        (await dialogTitles()).filter((title) => title === "Create PROJECT.md?").length === 1,
    );
    await waitUntil("the save button back", () => save.isEnabled());
    assert.equal(await draft.inputValue(), edited);
    await assert.rejects(readFile(join(fixture, "Alpha", "PROJECT.md")));

    await queueDialogs(["yes"]);
    await save.click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await readFile(join(fixture, "Alpha", "PROJECT.md"), "utf8"), edited);
    const workspace = page.getByRole("region", { name: "Alpha", exact: true });
    await workspace.getByText("Import the 2024 notes").first().waitFor();
    assert.deepEqual(view.problems, []);
  },
);

test(
  "a provider's HTTP 500 shows its response, and a replacement meets a changed file",
  { skip },
  async () => {
    const { fixture } = view;
    await openInspector();
    const dialog = inspector();
    await dialog.getByText("Full access enabled for this project").waitFor();
    await scan();
    await approval().check();
    await fake.control("replies", {
      replies: [
        {
          path: "/v1/chat/completions",
          status: 500,
          headers: { "Content-Type": "text/plain" },
          body: "upstream model crashed",
        },
      ],
    });
    await mainButton("Send approved context").click();
    await dialog
      .getByRole("alert")
      .getByText("AI endpoint returned an error (HTTP 500 Internal Server Error). ")
      .waitFor();
    const { settings } = await view.value("bootstrap");
    await dialog.getByText("Provider response").click();
    await dialog
      .getByText(
        `HTTP 500 · Requested limit ${settings.inspector.outputTokens.toLocaleString("en-US")} tokens`,
        { exact: true },
      )
      .waitFor();
    assert.equal(
      await dialog.locator(".inspector-response pre").innerText(),
      "upstream model crashed",
    );
    // The context was consumed: the next draft needs a new scan.
    assert.equal(await dialog.getByRole("region", { name: "Review before sending" }).count(), 0);
    await mainButton("Scan and review context").waitFor();

    await scan();
    assert.equal(await dialog.getByText("Provider response").count(), 0, "a scan clears it");
    await approval().check();
    await fake.control("replies", { replies: [completion(`\`\`\`markdown\n${DRAFT}\`\`\``)] });
    await mainButton("Send approved context").click();
    const draft = dialog.getByRole("textbox", { name: "PROJECT.md draft" });
    await draft.waitFor();
    assert.equal(await draft.inputValue(), DRAFT);
    const replace = dialog.getByRole("button", { name: "Review replacement" });
    await replace.waitFor();

    await writeFile(join(fixture, "Alpha", "PROJECT.md"), "# Alpha\n\nEdited meanwhile.\n");
    await queueDialogs(["yes"]);
    await replace.click();
    await dialog
      .getByRole("alert")
      .getByText(/^CONFLICT: /)
      .waitFor();
    assert.equal(
      await readFile(join(fixture, "Alpha", "PROJECT.md"), "utf8"),
      "# Alpha\n\nEdited meanwhile.\n",
    );
    assert.equal(await draft.inputValue(), DRAFT);

    // A fresh scan sees the changed file; its replacement reaches the Overview's open editor.
    await scan();
    await approval().check();
    const replacement = "# Alpha\n\nReplaced after a fresh scan.\n";
    await fake.control("replies", { replies: [completion(replacement)] });
    await mainButton("Send approved context").click();
    await waitUntil("the new draft", async () => (await draft.inputValue()) === replacement);
    await queueDialogs(["yes"]);
    await replace.click();
    await dialog.waitFor({ state: "detached" });
    assert.equal(await readFile(join(fixture, "Alpha", "PROJECT.md"), "utf8"), replacement);
    const workspace = view.page.getByRole("region", { name: "Alpha", exact: true });
    await workspace.getByText("Replaced after a fresh scan.").first().waitFor();
    await openInspector();

    // Closing with a prepared context discards it in the back end.
    const abandoned = await scan();
    const discarded = view.page.waitForResponse((response) =>
      response.url().endsWith("/__ipc/discard_inspector_context"),
    );
    await closeInspector();
    await discarded;
    const answer = await callHost(view.host, "draft_project_overview", {
      projectId: await projectId(),
      contextId: abandoned.id,
    });
    assert.deepEqual(answer, { ok: false, error: EXPIRED });
  },
);

test("a scan that finishes after the dialog closed is discarded", { skip }, async () => {
  const { page } = view;
  await openInspector();
  let release;
  const held = new Promise((done) => (release = done));
  let arrived;
  const reached = new Promise((done) => (arrived = done));
  await page.route("**/__ipc/prepare_inspector_context", async (route) => {
    const response = await route.fetch();
    arrived((await response.json()).value);
    await held;
    await route.fulfill({ response });
  });
  await mainButton("Scan and review context").click();
  await mainButton("Scanning locally…").waitFor();
  // The back end has stored the context; its answer is held until the dialog has closed.
  const late = await reached;
  await closeInspector();
  const discarded = page.waitForResponse(
    (response) =>
      response.url().endsWith("/__ipc/discard_inspector_context") &&
      JSON.parse(response.request().postData()).contextId === late.id,
  );
  release();
  await discarded;
  const answer = await callHost(view.host, "draft_project_overview", {
    projectId: await projectId(),
    contextId: late.id,
  });
  assert.deepEqual(answer, { ok: false, error: EXPIRED });
  assert.equal(await inspector().count(), 0);
  await page.unroute("**/__ipc/prepare_inspector_context");
  assert.deepEqual(view.problems, []);
});

async function projectId() {
  const { projects } = await view.value("bootstrap");
  return projects.find((project) => project.name === "Alpha").id;
}
