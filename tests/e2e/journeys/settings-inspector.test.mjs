// The inspector settings in the test host: a new profile copies the shown prompt, becomes the
// default with a Markdown attachment and is saved; removing the default makes the first remaining
// profile the default; an exclusion exception is refused by the back end and the text is kept.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { banner, notice, openSection, openSettingsJourney, skip } from "./settingsJourney.mjs";

let journey;
before(async () => {
  if (!skip) journey = await openSettingsJourney("settings-inspector", ["Alpha"]);
});
after(async () => journey?.stop());

const inspectorOf = async (value) => (await value("bootstrap")).settings.inspector;

test("profiles are added, made default, saved and removed", { skip }, async () => {
  const { page, value, problems } = journey;
  const standard = (await inspectorOf(value)).profiles[0];
  await openSection(page, "Project inspector");
  const profile = page.getByRole("combobox", { name: "Prompt profile" });
  await profile.filter({ hasText: "Standard overview (default)" }).waitFor();
  const remove = page.getByRole("button", { name: "Remove profile" });
  assert.ok(await remove.isDisabled());

  await page.getByRole("button", { name: "New profile" }).click();
  const name = page.getByLabel("Profile name");
  assert.equal(await name.inputValue(), "New profile");
  assert.equal(await page.getByLabel("Scan prompt").inputValue(), standard.prompt);
  await profile.filter({ hasText: /^New profile$/ }).waitFor();
  await name.fill("Short summary");

  await page.getByRole("button", { name: "Add Markdown attachment" }).click();
  await page.getByText("Preview template 1").click();
  await page.getByText("Enter Markdown to see a preview.").waitFor();
  await page.getByLabel("Markdown template 1").fill("# Summary\n\n- Goal");
  await page.getByRole("heading", { name: "Summary" }).waitFor();
  await page.getByRole("button", { name: "Make default" }).click();
  await profile.filter({ hasText: "Short summary (default)" }).waitFor();
  await page.getByRole("button", { name: "Save inspector settings" }).click();
  await notice(page).filter({ hasText: "Settings saved." }).waitFor();
  const saved = await inspectorOf(value);
  assert.deepEqual(
    saved.profiles.map((entry) => [entry.name, entry.templates]),
    [
      ["Standard overview", []],
      ["Short summary", ["# Summary\n\n- Goal"]],
    ],
  );
  assert.equal(saved.defaultProfileId, saved.profiles[1].id);

  // Removing the shown default makes the first remaining profile the default and shows it.
  await remove.click();
  await profile.filter({ hasText: "Standard overview (default)" }).waitFor();
  assert.equal(await name.inputValue(), "Standard overview");
  assert.ok(await remove.isDisabled());
  await page.getByRole("button", { name: "Save inspector settings" }).click();
  await notice(page).filter({ hasText: "Settings saved." }).waitFor();
  const after = await inspectorOf(value);
  assert.deepEqual(
    [after.profiles.map((entry) => entry.id), after.defaultProfileId],
    [["standard"], "standard"],
  );
  assert.deepEqual(problems, []);
});

test(
  "an exclusion exception is refused and an emptied limit blocks the save",
  { skip },
  async () => {
    const { page, value, problems } = journey;
    await openSection(page, "Project inspector");
    const patterns = page.getByLabel("Inspector exclusion patterns");
    await patterns.fill("internal/\n!internal/keep.md");
    await page.getByRole("button", { name: "Save inspector settings" }).click();
    await banner(page)
      .filter({ hasText: "Inspector exclusions are additive. Remove any ! exceptions." })
      .waitFor();
    assert.equal(await patterns.inputValue(), "internal/\n!internal/keep.md");
    assert.deepEqual((await inspectorOf(value)).excludePatterns ?? [], []);

    await patterns.fill("internal/");
    const tokens = page.getByLabel("Maximum output tokens");
    await tokens.fill("");
    assert.equal(await tokens.inputValue(), "");
    await page.getByRole("button", { name: "Save inspector settings" }).click();
    assert.ok(await tokens.evaluate((input) => input.validity.valueMissing));
    assert.equal((await inspectorOf(value)).outputTokens, 50000);
    await tokens.fill("1200");
    await page.getByRole("button", { name: "Save inspector settings" }).click();
    await notice(page).filter({ hasText: "Settings saved." }).waitFor();
    const saved = await inspectorOf(value);
    assert.deepEqual([saved.outputTokens, saved.excludePatterns], [1200, ["internal/"]]);
    assert.deepEqual(problems, []);
  },
);
