// The library screens inside the test host on a fixture source of four projects: dashboard
// counts and filters, pins and hidden projects, recently opened, source view, the project
// dialogs, the search screen and the sidebar's folder search.
import assert from "node:assert/strict";
import { access, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";
import {
  TEST_HOST,
  callHost,
  injectShell,
  launchBrowser,
  projectHeading,
  screenshot,
  serveFrontEndFor,
  startTestHost,
  testHostBuilt,
  waitUntil,
  watchPageProblems,
} from "../harness.mjs";

const built = await testHostBuilt();
const skip = built ? false : `${TEST_HOST} has not been built`;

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
  fixture = await mkdtemp(join(tmpdir(), "quillet-e2e-library-"));
  for (const name of ["Website", "Archive", "Notes", "Shop"]) {
    await mkdir(join(fixture, name, "Docs", "Invoices", "2024"), { recursive: true });
  }
  await writeFile(join(fixture, "Website", "README.md"), "launch the pineapple campaign\n");
  await value("add_source", { path: fixture });
  // Wait for the first index pass so that the searches see the fixture.
  await waitUntil(
    "the first index pass",
    async () => (await value("index_status")).lastIndexed > 0,
  );
  browser = await launchBrowser();
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"]);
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
const counts = () => page.locator(".dashboard-counts").innerText();
const rowNames = () => table().locator(".row-label strong").allInnerTexts();
const filterField = () => sidebar().getByLabel("Filter projects");

async function toDashboard() {
  await page.getByRole("button", { name: "Workspace", exact: false }).first().click();
  await table().waitFor();
}

async function projectMenu(label) {
  await table()
    .getByRole("button", { name: `Actions for ${label}` })
    .click();
  return page.getByRole("menu", { name: `Actions for ${label}` });
}

test("dashboard counts and the shared filter", { skip }, async () => {
  const text = await counts();
  assert.match(text, /4\s+projects/);
  assert.match(text, /1\s+sources/);
  assert.match(text, /0\s+pinned/);
  assert.deepEqual((await rowNames()).sort(), ["Archive", "Notes", "Shop", "Website"]);
  assert.equal(await sidebar().locator(".library-list .project-entry").count(), 4);

  await filterField().fill("  web   site ");
  await page.waitForFunction(() => document.querySelectorAll(".table-row").length === 1);
  assert.deepEqual(await rowNames(), ["Website"]);
  await filterField().fill("nothing-like-this");
  await table().getByText("No projects match").waitFor();
  await table().getByText("Try another search or change your filters.").waitFor();
  await sidebar().getByRole("button", { name: "Clear project filter" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".table-row").length === 4);
  assert.equal(await table().locator(".table-row").count(), 4);
});

test("pin, hide and show hidden", { skip }, async () => {
  await table().getByRole("button", { name: "Pin Website" }).click();
  await table().getByRole("button", { name: "Unpin Website" }).waitFor();
  assert.match(await counts(), /1\s+pinned/);
  const pinnedToggle = sidebar().getByRole("button", { name: /^Pinned/ });
  assert.match(await pinnedToggle.innerText(), /1/);
  if ((await pinnedToggle.getAttribute("aria-expanded")) === "false") await pinnedToggle.click();
  await sidebar().locator(".shortcut-list").getByRole("button", { name: "Website" }).waitFor();
  await page.waitForFunction(() => localStorage.getItem("quillet.pinned-folded") !== null);
  assert.equal(await page.evaluate(() => localStorage.getItem("quillet.pinned-folded")), "false");

  await (await projectMenu("Archive")).getByRole("menuitem", { name: "Hide project" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".table-row").length === 3);
  assert.match(await counts(), /3\s+projects/);
  await waitUntil(
    "Archive hidden in the back end",
    async () => (await value("bootstrap")).projects.find((p) => p.name === "Archive").hidden,
  );

  await page.getByRole("button", { name: "Hidden", exact: true }).click();
  await page.waitForFunction(() => document.querySelectorAll(".table-row.hidden-row").length === 1);
  await (await projectMenu("Archive")).getByRole("menuitem", { name: "Show project" }).click();
  await page.waitForFunction(() => document.querySelectorAll(".table-row.hidden-row").length === 0);
  await page.getByRole("button", { name: "Hidden", exact: true }).click();
  await waitUntil("four projects counted", async () => /4\s+projects/.test(await counts()));

  // From the keyboard the menu opens just below the focused entry, on its first item.
  const entry = sidebar().locator(".library-list").getByRole("button", { name: "Notes" });
  await entry.focus();
  await page.keyboard.press("Shift+F10");
  const menu = page.getByRole("menu", { name: "Actions for Notes" });
  await menu.waitFor();
  const [entryBox, menuBox] = [await entry.boundingBox(), await menu.boundingBox()];
  assert.equal(Math.round(menuBox.y), Math.round(entryBox.y + entryBox.height + 4));
  assert.equal(Math.round(menuBox.x), Math.round(entryBox.x));
  assert.equal(
    await page.evaluate(() => document.activeElement?.textContent),
    "Rename display label…",
  );
  await page.keyboard.press("Escape");
  await menu.waitFor({ state: "detached" });
  assert.equal(await menu.count(), 0);
  assert.ok(await entry.evaluate((element) => element === document.activeElement));
  assert.deepEqual(problems, []);
});

test("recently opened after opening a project", { skip }, async () => {
  await table()
    .getByRole("button", { name: /^Notes/ })
    .click();
  await projectHeading(page, "Notes").waitFor();
  await toDashboard();
  const recent = sidebar().getByRole("button", { name: /^Recently opened/ });
  assert.match(await recent.innerText(), /1/);
  if ((await recent.getAttribute("aria-expanded")) === "false") await recent.click();
  const shortcut = sidebar().locator(".shortcut-list").getByRole("button", { name: "Notes" });
  await shortcut.waitFor();
  assert.equal((await table().locator(".row-label strong").first().innerText()).trim(), "Notes");
  assert.equal(await table().locator(".row-time").first().innerText(), "Just now");
  assert.equal(await table().locator(".row-time").last().innerText(), "Not opened");
});

test("source view groups projects by connected source", { skip }, async () => {
  const sourceName = fixture.split("/").pop();
  await sidebar().getByRole("button", { name: "Source view" }).click();
  const group = sidebar().locator(".source-toggle");
  await group.waitFor();
  assert.match(await group.innerText(), new RegExp(sourceName));
  assert.equal(await group.getAttribute("title"), `${sourceName}\n${fixture}`);
  await sidebar().getByLabel("4 projects").waitFor();
  await group.click();
  await waitUntil(
    "the source folded",
    async () => (await sidebar().locator(".source-projects").count()) === 0,
  );
  const sourceId = (await value("bootstrap")).sources[0].id;
  await page.waitForFunction(
    (id) => localStorage.getItem(`quillet.source-folded.${id}`) !== null,
    sourceId,
  );
  assert.equal(
    await page.evaluate((id) => localStorage.getItem(`quillet.source-folded.${id}`), sourceId),
    "true",
  );
  await group.click();
  await sidebar().getByRole("button", { name: "Source view" }).click();
  await page.waitForFunction(() => localStorage.getItem("quillet.source-view") !== "true");
  assert.equal(await page.evaluate(() => localStorage.getItem("quillet.source-view")), "false");
});

test("create a project from the default template", { skip }, async () => {
  await sidebar().getByRole("button", { name: "New project" }).click();
  const dialog = page.getByRole("dialog", { name: "Create project" });
  await dialog.getByText("YOUR STARTING STRUCTURE").waitFor();
  await dialog.getByLabel("Project name").fill("Report.");
  await dialog.getByText(`${fixture}/Report.`, { exact: true }).waitFor();
  await dialog.getByRole("button", { name: "Create project" }).click();
  assert.equal(
    await dialog.getByRole("alert").innerText(),
    "Use a valid Windows folder name, without slashes or trailing dots.",
  );
  await dialog.getByLabel("Project name").fill("LPT9");
  await dialog.getByRole("button", { name: "Create project" }).click();
  assert.equal(await dialog.getByRole("alert").innerText(), "That name is reserved by Windows.");

  await dialog.getByLabel("Project name").fill("Launch plan");
  await dialog.getByLabel("Client").fill("  Northwind  ");
  await dialog.getByRole("button", { name: "Create project" }).click();
  await page.getByRole("status").getByText("Project created").waitFor();
  await projectHeading(page, "Launch plan").waitFor();
  const overview = await readFile(join(fixture, "Launch plan", "PROJECT.md"), "utf8");
  assert.match(overview, /# Launch plan/);
  assert.match(overview, /Northwind/);
  await access(join(fixture, "Launch plan", "Docs"));
  await toDashboard();
  assert.match(await counts(), /5\s+projects/);
});

test("rename the display label and edit the details", { skip }, async () => {
  await (
    await projectMenu("Shop")
  )
    .getByRole("menuitem", { name: "Rename display label…" })
    .click();
  const rename = page.getByRole("dialog", { name: "Rename display label" });
  await rename.getByText("Your folder stays named “Shop”.", { exact: false }).waitFor();
  await rename.getByLabel("Display name").fill("  Shop front ");
  await rename.getByRole("button", { name: "Save label" }).click();
  await page.getByRole("status").getByText("Display label saved").waitFor();
  await table()
    .getByRole("button", { name: /^Shop front/ })
    .waitFor();

  await (await projectMenu("Shop front")).getByRole("menuitem", { name: "Edit details…" }).click();
  const details = page.getByRole("dialog", { name: "Project details" });
  await details.getByText("Make Shop front easy to find.").waitFor();
  await details.getByLabel("Client").fill("ACME Ltd");
  await details.getByLabel("Tags").fill("a, b,,a , c");
  await details.getByRole("button", { name: "Colour #6ec9a8" }).click();
  await details.getByRole("button", { name: "Save details" }).click();
  await page.getByRole("status").getByText("Project details saved").waitFor();
  const shop = (await value("bootstrap")).projects.find((p) => p.name === "Shop");
  assert.deepEqual(
    { alias: shop.alias, client: shop.client, tags: shop.tags, color: shop.color },
    { alias: "Shop front", client: "ACME Ltd", tags: ["a", "b", "c"], color: "#6ec9a8" },
  );
  // The folder name typed as the label: the rename dialog clears the alias, details store it.
  await (
    await projectMenu("Shop front")
  )
    .getByRole("menuitem", { name: "Rename display label…" })
    .click();
  await rename.getByLabel("Display name").fill("Shop");
  await rename.getByRole("button", { name: "Save label" }).click();
  await page.getByRole("status").getByText("Display label saved").waitFor();
  assert.equal((await value("bootstrap")).projects.find((p) => p.name === "Shop").alias, "");
  await (await projectMenu("Shop")).getByRole("menuitem", { name: "Edit details…" }).click();
  await details.getByLabel("Display name").fill("Shop");
  await details.getByRole("button", { name: "Save details" }).click();
  await page.getByRole("status").getByText("Project details saved").waitFor();
  assert.equal((await value("bootstrap")).projects.find((p) => p.name === "Shop").alias, "Shop");

  const row = table().locator(".table-row", { hasText: "Shop" });
  assert.match(await row.locator(".col-client").innerText(), /ACME Ltd\s*a\s*b\s*\+1/);
});

test("search by name, text content and folder, then open a hit", { skip }, async () => {
  await page.getByRole("button", { name: /Search inside your projects/ }).click();
  const field = page.getByLabel("Search files");
  await field.waitFor();
  assert.equal(await field.getAttribute("placeholder"), "Search file and folder names…");

  await field.fill("README");
  const hits = page.getByRole("list", { name: "Search results" });
  await hits.getByText("README.md", { exact: true }).waitFor();
  assert.equal(await page.locator(".search-summary span").first().innerText(), "1 result");

  await page.getByRole("button", { name: "Text content" }).click();
  await field.fill("pineapple");
  await hits.getByText("launch the pineapple campaign").waitFor();

  await page.getByRole("button", { name: "Folders", exact: true }).click();
  await field.fill("Invoices");
  await waitUntil("four folder hits", async () => (await hits.locator(".search-hit").count()) >= 4);

  await page.getByRole("button", { name: "Text content" }).click();
  await field.fill("x".repeat(600));
  assert.equal(
    await page.getByRole("alert").innerText(),
    "Search failed: Search query is too long.",
  );
  await page.getByRole("heading", { name: "Search unavailable" }).waitFor();

  await field.fill("pineapple");
  await hits.getByRole("button", { name: /^README\.md Website/ }).click();
  await projectHeading(page, "Website").waitFor();
});

test("folder search in the sidebar", { skip }, async () => {
  await toDashboard();
  await filterField().fill("invoices");
  const tree = sidebar().getByRole("tree", { name: "Matching projects and folders" });
  await tree.getByRole("button", { name: "Collapse Website" }).waitFor();
  const invoices = tree.getByTitle("Website / Docs/Invoices · match");
  await invoices.getByLabel("Depth 2").waitFor();
  assert.equal(await tree.getByTitle("Website / Docs · parent folder").count(), 1);
  await sidebar().getByText("Project root + 3 folder levels").waitFor();

  await invoices.click({ button: "right" });
  const menu = page.getByRole("menu", { name: "Actions for Invoices" });
  await menu.getByRole("menuitem", { name: "Open folder" }).waitFor();
  await menu.getByRole("menuitem", { name: "Copy full path" }).click();
  await page.getByRole("status").getByText("Folder path copied").waitFor();
  assert.equal(
    await page.evaluate(() => navigator.clipboard.readText()),
    `${fixture}/Website/Docs/Invoices`,
  );
  await invoices.click();
  await projectHeading(page, "Website").waitFor();
  await sidebar().getByRole("button", { name: "Clear project filter" }).click();
  assert.deepEqual(problems, []);
});

test("dashboard screenshot", { skip }, async () => {
  await toDashboard();
  await screenshot(page, "library-dashboard");
});
