// The page inside the test host with the injected shell object: the start-up page, then the
// running shell fed by the real back end; its events reach the banner; the window close passes
// the before-navigate check.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import {
  TEST_HOST,
  callHost,
  emitEvent,
  holdBundle,
  injectShell,
  launchBrowser,
  serveFrontEndFor,
  screenshot,
  startTestHost,
  testHostBuilt,
  watchPageProblems,
} from "../harness.mjs";

const built = await testHostBuilt();
const skip = built ? false : `${TEST_HOST} has not been built`;

let host;
let browser;

before(async () => {
  if (!built) return;
  host = await startTestHost();
  browser = await launchBrowser();
  await injectShell(browser.context, host.token);
  await serveFrontEndFor(browser.context, host);
});

after(async () => {
  await browser?.close();
  await host?.stop();
});

async function openShell() {
  const page = await browser.context.newPage();
  const problems = watchPageProblems(page);
  await page.goto(host.url);
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
  await page.getByRole("heading", { name: "Projects" }).waitFor();
  return { page, problems };
}

test("start-up page, then the running shell on the real back end", { skip }, async () => {
  const page = await browser.context.newPage();
  const problems = watchPageProblems(page);
  const bundle = await holdBundle(page);
  await page.goto(host.url, { waitUntil: "commit" });
  await page.getByLabel("Quillet is starting").waitFor();
  assert.equal(await page.getByRole("status").innerText(), "Opening your workspace…");
  await page.waitForFunction(() => window.__quilletHarness.shown >= 1);

  bundle.release();
  await page.getByRole("heading", { name: "Projects" }).waitFor();
  assert.equal(await page.locator(".banner-browser").count(), 0);
  // The banner holds exactly what the back end answered, or nothing when the library loaded.
  const bootstrap = await callHost(host, "bootstrap");
  if (bootstrap.ok) assert.equal(await page.getByRole("alert").count(), 0);
  else assert.equal(await page.getByRole("alert").innerText(), bootstrap.error);
  await screenshot(page, "host-shell");

  if (!bootstrap.ok) await page.getByRole("button", { name: "Dismiss error" }).click();
  await page.getByRole("button", { name: "Refresh sources" }).click();
  const scan = await callHost(host, "scan_sources");
  if (scan.ok) await page.getByText("Sources refreshed").waitFor();
  else await page.getByRole("alert").getByText(scan.error, { exact: true }).waitFor();
  assert.deepEqual(problems, []);
  await page.close();
});

test(
  "maintenance errors show in the banner, the newest replacing the older",
  { skip },
  async () => {
    const { page } = await openShell();
    await page.waitForFunction(() => window.__quilletHarness.streamOpen);
    await emitEvent(host, "maintenance-error", "Index pass failed.");
    await page.getByRole("alert").getByText("Index pass failed.").waitFor();
    await emitEvent(host, "maintenance-error", "Could not save the assistant response: disk full");
    await page
      .getByRole("alert")
      .getByText("Could not save the assistant response: disk full")
      .waitFor();
    assert.equal(await page.getByRole("alert").count(), 1);
    await page.getByRole("button", { name: "Dismiss error" }).click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    assert.equal(await page.getByRole("alert").count(), 0);
    await page.close();
  },
);

test("closing the window destroys it once the check passes", { skip }, async () => {
  const { page } = await openShell();
  await page.evaluate(() => {
    window.__quilletHarness.refuseDestroy = "The window could not be closed.";
    window.__quilletHarness.requestClose();
  });
  await page.getByRole("alert").getByText("The window could not be closed.").waitFor();
  await page.evaluate(() => {
    window.__quilletHarness.refuseDestroy = null;
    window.__quilletHarness.requestClose();
  });
  await page.waitForFunction(() => window.__quilletHarness.destroyed === 1);
  await page.close();
});
