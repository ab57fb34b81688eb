// Project templates in the test host: the built-in template cannot be deleted, and a template
// edited in the Markdown format and saved twice stays one template.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { waitUntil } from "../harness.mjs";
import {
  answerDialog,
  banner,
  notice,
  openSection,
  openSettingsJourney,
  skip,
} from "./settingsJourney.mjs";

let journey;
before(async () => {
  if (!skip) journey = await openSettingsJourney("settings-templates", ["Alpha"]);
});
after(async () => journey?.stop());

const SAVED = "Template saved. It is available when creating a project.";

test("deleting the built-in template is refused and the form keeps it", { skip }, async () => {
  const { page, value, problems } = journey;
  await openSection(page, "Project templates");
  const [builtIn] = (await value("bootstrap")).templates;
  const name = page.getByLabel("Template name");
  assert.equal(await name.inputValue(), builtIn.name);
  await page.getByRole("button", { name: "Delete template" }).click();
  await answerDialog(page, "Delete template?", "Delete template");
  await banner(page)
    .filter({ hasText: "Keep the standard template; you can edit it or create another." })
    .waitFor();
  assert.equal(await name.inputValue(), builtIn.name);
  assert.ok((await value("bootstrap")).templates.some((entry) => entry.id === builtIn.id));
  assert.deepEqual(problems, []);
});

test("a template made in the Markdown format and saved twice keeps one id", { skip }, async () => {
  const { page, value, problems } = journey;
  await openSection(page, "Project templates");
  await page.getByRole("button", { name: "New template" }).click();
  await page.getByLabel("Template name").fill("Client kit");
  await page.getByRole("button", { name: "Markdown", exact: true }).click();
  await page.getByLabel("File content 1").fill("# {{name}}\n\nFor {{client}}.\n");
  await page.getByRole("button", { name: "Add starter file" }).click();
  await page.getByLabel("File path 2").fill("Docs/brief.txt");
  await page.getByLabel("File content 2").fill("brief");
  await page.getByText("Preview PROJECT.md").click();
  await page.getByRole("heading", { name: "Example project" }).waitFor();

  await page.getByRole("button", { name: "Save template" }).click();
  await notice(page).filter({ hasText: SAVED }).waitFor();
  const first = (await value("bootstrap")).templates.filter((entry) => entry.name === "Client kit");
  assert.equal(first.length, 1);
  assert.deepEqual(
    first[0].files.map((file) => file.path),
    ["PROJECT.md", "Docs/brief.txt"],
  );

  await page.getByLabel("Template name").fill("Client kit 2");
  await page.getByRole("button", { name: "Save template" }).click();
  const templates = await waitUntil("the second save", async () => {
    const list = (await value("bootstrap")).templates;
    return list.some((entry) => entry.name === "Client kit 2") && list;
  });
  await notice(page).filter({ hasText: SAVED }).waitFor();
  const saved = templates.filter((entry) => entry.name.startsWith("Client kit"));
  assert.deepEqual(
    saved.map((entry) => [entry.id, entry.name]),
    [[first[0].id, "Client kit 2"]],
  );
  await page.getByRole("button", { name: "JSON", exact: true }).click();
  assert.match(await page.getByLabel("Starter files JSON").inputValue(), /"Docs\/brief.txt"/);
  assert.deepEqual(problems, []);
});
