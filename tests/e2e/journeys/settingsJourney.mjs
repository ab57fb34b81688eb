// Shared set-up of the settings journeys: a test host on a fresh data folder with one fixture
// source of named projects, a browser page on the front end, and helpers to open a section and
// call the host directly.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  TEST_HOST,
  callHost,
  injectShell,
  launchBrowser,
  serveFrontEndFor,
  startTestHost,
  testHostBuilt,
  waitUntil,
  watchPageProblems,
} from "../harness.mjs";

export const built = await testHostBuilt();
export const skip = built ? false : `${TEST_HOST} has not been built`;

/**
 * Starts a host with a source holding the given projects (each with a README and a Docs folder),
 * waits for the first index pass and opens the front end. `env` adds to the host's environment.
 * `stop()` ends everything.
 */
export async function openSettingsJourney(name, projects = ["Alpha", "Beta"], { env = {} } = {}) {
  const host = await startTestHost({ env });
  const fixture = await mkdtemp(join(tmpdir(), `quillet-e2e-${name}-`));
  const library = join(fixture, "Projects");
  for (const project of projects) {
    await mkdir(join(library, project, "Docs"), { recursive: true });
    await writeFile(join(library, project, "README.md"), `# ${project}\n`);
    await writeFile(join(library, project, "Docs", "notes.md"), "notes\n");
  }
  const value = async (command, args) => {
    const answer = await callHost(host, command, args);
    assert.ok(answer.ok, `${command}: ${answer.error}`);
    return answer.value;
  };
  await value("add_source", { path: library });
  await waitUntil(
    "the first index pass",
    async () => (await value("index_status")).lastIndexed > 0,
  );
  const browser = await launchBrowser();
  await injectShell(browser.context, host.token);
  await serveFrontEndFor(browser.context, host);
  const page = await browser.context.newPage();
  const problems = watchPageProblems(page);
  await page.goto(host.url);
  await page.getByRole("region", { name: "Project list" }).waitFor();
  return {
    host,
    page,
    problems,
    fixture,
    library,
    value,
    async stop() {
      await browser.close();
      await host.stop();
      await rm(fixture, { recursive: true, force: true });
    },
  };
}

/** Opens Settings from the rail and then the named section. */
export async function openSection(page, label) {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  const nav = page.getByRole("navigation", { name: "Settings sections" });
  await nav.waitFor();
  await nav.getByRole("button", { name: label }).click();
  await page.getByRole("region", { name: label, exact: true }).waitFor();
}

/** The confirmation dialog with this title, answered with the named button. */
export async function answerDialog(page, title, button) {
  const dialog = page.getByRole("dialog", { name: title });
  await dialog.waitFor();
  await dialog.getByRole("button", { name: button, exact: true }).click();
  await dialog.waitFor({ state: "hidden" });
}

export const notice = (page) => page.locator(".settings-notice");
export const banner = (page) => page.locator(".banner-error");
