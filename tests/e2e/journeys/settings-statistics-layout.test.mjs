// The index statistics table of Settings → Search & indexing: at 1440 × 900 it fits its column,
// every header whole and each row's Reindex and Clear buttons in view without scrolling sideways,
// and "Refresh stats" keeps to one line; at 960 × 640 the table scrolls sideways and the buttons
// stay reachable and work.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { reachable, screenshot } from "../harness.mjs";
import { openSection, openSettingsJourney, skip } from "./settingsJourney.mjs";

let journey;
before(async () => {
  if (!skip) journey = await openSettingsJourney("settings-statistics-layout");
});
after(async () => journey?.stop());

const table = (page) => page.getByRole("region", { name: "Scrollable project index statistics" });
const BUTTONS = ["Reindex Alpha", "Clear index for Alpha", "Reindex Beta", "Clear index for Beta"];

test("at 1440 × 900 the table fits its column with every button in view", { skip }, async () => {
  const { page } = journey;
  await page.setViewportSize({ width: 1440, height: 900 });
  await openSection(page, "Search & indexing");
  await table(page).getByRole("row").filter({ hasText: "Beta" }).getByText("Indexed").waitFor();
  const layout = await table(page).evaluate((region) => {
    const frame = region.getBoundingClientRect();
    return {
      scrollWidth: region.scrollWidth,
      clientWidth: region.clientWidth,
      headers: [...region.querySelectorAll("thead th")].map((cell) => ({
        name: cell.textContent.trim(),
        cut: cell.scrollWidth > cell.clientWidth,
        inside: cell.getBoundingClientRect().right <= frame.right + 0.5,
      })),
    };
  });
  assert.ok(
    layout.scrollWidth <= layout.clientWidth,
    `the table is ${layout.scrollWidth} px in a ${layout.clientWidth} px column`,
  );
  for (const header of layout.headers) {
    assert.ok(header.inside && !header.cut, `the header ${header.name} is cut`);
  }
  for (const name of BUTTONS) {
    const button = table(page).getByRole("button", { name, exact: true });
    await button.scrollIntoViewIfNeeded();
    assert.ok(await reachable(button), `${name} is out of view or covered`);
  }
  assert.equal(await table(page).evaluate((region) => region.scrollLeft), 0);
  // The card's button keeps its label on one line; the text beside it wraps instead.
  const lines = await page.getByRole("button", { name: "Refresh stats" }).evaluate((button) => {
    const range = document.createRange();
    range.selectNodeContents(button);
    return new Set([...range.getClientRects()].map((rect) => Math.round(rect.top))).size;
  });
  assert.equal(lines, 1, "Refresh stats takes more than one line");
  await screenshot(page, "settings-statistics-1440x900");
});

test("at 960 × 640 the buttons stay reachable while the table scrolls", { skip }, async () => {
  const { page, problems } = journey;
  await page.setViewportSize({ width: 960, height: 640 });
  await table(page).getByRole("row").filter({ hasText: "Beta" }).getByText("Indexed").waitFor();
  for (const name of BUTTONS) {
    const button = table(page).getByRole("button", { name, exact: true });
    await button.scrollIntoViewIfNeeded();
    assert.ok(await reachable(button), `${name} is out of view or covered`);
  }
  await screenshot(page, "settings-statistics-960x640");
  await table(page).getByRole("button", { name: "Reindex Beta", exact: true }).click();
  await page.getByText("Beta indexing requested.").waitFor();
  assert.deepEqual(problems, []);
});
