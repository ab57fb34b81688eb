// Project sources in the test host: disconnect and reconnect a source, and an overlapping folder
// chosen in the folder picker refused with the back end's sentence.
import assert from "node:assert/strict";
import { join } from "node:path";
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
  if (!skip) journey = await openSettingsJourney("settings-sources");
});
after(async () => journey?.stop());

test(
  "a source is disconnected, reconnected, and an overlapping one refused",
  { skip },
  async () => {
    const { page, host, library, value, problems } = journey;
    await openSection(page, "Project sources");
    const row = page.locator(".source-row").filter({ hasText: library });
    await row.getByText("Connected", { exact: true }).waitFor();

    await row.getByRole("button", { name: "Disconnect" }).click();
    await answerDialog(page, "Disconnect “Projects”?", "Disconnect");
    await notice(page).filter({ hasText: "Source disconnected and saved for later." }).waitFor();
    await row.getByText("Disconnected", { exact: true }).waitFor();
    assert.equal((await value("bootstrap")).sources[0].connected, false);

    await row.getByRole("button", { name: "Reconnect" }).click();
    await notice(page)
      .filter({ hasText: "Source reconnected with its saved project data." })
      .waitFor();
    await row.getByText("Connected", { exact: true }).waitFor();

    // The folder picker answers with a folder inside the saved source.
    const inside = join(library, "Alpha");
    const queued = await fetch(new URL("/__test/dialogs", host.url), {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Quillet-Token": host.token },
      body: JSON.stringify({ answers: [inside] }),
    });
    assert.equal(queued.status, 200);
    await page.getByRole("button", { name: "Browse" }).click();
    const field = page.getByPlaceholder("/home/you/Projects");
    await waitUntil(
      "the chosen folder in the field",
      async () => (await field.inputValue()) === inside,
    );
    await page.getByRole("button", { name: "Add source" }).click();
    await banner(page)
      .filter({ hasText: "This source overlaps an existing source. Choose separate root folders." })
      .waitFor();
    assert.equal((await value("bootstrap")).sources.length, 1);
    assert.equal(await field.inputValue(), inside);
    assert.deepEqual(problems, []);
  },
);
