// The library screens with a real-sized library (200 projects in two sources, among them names
// far longer than a column) at the smallest window and at the default one: everything reachable,
// nothing overlapping, menus inside the window, dialogs focused on their first field and one
// name order in the sidebar and the dashboard. Screenshots of each state go to the artifacts.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import {
  TEST_HOST,
  callHost,
  injectShell,
  launchBrowser,
  projectHeading,
  reachable,
  screenshot,
  serveFrontEndFor,
  startTestHost,
  testHostBuilt,
  waitUntil,
  watchPageProblems,
} from "../harness.mjs";

const built = await testHostBuilt();
const skip = built ? false : `${TEST_HOST} has not been built`;

const WINDOWS = [
  { width: 960, height: 640 },
  { width: 1440, height: 940 },
];
const LONG_WORD = `Deliverables${"x".repeat(88)}`; // 100 characters, no blank
const LONG_SPACED =
  "Annual report for the regional planning office and every partner of the programme";
const SPECIAL = ["Website redesign", "dotfiles", "Émile", "project 2", "Project 10", LONG_WORD];

let host;
let browser;
let fixture;
let page;
let problems;

async function value(command, args) {
  const answer = await callHost(host, command, args);
  assert.ok(answer.ok, `${command}: ${answer.error}`);
  return answer.value;
}

before(async () => {
  if (!built) return;
  host = await startTestHost();
  fixture = await mkdtemp(join(tmpdir(), "quillet-e2e-layout-"));
  const names = [...SPECIAL, LONG_SPACED];
  for (let n = names.length; n < 200; n += 1) names.push(`Client work ${n}`);
  for (const [index, name] of names.entries()) {
    const source = index % 4 === 0 ? "Archive" : "Studio";
    await mkdir(join(fixture, source, name, "Docs", "Invoices"), { recursive: true });
  }
  await value("add_source", { path: join(fixture, "Studio") });
  await value("add_source", { path: join(fixture, "Archive") });
  const { projects } = await value("bootstrap");
  assert.equal(projects.length, 200);
  const long = projects.find((project) => project.name === LONG_WORD);
  await value("update_project", {
    id: long.id,
    patch: {
      client: `Organisation${"y".repeat(60)}`,
      tags: [`tag${"z".repeat(40)}`, "second", "third"],
      pinned: true,
    },
  });
  await waitUntil(
    "the first index pass",
    async () => (await value("index_status")).lastIndexed > 0,
  );
  browser = await launchBrowser();
  await injectShell(browser.context, host.token);
  await serveFrontEndFor(browser.context, host);
  page = await browser.context.newPage();
  problems = watchPageProblems(page);
  await page.goto(host.url);
  await page.getByRole("region", { name: "Project list" }).waitFor();
});

after(async () => {
  await browser?.close();
  await host?.stop();
  if (fixture) await rm(fixture, { recursive: true, force: true });
});

const sidebar = () => page.getByRole("complementary", { name: "Project library" });
const table = () => page.getByRole("region", { name: "Project list" });

/** Fails unless the box lies inside the window with `spare` px on every side. */
async function assertInsideWindow(locator, what, spare = 0) {
  const box = await locator.boundingBox();
  const view = page.viewportSize();
  assert.ok(box, `${what} is not shown`);
  const inside =
    box.x >= spare - 0.5 &&
    box.y >= spare - 0.5 &&
    box.x + box.width <= view.width - spare + 0.5 &&
    box.y + box.height <= view.height - spare + 0.5;
  assert.ok(inside, `${what} at ${JSON.stringify(box)} in ${view.width}×${view.height}`);
}

async function toDashboard() {
  await page.getByRole("button", { name: "Projects dashboard" }).click();
  await table().waitFor();
}

for (const { width, height } of WINDOWS) {
  const size = `${width}x${height}`;

  test(`${size}: the page stays put and every part is reachable`, { skip }, async () => {
    await page.setViewportSize({ width, height });
    await toDashboard();
    const whole = await page.evaluate(() => ({
      overflow: [document.scrollingElement.scrollWidth, document.scrollingElement.scrollHeight],
      shell: document.querySelector(".app-shell").getBoundingClientRect().height,
    }));
    assert.deepEqual(whole.overflow, [width, height], "the page itself has nothing to scroll");
    assert.equal(Math.round(whole.shell), height);
    for (const name of ["Settings", "Global Assistant", "Find files", "Projects dashboard"]) {
      const button = page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", {
        name,
      });
      await assertInsideWindow(button, `the rail's ${name}`);
      assert.ok(await reachable(button), `the rail's ${name} is covered`);
    }

    // The list scrolls inside its frame, with the shadows telling there is more.
    const list = sidebar().locator(".library-list");
    await list.evaluate((element) => element.scrollTo({ top: 0 }));
    await waitUntil(
      "200 entries",
      async () => (await list.locator(".project-entry").count()) === 200,
    );
    await waitUntil("the bottom shadow", () =>
      list.evaluate((element) => element.classList.contains("shadow-bottom")),
    );
    await list.evaluate((element) => element.scrollTo({ top: element.scrollHeight }));
    await waitUntil("the top shadow", () =>
      list.evaluate(
        (element) =>
          element.classList.contains("shadow-top") && !element.classList.contains("shadow-bottom"),
      ),
    );
    const last = list.locator(".project-entry").last();
    await assertInsideWindow(last, "the last sidebar entry");
    assert.ok(await reachable(last), "the last sidebar entry is covered");
    await screenshot(page, `library-layout-${size}-sidebar-end`);

    // The main area scrolls to its footer.
    const footer = page.getByRole("button", { name: "Manage workspace" });
    await footer.scrollIntoViewIfNeeded();
    await assertInsideWindow(footer, "the dashboard footer");
    assert.ok(await reachable(footer), "the dashboard footer is covered");
    assert.equal(await page.getByText("Integrations unavailable · Retry").count(), 0);
  });

  test(`${size}: rows keep their cells apart, whatever the name`, { skip }, async () => {
    await page.setViewportSize({ width, height });
    await toDashboard();
    const rows = await table()
      .locator(".table-row")
      .evaluateAll((elements) =>
        elements.map((row) => {
          const cells = [...row.children]
            .filter((cell) => getComputedStyle(cell).display !== "none")
            .map((cell) => cell.getBoundingClientRect());
          const icon = row.querySelector(".row-icon").getBoundingClientRect();
          const label = row.querySelector(".row-label strong");
          const overlaps = cells.some((cell, index) =>
            cells
              .slice(index + 1)
              .some((other) => cell.right > other.left + 0.5 && other.right > cell.left + 0.5),
          );
          return {
            name: label.textContent,
            title: label.title,
            overlaps,
            icon: [icon.width, icon.height],
            oneLine: label.getBoundingClientRect().height < 24,
          };
        }),
      );
    assert.equal(rows.length, 200);
    const toolbar = await page.locator(".library-toolbar").evaluate((bar) => {
      const frame = bar.getBoundingClientRect();
      return [...bar.children].map((child) => child.getBoundingClientRect().right - frame.right);
    });
    assert.ok(
      toolbar.every((past) => past <= 0.5),
      "the table's toolbar fits its frame",
    );
    const heading = await page
      .locator(".library-toolbar h2")
      .evaluate((element) => [element.clientWidth, element.scrollWidth]);
    assert.ok(heading[1] <= heading[0], `the heading shows ${heading[0]} of its ${heading[1]} px`);
    for (const row of rows) {
      assert.equal(row.overlaps, false, `cells of ${row.name} overlap`);
      assert.deepEqual(row.icon, [30, 30], `the icon of ${row.name}`);
      assert.ok(row.oneLine, `${row.name} takes more than one line`);
      assert.equal(row.title, row.name);
    }
    const longRow = table().locator(".table-row", { hasText: LONG_WORD });
    await longRow.scrollIntoViewIfNeeded();
    const cut = await longRow
      .locator(".row-label strong")
      .evaluate((element) => element.scrollWidth > element.clientWidth);
    assert.ok(cut, "the long name ends in an ellipsis");
    await screenshot(page, `library-layout-${size}-long-names`);

    // Opened, its label leaves room in the top bar, which keeps "On your computer" on one line.
    await longRow.locator(".row-open").click();
    await projectHeading(page, LONG_WORD).waitFor();
    const topBar = await page.locator(".topbar").evaluate((bar) => {
      const box = (selector) => bar.querySelector(selector).getBoundingClientRect();
      return {
        label: box(".crumb-place").right,
        right: box(".topbar-right"),
        placeHeight: box(".place-mark").height,
      };
    });
    assert.ok(topBar.label <= topBar.right.left, "the label ends before the right side");
    assert.ok(topBar.placeHeight < 24, "On your computer keeps to one line");
    assert.ok(topBar.right.right <= width, "the top bar's right side stays in the window");
    await screenshot(page, `library-layout-${size}-long-project`);
  });

  test(`${size}: menus and select lists open 8 px inside the window`, { skip }, async () => {
    await page.setViewportSize({ width, height });
    await toDashboard();
    // The actions of the last row lie in the last column, near the bottom once scrolled.
    const lastRow = table().locator(".table-row").last();
    await lastRow.scrollIntoViewIfNeeded();
    const actions = lastRow.getByRole("button", { name: /^Actions for / });
    const menu = page.getByRole("menu", { name: /^Actions for / });
    const colours = menu.getByRole("group", { name: "Folder colours" });
    // Any scroll closes an open menu, and on a busy machine the list may still move after it was
    // scrolled; a menu closed that way is opened again. The item is clicked through a handle,
    // which fails at once when its menu has closed instead of waiting for another menu.
    for (let attempt = 1; attempt <= 3; attempt += 1) {
      await actions.click();
      await menu.waitFor();
      const closed = menu.waitFor({ state: "detached" }).then(
        () => null,
        () => null,
      );
      const item = await Promise.race([
        menu
          .getByRole("menuitem", { name: "Folder colour" })
          .elementHandle()
          .catch(() => null),
        closed,
      ]);
      const chosen = await item?.click().then(
        () => true,
        () => false,
      );
      if (chosen) await Promise.race([colours.waitFor().catch(() => {}), closed]);
      if (await colours.isVisible()) break;
    }
    assert.ok(await colours.isVisible(), "the folder colours are shown");
    await assertInsideWindow(menu, "the project menu", 8);
    await screenshot(page, `library-layout-${size}-row-menu`);
    await page.keyboard.press("Escape");
    await menu.waitFor({ state: "detached" });

    // The workspace menu at the window's bottom-right corner. Any scroll closes an open menu, and
    // closing the row menu hands the focus back to its button, which may still scroll the list
    // a frame later; so the menu is opened again while such a scroll has closed it.
    const workspace = page.getByRole("menu", { name: "Workspace actions" });
    for (let attempt = 1; ; attempt += 1) {
      await page.evaluate(
        () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))),
      );
      await page.mouse.click(width - 3, height - 3, { button: "right" });
      await workspace.waitFor();
      if ((await workspace.boundingBox()) !== null || attempt === 3) break;
    }
    await assertInsideWindow(workspace, "the workspace menu", 8);
    await page.keyboard.press("Escape");
    await workspace.waitFor({ state: "detached" });

    await page.getByRole("region", { name: "Projects" }).evaluate((element) => {
      element.closest(".main-area").scrollTop = 0;
    });
    for (const label of ["Sort projects", "Filter by source"]) {
      await page.getByRole("combobox", { name: label }).click();
      const popup = page.locator(".select-popup");
      await popup.waitFor();
      await assertInsideWindow(popup, `the ${label} list`, 8);
      await page.keyboard.press("Escape");
      await popup.waitFor({ state: "detached" });
    }
  });

  test(`${size}: dialogs open with the focus in their first field`, { skip }, async () => {
    await page.setViewportSize({ width, height });
    await toDashboard();
    await page.keyboard.press("Control+Shift+N");
    const create = page.getByRole("dialog", { name: "Create project" });
    await create.waitFor();
    await page.keyboard.type("Atlas");
    assert.equal(await create.getByLabel("Project name").inputValue(), "Atlas");
    await screenshot(page, `library-layout-${size}-create-dialog`);
    await page.keyboard.press("Escape");
    await create.waitFor({ state: "detached" });

    for (const [item, title] of [
      ["Edit details…", "Project details"],
      ["Rename display label…", "Rename display label"],
    ]) {
      await table().getByRole("button", { name: "Actions for dotfiles" }).click();
      await page.getByRole("menuitem", { name: item }).click();
      const dialog = page.getByRole("dialog", { name: title });
      await dialog.waitFor();
      const field = dialog.getByLabel("Display name");
      await waitUntil(`${title} focuses Display name`, () =>
        field.evaluate((element) => element === document.activeElement),
      );
      await screenshot(page, `library-layout-${size}-${title.toLowerCase().replaceAll(" ", "-")}`);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
    }
  });
}

test("the sidebar and the dashboard order names alike", { skip }, async () => {
  await page.setViewportSize({ width: 1440, height: 940 });
  await toDashboard();
  await page.getByRole("combobox", { name: "Sort projects" }).click();
  await page.getByRole("option", { name: "Name" }).click();
  const sidebarNames = await sidebar()
    .locator(".library-list .entry-label")
    .evaluateAll((elements) => elements.map((element) => element.textContent));
  const tableNames = await table()
    .locator(".row-label strong")
    .evaluateAll((elements) => elements.map((element) => element.textContent));
  assert.deepEqual(tableNames, sidebarNames);
  const at = (name) => sidebarNames.indexOf(name);
  assert.ok(at("dotfiles") < at("Émile") && at("Émile") < at("Website redesign"));
  assert.ok(at("project 2") < at("Project 10"));
});

test("fields use the page's typeface and search badges sit beside the name", { skip }, async () => {
  await page.setViewportSize({ width: 960, height: 640 });
  await toDashboard();
  const filter = sidebar().getByLabel("Filter projects");
  const font = await filter.evaluate((element) => {
    const style = getComputedStyle(element);
    return { family: style.fontFamily, size: style.fontSize };
  });
  assert.match(font.family, /^"Inter Variable"/);
  assert.equal(font.size, "13px");
  assert.ok(
    await page.evaluate(() =>
      document.fonts.load('13px "Inter Variable"').then((f) => f.length > 0),
    ),
  );

  await page.getByRole("button", { name: "Find files" }).click();
  await page.getByRole("region", { name: "Search" }).waitFor();
  const modes = await page
    .locator(".mode-buttons .chip")
    .evaluateAll((elements) => elements.map((element) => element.getBoundingClientRect()));
  assert.equal(modes.length, 3);
  assert.equal(new Set(modes.map((box) => Math.round(box.top))).size, 1, "one row of modes");
  assert.ok(
    modes.every((box) => box.height < 34),
    "no mode label wraps",
  );
  await page.getByRole("button", { name: "Folders", exact: true }).click();
  await page.getByLabel("Search files").fill("Invoices");
  // Both boxes are read in one step of the page: a pass that ends meanwhile redraws the results.
  const measured = await page.waitForFunction(() => {
    const hit = document.querySelector('[aria-label="Search results"] .search-hit');
    const parts = [hit?.querySelector(".hit-name strong"), hit?.querySelector(".hit-name .badge")];
    if (!parts[0] || !parts[1]) return null;
    return parts.map((part) => {
      const { x, y, width, height } = part.getBoundingClientRect();
      return { x, y, width, height };
    });
  });
  const [name, badge] = await measured.jsonValue();
  assert.ok(badge.width < 120, `the badge is ${badge.width} px wide`);
  assert.ok(badge.x >= name.x + name.width, "the badge follows the name");
  assert.ok(Math.abs(badge.y + badge.height / 2 - (name.y + name.height / 2)) < 4);
  const overrun = await page
    .getByRole("list", { name: "Search results" })
    .evaluate((list) =>
      [...list.querySelectorAll(".hit-place")].some(
        (place) => place.getBoundingClientRect().right > list.getBoundingClientRect().right + 0.5,
      ),
    );
  assert.equal(overrun, false, "a long hit path runs past the list");
  await screenshot(page, "library-layout-960x640-search");
  assert.deepEqual(problems, []);
});
