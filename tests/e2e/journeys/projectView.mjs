// Shared set-up of the project view journeys: a test host on a fresh data folder, a fixture
// source whose projects each journey fills with real files, a browser page on the front end, and
// small helpers to open a project and read what the page asked the back end for.
import assert from "node:assert/strict";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { deflateSync } from "node:zlib";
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

/** Writes files below a folder from a map of relative path to content (text or bytes). */
export async function writeTree(root, files) {
  for (const [path, content] of Object.entries(files)) {
    const target = join(root, path);
    await mkdir(dirname(target), { recursive: true });
    await writeFile(target, content);
  }
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A real PNG of one colour, `width` × `height` pixels. */
export function pngBytes(width, height, [red, green, blue] = [200, 80, 40]) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 8; // bit depth
  header[9] = 2; // colour type: RGB
  const row = Buffer.alloc(1 + width * 3);
  for (let x = 0; x < width; x += 1) row.set([red, green, blue], 1 + x * 3);
  const pixels = Buffer.concat(Array.from({ length: height }, () => row));
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(pixels)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

/** A ZIP archive of stored (uncompressed) entries from a map of name to text or bytes. */
export function zipBytes(entries) {
  const locals = [];
  const centrals = [];
  let offset = 0;
  for (const [name, content] of Object.entries(entries)) {
    const nameBytes = Buffer.from(name, "utf8");
    const data = Buffer.from(content);
    const crc = crc32(data);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(20, 4); // version needed
    local.writeUInt16LE(0x0800, 6); // UTF-8 names
    local.writeUInt32LE(crc, 14);
    local.writeUInt32LE(data.length, 18);
    local.writeUInt32LE(data.length, 22);
    local.writeUInt16LE(nameBytes.length, 26);
    const central = Buffer.alloc(46);
    central.writeUInt32LE(0x02014b50, 0);
    central.writeUInt16LE(20, 4);
    central.writeUInt16LE(20, 6);
    central.writeUInt16LE(0x0800, 8);
    central.writeUInt32LE(crc, 16);
    central.writeUInt32LE(data.length, 20);
    central.writeUInt32LE(data.length, 24);
    central.writeUInt16LE(nameBytes.length, 28);
    central.writeUInt32LE(offset, 42);
    locals.push(local, nameBytes, data);
    centrals.push(central, nameBytes);
    offset += local.length + nameBytes.length + data.length;
  }
  const directory = Buffer.concat(centrals);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(entries).length, 8);
  end.writeUInt16LE(Object.keys(entries).length, 10);
  end.writeUInt32LE(directory.length, 12);
  end.writeUInt32LE(offset, 16);
  return Buffer.concat([...locals, directory, end]);
}

/**
 * Starts the host, writes the projects of `projects` ({name: {path: content}}) into a fresh
 * source folder, adds it, and opens a page on the library. `close()` ends everything.
 */
export async function startProjectView(projects, { width = 1440, height = 940 } = {}) {
  const host = await startTestHost();
  const fixture = await mkdtemp(join(tmpdir(), "quillet-e2e-projectview-"));
  for (const [name, files] of Object.entries(projects)) {
    await mkdir(join(fixture, name), { recursive: true });
    await writeTree(join(fixture, name), files);
  }
  const added = await callHost(host, "add_source", { path: fixture });
  assert.ok(added.ok, `add_source: ${added.error}`);
  const browser = await launchBrowser({ width, height });
  await browser.context.grantPermissions(["clipboard-read", "clipboard-write"]);
  await injectShell(browser.context, host.token);
  await serveFrontEndFor(browser.context, host);
  const page = await browser.context.newPage();
  const problems = watchPageProblems(page);
  const commands = [];
  page.on("request", (request) => {
    const match = /\/__ipc\/(\w+)$/.exec(new URL(request.url()).pathname);
    if (match) commands.push({ name: match[1], body: request.postData() });
  });
  await page.goto(host.url);
  await page.getByRole("complementary", { name: "Project library" }).waitFor();
  return {
    host,
    page,
    fixture,
    problems,
    commands,
    /** Calls a command directly and fails the test when it fails. */
    async value(command, args) {
      const answer = await callHost(host, command, args);
      assert.ok(answer.ok, `${command}: ${answer.error}`);
      return answer.value;
    },
    /** What the program opened or launched, from the test host's log. */
    async log() {
      const response = await fetch(new URL("/__test/log", host.url), {
        headers: { "X-Quillet-Token": host.token },
      });
      return response.json();
    },
    async close() {
      await browser?.close();
      await host?.stop();
      await rm(fixture, { recursive: true, force: true });
    },
  };
}

/** Opens a project from the sidebar and waits for its workspace. */
export async function openProject(page, label) {
  await page
    .getByRole("complementary", { name: "Project library" })
    .locator(".library-list")
    .getByRole("button", { name: label, exact: true })
    .click();
  const workspace = page.getByRole("region", { name: label, exact: true });
  await workspace.getByRole("navigation", { name: "Project sections" }).waitFor();
  return workspace;
}

/** Shows a tab of the project view. */
export async function showTab(workspace, name) {
  const tab = workspace.getByRole("navigation", { name: "Project sections" }).getByRole("button", {
    name,
    exact: true,
  });
  await tab.click();
  await waitUntil(
    `the ${name} tab`,
    async () => (await tab.getAttribute("aria-current")) === "page",
  );
}

/** The explorer row button of an entry, by its name. */
export function entryButton(workspace, name) {
  return workspace
    .getByRole("tree", { name: "Project files" })
    .getByRole("button", { name, exact: true });
}

export { waitUntil };
