// The first-run dialog in the test host on fresh data folders: finishing it every way, sources
// by the folder-picker fake and by typed path, the AI step against the loopback fake endpoint and
// a scripted Claude Code, and a template built with Docs protected that new projects then use.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, readFile, rm, stat, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, test } from "node:test";
import {
  TEST_HOST,
  callHost,
  injectShell,
  launchBrowser,
  projectHeading,
  serveFrontEndFor,
  startFakeEndpoint,
  startTestHost,
  testHostBuilt,
  watchPageProblems,
} from "../harness.mjs";

const skip = (await testHostBuilt()) ? false : `${TEST_HOST} has not been built`;
const BUILD = dirname(TEST_HOST);
const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

/** A host on a fresh data folder (not onboarded) with a page on the front end. */
async function openFresh(env = {}) {
  const host = await startTestHost({ env, onboarded: false });
  cleanups.push(() => host.stop());
  const browser = await launchBrowser();
  cleanups.push(() => browser.close());
  await injectShell(browser.context, host.token);
  await serveFrontEndFor(browser.context, host);
  const page = await browser.context.newPage();
  const problems = watchPageProblems(page);
  await page.goto(host.url);
  const value = async (command, args) => {
    const answer = await callHost(host, command, args);
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };
  return { host, page, problems, value, dialog: page.getByRole("dialog", { name: DIALOG }) };
}

const DIALOG = "Set up your workspace";

async function folder(name) {
  const path = await mkdtemp(join(tmpdir(), `quillet-e2e-onboarding-${name}-`));
  cleanups.push(() => rm(path, { recursive: true, force: true }));
  return path;
}

/** A bin folder with the scripted agent linked as `claude`, answering its status as signed in. */
async function scriptedClaude() {
  const root = await folder("agents");
  await mkdir(join(root, "bin"));
  await symlink(join(BUILD, "quillet-fake-agent"), join(root, "bin", "claude"));
  const scenario = join(root, "scenario.json");
  const status = JSON.stringify({ loggedIn: true, authMethod: "claude.ai" });
  await writeFile(scenario, JSON.stringify({ claude: { authStatus: { stdout: status } } }));
  return {
    PATH: `${join(root, "bin")}:${process.env.PATH ?? ""}`,
    QUILLET_FAKE_AGENT_SCENARIO: scenario,
    QUILLET_FAKE_AGENT_LOG: join(root, "log.jsonl"),
  };
}

const counter = (dialog, step) => dialog.getByText(`GETTING STARTED 0${step} / 04`);

test(
  "skip, Escape and a click outside all finish; a reload shows no dialog",
  { skip },
  async () => {
    const { page, dialog, value, problems } = await openFresh();
    const reopen = async () => {
      const { settings } = await value("bootstrap");
      await value("save_settings", { settings: { ...settings, onboardingCompleted: false } });
      await page.reload();
      await counter(dialog, 1).waitFor();
    };
    const finishes = [
      ["Skip setup", () => dialog.getByRole("button", { name: "Skip setup" }).click()],
      ["Escape", () => page.keyboard.press("Escape")],
      ["a click outside", () => page.mouse.click(5, 5)],
    ];
    await counter(dialog, 1).waitFor();
    for (const [index, [how, finish]] of finishes.entries()) {
      if (index > 0) await reopen();
      await finish();
      await dialog.waitFor({ state: "detached" });
      assert.equal((await value("bootstrap")).settings.onboardingCompleted, true, how);
      await page.reload();
      // The dashboard shows once the first library load is in, with the dialog's decision made.
      await page.getByRole("region", { name: "Projects", exact: true }).waitFor();
      assert.equal(await dialog.count(), 0, how);
    }
    assert.deepEqual(problems, []);
  },
);

test(
  "sources by the folder picker and by typed path; an invalid path keeps the step",
  { skip },
  async () => {
    const { host, dialog, value, problems } = await openFresh();
    const picked = await folder("picked");
    const typed = await folder("typed");
    const queued = await fetch(new URL("/__test/dialogs", host.url), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quillet-Token": host.token },
      body: JSON.stringify({ answers: [picked] }),
    });
    assert.equal(queued.status, 200);
    await dialog.getByRole("button", { name: /Add a project source/ }).click();
    await dialog.getByText("1 added").waitFor();
    await dialog.getByText(picked, { exact: true }).waitFor();
    await dialog.getByText("Connected", { exact: true }).waitFor();

    const field = dialog.getByLabel("Or enter a folder path");
    await field.fill("Projects/relative");
    await dialog.getByRole("button", { name: "Continue" }).click();
    await dialog
      .getByRole("alert")
      .filter({ hasText: "Choose an existing absolute source directory." })
      .waitFor();
    await counter(dialog, 1).waitFor();

    await field.fill(`  ${typed}  `);
    await dialog.getByRole("button", { name: "Continue" }).click();
    await counter(dialog, 2).waitFor();
    const sources = (await value("bootstrap")).sources.map((source) => source.path).sort();
    assert.deepEqual(sources, [picked, typed].sort());
    await dialog.getByRole("button", { name: "Back" }).click();
    await dialog.getByText("2 added").waitFor();
    assert.equal(await field.inputValue(), "");
    assert.deepEqual(problems, []);
  },
);

test(
  "Claude Code saves no selection; LM Studio against the fake saves, lists and selects",
  { skip },
  async () => {
    const fake = await startFakeEndpoint();
    cleanups.push(() => fake.stop());
    const origin = fake.origin;
    const { dialog, value, problems } = await openFresh(await scriptedClaude());
    await dialog.getByRole("button", { name: "Continue" }).click();
    await counter(dialog, 2).waitFor();

    await dialog.getByRole("button", { name: /Claude Code/ }).click();
    await dialog.getByText("Connected · 0 models available").waitFor();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await counter(dialog, 3).waitFor();
    assert.deepEqual((await value("ai_preferences")).selections ?? {}, {});

    await dialog.getByRole("button", { name: "Back" }).click();
    await dialog.getByRole("button", { name: /LM Studio/ }).click();
    // A setting changed elsewhere between two saves survives the next one.
    const { settings } = await value("bootstrap");
    await value("save_settings", { settings: { ...settings, scanIntervalSeconds: 120 } });
    const url = dialog.getByLabel("Endpoint URL or IP:port");
    await url.fill(`${new URL(origin).host}/`);
    await dialog.getByRole("button", { name: "Save & test connection" }).click();
    await dialog.getByText("Connection saved. Model discovery tested automatically.").waitFor();
    assert.equal(await url.inputValue(), `${origin}/v1`);
    await dialog.getByText("Connected · 1 models available").waitFor();
    await dialog
      .getByRole("combobox", { name: "Model" })
      .filter({ hasText: "fake-model" })
      .waitFor();
    const saved = (await value("bootstrap")).settings;
    assert.deepEqual(saved.aiProviders[0], {
      provider: "local",
      enabled: true,
      baseUrl: `${origin}/v1`,
      model: "fake-model",
      hasKey: false,
    });
    assert.equal(saved.aiModel, "fake-model");
    assert.equal(saved.scanIntervalSeconds, 120);

    await dialog.getByRole("button", { name: "Continue" }).click();
    await counter(dialog, 3).waitFor();
    const { selections } = await value("ai_preferences");
    const choice = { provider: "local", model: "fake-model" };
    assert.deepEqual(selections, { assistant: choice, globalAssistant: choice, inspector: choice });
    assert.deepEqual(problems, []);
  },
);

test(
  "a template built with Docs under Secure/ becomes the default for new projects",
  { skip },
  async () => {
    const { page, dialog, value, problems } = await openFresh();
    const library = await folder("library");
    await dialog.getByLabel("Or enter a folder path").fill(library);
    await dialog.getByRole("button", { name: "Continue" }).click();
    await counter(dialog, 2).waitFor();
    await dialog.getByRole("button", { name: "Skip AI / set up later" }).click();
    await counter(dialog, 3).waitFor();

    await dialog.getByRole("button", { name: /Create a template/ }).click();
    await dialog.getByLabel("Template name").fill("Client kit");
    await dialog.getByRole("button", { name: "Add folders & files" }).click();
    await dialog.getByRole("button", { name: "Add file" }).click();
    await dialog.getByLabel("Starter file 2 path").fill("Docs/brief.md");
    await dialog.getByLabel("Starter file 2 contents").fill("Brief for {{client}}\n");
    await dialog.getByRole("button", { name: "Choose protected items" }).click();
    await dialog.getByRole("button", { name: "Secure Docs", exact: true }).click();
    await dialog.getByRole("button", { name: "Unsecure Secure/Docs", exact: true }).waitFor();
    await dialog.getByRole("button", { name: "Continue" }).click();
    await counter(dialog, 4).waitFor();

    const snapshot = await value("bootstrap");
    const kit = snapshot.templates.find((template) => template.name === "Client kit");
    assert.ok(kit, "the template was saved");
    assert.deepEqual(kit.directories, ["Secure/Docs", "App", "Secure"]);
    assert.deepEqual(
      kit.files.map((file) => file.path),
      ["PROJECT.md", "Secure/Docs/brief.md"],
    );
    assert.equal(snapshot.settings.defaultTemplateId, kit.id);

    await dialog.getByRole("button", { name: "Start working" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByRole("button", { name: "New project" }).first().click();
    const create = page.getByRole("dialog", { name: "Create project" });
    await create.getByLabel("Project name").fill("Harbour");
    await create.getByLabel("Client").fill("Northwind");
    await create.getByRole("button", { name: "Create project" }).click();
    await projectHeading(page, "Harbour").waitFor();
    const brief = await readFile(join(library, "Harbour", "Secure", "Docs", "brief.md"), "utf8");
    assert.equal(brief, "Brief for Northwind\n");
    assert.ok((await stat(join(library, "Harbour", "App"))).isDirectory());
    assert.deepEqual(problems, []);
  },
);
