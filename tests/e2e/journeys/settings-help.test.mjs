// The built-in guide in the test host: a topic tile moves to its section inside Settings without
// changing the address, and the standalone page shows the same twelve headings.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { openSection, openSettingsJourney, skip } from "./settingsJourney.mjs";

let journey;
before(async () => {
  if (!skip) journey = await openSettingsJourney("settings-help", ["Alpha"]);
});
after(async () => journey?.stop());

const headings = (page) => page.locator("#quillet-help section > h2").allInnerTexts();

test(
  "tile 08 scrolls to and focuses the inspector topic; /help.html has the same topics",
  { skip },
  async () => {
    const { page, host, problems } = journey;
    await openSection(page, "How To & Help");
    const address = page.url();
    const inSettings = await headings(page);
    assert.equal(inSettings.length, 12);

    await page
      .getByRole("navigation", { name: "Help topics" })
      .getByRole("link", { name: /08/ })
      .click();
    const section = page.locator("#help-inspector");
    await section.getByRole("heading", { name: "Meet the project inspector." }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement?.id), "help-inspector");
    const top = await section.evaluate((node) => {
      const content = node.closest(".settings-content").getBoundingClientRect();
      return node.getBoundingClientRect().top - content.top;
    });
    assert.ok(Math.abs(top) < 80, `section top ${top} px from the content column`);
    assert.equal(page.url(), address);

    await page.goto(new URL("/help.html", host.url).href);
    assert.equal(await page.title(), "Quillet — How To & Help");
    assert.deepEqual(await headings(page), inSettings);
    assert.deepEqual(problems, []);
  },
);
