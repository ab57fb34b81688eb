// Integrations in the test host: a Cursor dashboard connection added from the catalog with a
// settings file chosen in the picker, its workspace opened from the sidebar (counts, statuses,
// filter, folding, opening a card), a refresh that fails after a good one, and "Configure" on a
// second connection while the first one's editor holds unsaved changes.
import assert from "node:assert/strict";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { waitUntil } from "../harness.mjs";
import { answerDialog, openSection, openSettingsJourney, skip } from "./settingsJourney.mjs";

let journey;
let settingsFile;
let outside;
before(async () => {
  if (skip) return;
  journey = await openSettingsJourney("settings-integrations", ["Alpha", "Beta"]);
  const { fixture, library } = journey;
  outside = join(fixture, "Outside");
  await mkdir(outside);
  await mkdir(join(fixture, "cursor"));
  settingsFile = join(fixture, "cursor", "settings.json");
  await writeFile(settingsFile, dashboard(library));
});
after(async () => journey?.stop());

// Cursor's settings: comments, trailing commas, a library project written with a trailing
// separator, a folder outside the library and one that does not exist.
const dashboard = (library) => `{
  // Cursor keeps other settings here too.
  "editor.fontSize": 13,
  /* The dashboard's groups */
  "dashboard.projectData": [
    { "groupName": "Client work", "projects": [{ "path": ${JSON.stringify(`${library}/Alpha/`)} },], },
    {
      "groupName": "Archive",
      "projects": [
        { "name": "Outside", "path": ${JSON.stringify(outside)}, "color": "#83c99c" },
        { "name": "Gone", "path": ${JSON.stringify(join(library, "..", "Gone"))} },
      ],
    },
  ],
}
`;

async function queueDialogs(host, answers) {
  const response = await fetch(new URL("/__test/dialogs", host.url), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quillet-Token": host.token },
    body: JSON.stringify({ answers }),
  });
  assert.equal(response.status, 200);
}

async function hostLog(host) {
  const response = await fetch(new URL("/__test/log", host.url), {
    headers: { "X-Quillet-Token": host.token },
  });
  return response.json();
}

const section = (page) => page.getByRole("region", { name: "Integrations", exact: true });
const success = (page, text) => section(page).getByRole("status").filter({ hasText: text });

test(
  "a dashboard added from the catalog opens as a workspace from the sidebar",
  { skip },
  async () => {
    const { page, host, value, problems } = journey;
    await openSection(page, "Integrations");
    await section(page)
      .getByText("No integrations yet. Add a provider below to get started.")
      .waitFor();
    const [provider] = await value("integration_catalog");
    const catalog = section(page).getByRole("list", { name: "Available integrations" });
    await catalog
      .getByRole("listitem", { name: "Cursor dashboard" })
      .getByText("Workspace view")
      .waitFor();
    await catalog.getByRole("button", { name: "Add integration" }).click();

    const editor = page.getByRole("form", { name: "Integration editor" });
    await editor.getByRole("heading", { name: "Configure Cursor dashboard" }).waitFor();
    const file = editor.getByLabel("Settings file", { exact: true });
    assert.equal(await file.inputValue(), provider.fields[0].defaultValue);
    assert.match(await file.inputValue(), /Cursor\/User\/settings\.json$/);
    assert.equal(await editor.getByLabel("Workspace name").inputValue(), "Cursor dashboard");

    await queueDialogs(host, [settingsFile]);
    await editor.getByRole("button", { name: "Browse Settings file" }).click();
    await waitUntil(
      "the chosen file in the field",
      async () => (await file.inputValue()) === settingsFile,
    );
    const picked = (await hostLog(host)).dialogs.at(-1);
    assert.deepEqual([picked.kind, picked.title], ["file", "Choose an integration settings file"]);
    await editor.getByLabel("Workspace name").fill("  Work dashboard ");
    await editor.getByRole("button", { name: "Save integration" }).click();
    await success(page, "Integration saved. Its workspace is available in the sidebar.").waitFor();
    const [saved] = await value("list_integrations");
    assert.equal(saved.name, "Work dashboard");
    assert.deepEqual(saved.config, { settingsPath: settingsFile });
    const row = section(page).getByRole("listitem", { name: "Work dashboard" });
    await row.getByText("Enabled", { exact: true }).waitFor();

    // The sidebar lists the new workspace; the view shows the dashboard's groups.
    await page
      .getByRole("complementary", { name: "Project library" })
      .getByRole("button", { name: "Work dashboard", exact: true })
      .click();
    const view = page.getByRole("region", { name: "Work dashboard", exact: true });
    await view.getByText("3 projects · 2 groups · 1 unavailable").waitFor();
    assert.match(await view.getByText(/^Checked \d\d:\d\d$/).innerText(), /^Checked \d\d:\d\d$/);
    const alpha = view.getByRole("button", { name: "Alpha — Folder exists — Open project" });
    const outsideCard = view.getByRole("button", { name: "Outside — Folder exists — Open folder" });
    const gone = view.getByRole("button", { name: "Gone — Folder not found" });
    assert.ok(await alpha.isEnabled());
    assert.ok(await outsideCard.isEnabled());
    assert.ok(await gone.isDisabled());
    await gone.getByText("Check the path or reconnect its drive").waitFor();

    // A group's name keeps all its projects; a project's name keeps only that project.
    const filter = view.getByLabel("Filter integration projects");
    await filter.fill("archive");
    await waitUntil("the Archive group alone", async () => (await alpha.count()) === 0);
    assert.equal(await outsideCard.count(), 1);
    assert.equal(await gone.count(), 1);
    await filter.fill("outs");
    await waitUntil("the Outside project alone", async () => (await gone.count()) === 0);
    await filter.fill("nothing like this");
    await view.getByRole("heading", { name: "No matching projects" }).waitFor();
    await view.getByRole("button", { name: "Clear integration filter" }).click();
    await alpha.waitFor();

    // A folded group is stored, unfolds while filtering and folds again when the filter clears.
    const client = view.getByRole("button", { name: /^Client work/ });
    await client.click();
    await alpha.waitFor({ state: "detached" });
    assert.equal(await client.getAttribute("aria-expanded"), "false");
    const stored = await page.evaluate(() =>
      Object.entries(localStorage).filter(([key]) =>
        /^quillet\.integration\..*\.folded$/.test(key),
      ),
    );
    assert.deepEqual(
      stored.map(([, flag]) => flag),
      ["true"],
    );
    assert.ok(stored[0][0].startsWith(`quillet.integration.${saved.id}.group.`));
    await filter.fill("alpha");
    await alpha.waitFor();
    assert.ok(await client.isDisabled());
    await filter.fill("");
    await alpha.waitFor({ state: "detached" });
    await client.click();
    await alpha.waitFor();

    // A folder outside the library opens with its default application.
    await outsideCard.click();
    await waitUntil("the folder in the opener's log", async () =>
      (await hostLog(host)).opened.includes(outside),
    );
    // A library project opens in the program.
    await alpha.click();
    await page
      .getByRole("region", { name: "Alpha", exact: true })
      .getByRole("navigation", { name: "Project sections" })
      .waitFor();
    assert.deepEqual(problems, []);
  },
);

test(
  "a refresh that fails after a good one keeps the snapshot and disables the cards",
  { skip },
  async () => {
    const { page, library, problems } = journey;
    await page
      .getByRole("complementary", { name: "Project library" })
      .getByRole("button", { name: "Work dashboard", exact: true })
      .click();
    const view = page.getByRole("region", { name: "Work dashboard", exact: true });
    const alpha = view.getByRole("button", { name: "Alpha — Folder exists — Open project" });
    await alpha.waitFor();
    assert.ok(await alpha.isEnabled());

    await writeFile(settingsFile, "{ 'dashboard.projectData': [] }");
    await view.getByRole("button", { name: "Refresh workspace" }).click();
    await view
      .getByRole("alert")
      .filter({
        hasText:
          "Invalid Cursor settings JSON. Comments and trailing commas are supported; fix the JSON and refresh. Showing the previous snapshot; refresh successfully before opening projects.",
      })
      .waitFor();
    await view.getByText("3 projects · 2 groups · 1 unavailable").waitFor();
    const cards = view.locator(".integration-card");
    assert.equal(await cards.count(), 3);
    for (const card of await cards.all()) assert.ok(await card.isDisabled());

    await writeFile(settingsFile, dashboard(library));
    await view.getByRole("button", { name: "Refresh workspace" }).click();
    await view.getByRole("alert").waitFor({ state: "detached" });
    await waitUntil("the cards usable again", () => alpha.isEnabled());
    assert.deepEqual(problems, []);
  },
);

test(
  "Configure on a second connection asks before dropping the first one's edits",
  { skip },
  async () => {
    const { page, value, problems } = journey;
    const [first] = await value("list_integrations");
    await value("save_integration", {
      integration: { ...first, id: "9f0c2b1e-5d7a-4c3b-8e6f-1a2b3c4d5e6f", name: "Zed dashboard" },
    });
    await openSection(page, "Integrations");
    const list = section(page).getByRole("list", { name: "Your connections" });
    await list.getByRole("listitem", { name: "Zed dashboard" }).waitFor();
    await list.getByRole("button", { name: "Configure Work dashboard" }).click();
    const editor = page.getByRole("form", { name: "Integration editor" });
    const name = editor.getByLabel("Workspace name");
    await name.fill("Work dashboard edited");

    await list.getByRole("button", { name: "Configure Zed dashboard" }).click();
    await answerDialog(page, "Discard integration changes?", "Cancel");
    assert.equal(await name.inputValue(), "Work dashboard edited");

    await list.getByRole("button", { name: "Configure Zed dashboard" }).click();
    await answerDialog(page, "Discard integration changes?", "Discard changes");
    await waitUntil(
      "the second connection in the editor",
      async () => (await name.inputValue()) === "Zed dashboard",
    );

    // An unchanged editor gives way without asking, and disabling acts on the list at once.
    await list.getByRole("button", { name: "Configure Work dashboard" }).click();
    await waitUntil(
      "the first connection in the editor",
      async () => (await name.inputValue()) === "Work dashboard",
    );
    await editor.getByRole("button", { name: "Cancel" }).click();
    await list.getByRole("button", { name: "Disable Zed dashboard" }).click();
    await success(page, "Integration disabled.").waitFor();
    await list
      .getByRole("listitem", { name: "Zed dashboard" })
      .getByText("Disabled", { exact: true })
      .waitFor();
    assert.equal(
      (await value("list_integrations")).find((entry) => entry.name === "Zed dashboard").enabled,
      false,
    );
    assert.deepEqual(problems, []);
  },
);
