// The built-in guide in the test host: a topic tile moves to its section inside Settings, just
// below the bar that stays at the top, without changing the address, and the standalone page
// shows the same twelve headings.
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
    // The section lands just below the bar that stays at the top of the column, not under it.
    const place = await section.evaluate((node) => {
      const content = node.closest(".settings-content").getBoundingClientRect();
      const bar = document.querySelector(".help-bar").getBoundingClientRect();
      const heading = node.querySelector("h2").getBoundingClientRect();
      const hit = document.elementFromPoint(heading.x + 4, heading.y + heading.height / 2);
      return {
        top: node.getBoundingClientRect().top - content.top,
        belowBar: node.getBoundingClientRect().top - bar.bottom,
        headingShown: hit !== null && node.querySelector("h2").contains(hit),
      };
    });
    assert.ok(Math.abs(place.top) < 80, `section top ${place.top} px from the content column`);
    assert.ok(place.belowBar >= 4 && place.belowBar <= 24, `${place.belowBar} px below the bar`);
    assert.ok(place.headingShown, "the heading is covered");
    assert.equal(page.url(), address);

    await page.goto(new URL("/help.html", host.url).href);
    assert.equal(await page.title(), "Quillet — How To & Help");
    assert.deepEqual(await headings(page), inSettings);
    assert.deepEqual(problems, []);
  },
);
