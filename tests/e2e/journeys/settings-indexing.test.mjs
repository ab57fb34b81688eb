// Search and indexing in the test host: a project's index cleared and rebuilt from its row in the
// statistics table, and exclusion rules saved and applied by the next index pass.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { waitUntil } from "../harness.mjs";
import { notice, openSection, openSettingsJourney, skip } from "./settingsJourney.mjs";

let journey;
before(async () => {
  if (!skip) journey = await openSettingsJourney("settings-indexing");
});
after(async () => journey?.stop());

const table = (page) => page.getByRole("region", { name: "Scrollable project index statistics" });
const row = (page, name) => table(page).getByRole("row").filter({ hasText: name });

test("a project's index is cleared and rebuilt from its row", { skip }, async () => {
  const { page, value, problems } = journey;
  await openSection(page, "Search & indexing");
  await row(page, "Alpha").getByText("Indexed", { exact: true }).waitFor();
  await page.getByText("Showing 2 of 2 projects").waitFor();

  await page.getByRole("button", { name: "Clear index for Alpha" }).click();
  await page
    .getByText("Cleared cached search data for Alpha. Reindex it to restore results.")
    .waitFor();
  await row(page, "Alpha").getByText("Cleared", { exact: true }).waitFor();
  const cleared = await value("index_statistics");
  assert.equal(cleared.find((entry) => entry.projectName === "Alpha").status, "cleared");

  await page.getByRole("button", { name: "Reindex Alpha" }).click();
  await page.getByText("Alpha indexing requested.").waitFor();
  await row(page, "Alpha").getByText("Indexed", { exact: true }).waitFor();
  assert.deepEqual(problems, []);
});

test("saved exclusions reach the settings and the next index pass", { skip }, async () => {
  const { page, value, problems } = journey;
  await openSection(page, "Search & indexing");
  const before = (await value("index_status")).lastIndexed;
  const folders = page.getByLabel("Additional folder patterns");
  await folders.fill("Docs\n\nDocs ");
  await page.getByRole("button", { name: "Save exclusions" }).click();
  await notice(page).filter({ hasText: "Settings saved." }).waitFor();
  const saved = (await value("bootstrap")).settings.indexing;
  assert.deepEqual(saved.folderPatterns, ["Docs"]);
  assert.equal(await folders.inputValue(), "Docs");

  const stats = await waitUntil("an index pass with the new rules", async () => {
    if ((await value("index_status")).lastIndexed <= before) return null;
    const list = await value("index_statistics");
    return list.every((entry) => entry.status === "indexed" && entry.excludedEntries > 0) && list;
  });
  assert.equal(stats.length, 2);
  assert.deepEqual(problems, []);
});
