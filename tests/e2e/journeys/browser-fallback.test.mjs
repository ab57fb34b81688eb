// The page in an ordinary browser (no shell object): the static start-up page first, then the
// running shell with the permanent desktop banner, and every command refused with the start hint.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
  holdBundle,
  launchBrowser,
  screenshot,
  startStaticServer,
  watchPageProblems,
} from "../harness.mjs";

const FALLBACK =
  "Open the desktop app to access local projects. From the app folder, run scripts/run to build and start it.";

let server;
let browser;

before(async () => {
  server = await startStaticServer();
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await server?.close();
});

test("start-up page, then the shell with the browser banner", async () => {
  const page = await browser.context.newPage();
  const problems = watchPageProblems(page);
  const bundle = await holdBundle(page);
  await page.goto(server.url, { waitUntil: "commit" });

  const starting = page.getByLabel("Quillet is starting");
  await starting.waitFor();
  assert.equal(await page.getByRole("status").innerText(), "Opening your workspace…");
  const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.equal(background, "rgb(23, 24, 25)");
  const columns = await page.evaluate(
    () => getComputedStyle(document.querySelector(".startup-shell")).gridTemplateColumns,
  );
  assert.match(columns, /^58px 267px /);
  // The running shell takes the start-up shell's place without moving its brand or filter line.
  const lines = (selectors) =>
    page.evaluate(
      (all) =>
        all.map((selector) => {
          const box = document.querySelector(selector).getBoundingClientRect();
          return [Math.round(box.top), Math.round(box.height)];
        }),
      selectors,
    );
  const startupLines = await lines([".startup-brand", ".startup-search-row"]);
  await screenshot(page, "startup-page");

  bundle.release();
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
  assert.deepEqual(await lines([".sidebar-brand", ".filter-row"]), startupLines);
  assert.equal(await starting.count(), 0);
  assert.equal(
    (await page.locator(".banner-browser").innerText()).trim(),
    "Desktop features require the native app. From the app folder, run scripts/run.",
  );
  assert.equal(await page.getByRole("alert").innerText(), FALLBACK);
  await page.getByRole("heading", { name: "Projects" }).waitFor();
  await screenshot(page, "browser-shell");

  // The shortcut to search works without the desktop program: navigation needs no back end.
  await page.keyboard.press("Control+K");
  await page.getByRole("region", { name: "Search" }).waitFor();
  assert.equal(await page.getByRole("alert").count(), 0);

  assert.deepEqual(problems, []);
  await page.close();
});

test("the page's own context menu replaces the browser's", async () => {
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.getByRole("heading", { name: "Projects" }).waitFor();
  await page.getByRole("heading", { name: "Projects" }).click({ button: "right" });
  const menu = page.getByRole("menu", { name: "Workspace actions" });
  await menu.waitFor();
  assert.deepEqual(await menu.getByRole("menuitem").allInnerTexts(), [
    "Find files",
    "New project…",
    "Settings",
  ]);
  await page.keyboard.press("ArrowUp");
  await page.keyboard.press("Enter");
  await page.getByRole("heading", { name: "Settings" }).waitFor();
  assert.equal(await menu.count(), 0);
  await page.close();
});

test("a narrow window gives the start-up sidebar 225 px", async () => {
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 1000, height: 700 });
  const bundle = await holdBundle(page);
  await page.goto(server.url, { waitUntil: "commit" });
  await page.getByLabel("Quillet is starting").waitFor();
  const width = await page.evaluate(
    () => document.querySelector(".startup-sidebar").getBoundingClientRect().width,
  );
  assert.equal(width, 225);
  bundle.release();
  await page.close();
});

test("the page refuses frames and plug-in objects", async () => {
  const page = await browser.context.newPage();
  const problems = watchPageProblems(page);
  await page.goto(server.url);
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
  // The refusal is reported on the console; wait for it rather than for a while.
  const refused = page.waitForEvent("console", {
    predicate: (message) =>
      message.type() === "error" && /frame-src|Content Security Policy/i.test(message.text()),
  });
  await page.evaluate(() => {
    const frame = document.createElement("iframe");
    frame.src = "/startup.css";
    document.body.append(frame);
    const object = document.createElement("object");
    object.data = "/startup.css";
    document.body.append(object);
  });
  await refused;
  assert.ok(
    problems.some((problem) => /frame-src|Content Security Policy/i.test(problem)),
    problems.join("\n"),
  );
  await page.close();
});
