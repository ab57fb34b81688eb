// The settings frame in the test host: leaving with an unsaved refresh interval asks first, and a
// key saved elsewhere while a file preference is still unsaved keeps that edit.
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
  if (!skip) journey = await openSettingsJourney("settings-frame");
});
after(async () => journey?.stop());

test("leaving with an unsaved interval asks, and keeping the edits stays", { skip }, async () => {
  const { page, problems } = journey;
  await openSection(page, "General");
  const interval = page.getByLabel("Automatic refresh interval (seconds)");
  assert.equal(await interval.inputValue(), "60");
  await interval.fill("300");

  await page.getByRole("button", { name: "Projects dashboard" }).click();
  await answerDialog(page, "Discard unsaved changes?", "Cancel");
  await waitUntil("the refusal in the banner", async () =>
    (
      await banner(page)
        .innerText()
        .catch(() => "")
    ).includes("Settings still have unsaved changes."),
  );
  assert.equal(await interval.inputValue(), "300");

  await page.getByRole("button", { name: "Projects dashboard" }).click();
  await answerDialog(page, "Discard unsaved changes?", "Discard changes");
  await page.getByRole("region", { name: "Project list" }).waitFor();
  await openSection(page, "General");
  assert.equal(await page.getByLabel("Automatic refresh interval (seconds)").inputValue(), "60");
  assert.deepEqual(problems, []);
});

test("a key saved elsewhere keeps a pending file preference", { skip }, async () => {
  const { page, value, problems } = journey;
  await openSection(page, "Files & editor");
  const width = page.getByLabel("Boxed preview width (px)");
  await width.fill("1000");

  await value("save_ai_key", { provider: "groq", key: "test-key-not-real" });
  const groq = (settings) => settings.aiProviders?.find((entry) => entry.provider === "groq");
  await waitUntil(
    "the key flag in the settings",
    async () => groq((await value("bootstrap")).settings)?.hasKey === true,
  );
  // A refresh hands the page the settings with the new key flag.
  await page.getByRole("button", { name: "Refresh sources" }).click();
  await page.getByRole("status").filter({ hasText: "Sources refreshed" }).waitFor();
  assert.equal(await width.inputValue(), "1000");

  await page.getByRole("button", { name: "Save file preferences" }).click();
  await notice(page).filter({ hasText: "Settings saved." }).waitFor();
  const saved = (await value("bootstrap")).settings;
  assert.equal(saved.files.previewWidth, 1000);
  assert.equal(groq(saved)?.hasKey, true);
  assert.deepEqual(problems, []);
});
