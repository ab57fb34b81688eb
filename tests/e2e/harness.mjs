// Browser-test harness: drives Debian's Chromium through playwright-core (no browser download,
// no network), serves the built front end either from a small static server (for the page on its
// own, as in an ordinary browser) or from the real test host, and injects the page's shell object
// that carries commands and events over the test host's loopback channel.
import { spawn } from "node:child_process";
import { createReadStream } from "node:fs";
import { mkdtemp, mkdir, rm, stat } from "node:fs/promises";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize, resolve } from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const DIST = join(ROOT, "ui", "dist");
export const ARTIFACTS = join(ROOT, "tests", "e2e", "artifacts");
export const CHROMIUM = process.env.QUILLET_CHROMIUM ?? "/usr/bin/chromium";
export const TEST_HOST =
  process.env.QUILLET_TEST_HOST ?? join(ROOT, "build", "asan", "quillet-test-host");

// How long a journey waits for a page state, an element or a process before it gives up. Journeys
// wait for states and events, never for a stretch of time; this only ends a wait that is stuck,
// and is long enough for a heavily loaded machine.
export const DEADLINE_MS = 120_000;

// Keeps the browser off the network and away from any profile of the machine.
const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

/** Starts Chromium on a fresh user-data folder; `close()` ends it and removes the folder. */
export async function launchBrowser({ width = 1440, height = 940 } = {}) {
  const profile = await mkdtemp(join(tmpdir(), "quillet-e2e-profile-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width, height },
    timeout: DEADLINE_MS,
  });
  context.setDefaultTimeout(DEADLINE_MS);
  context.setDefaultNavigationTimeout(DEADLINE_MS);
  return {
    context,
    async close() {
      await context.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

/** Collects page errors, console errors and refused content-security checks of a page. */
export function watchPageProblems(page) {
  const problems = [];
  page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  return problems;
}

// The policy the desktop program attaches to its pages, with the static server as the channel.
const CONTENT_SECURITY_POLICY = [
  "default-src 'self'",
  "script-src 'self' 'wasm-unsafe-eval'",
  "worker-src 'self'",
  "style-src 'self' 'unsafe-inline'",
  "img-src 'self' data: blob:",
  "font-src 'self' data: blob:",
  "connect-src 'self'",
  "object-src 'none'",
  "frame-src 'none'",
  "base-uri 'self'",
].join("; ");

const CONTENT_TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".mjs": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".png": "image/png",
  ".svg": "image/svg+xml",
  ".webp": "image/webp",
  ".wasm": "application/wasm",
  ".woff2": "font/woff2",
};

async function isFile(path) {
  try {
    return (await stat(path)).isFile();
  } catch {
    return false;
  }
}

/**
 * Serves ui/dist on a loopback port the way the program serves its asset table: the exact path,
 * then with ".html", then "/index.html", and finally the entry page.
 */
export async function startStaticServer(folder = DIST) {
  if (!(await isFile(join(folder, "index.html")))) {
    throw new Error(`No front-end build in ${folder}; run scripts/build-ui first.`);
  }
  const server = createServer(async (request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    const candidates = [path, `${path}.html`, join(path, "index.html"), "/index.html"];
    for (const candidate of candidates) {
      const file = join(folder, candidate);
      if (!file.startsWith(folder) || !(await isFile(file))) continue;
      const type = CONTENT_TYPES[extname(file)] ?? "application/octet-stream";
      const headers = { "Content-Type": type, "Cache-Control": "no-store" };
      if (type.startsWith("text/html"))
        headers["Content-Security-Policy"] = CONTENT_SECURITY_POLICY;
      response.writeHead(200, headers);
      createReadStream(file).pipe(response);
      return;
    }
    response.writeHead(404).end();
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address();
  return {
    url: `http://127.0.0.1:${port}/`,
    close: () => new Promise((done) => server.close(done)),
  };
}

const LISTENING = /^quillet-test-host listening on (http:\/\/127\.0\.0\.1:\d+\/) token (\S+)$/;

/** True when the test host has been built. */
export async function testHostBuilt() {
  return isFile(TEST_HOST);
}

/**
 * Starts the test host on a fresh data folder (or on `dataDir`, which is kept) and waits for its
 * listening line. `env` adds to (or replaces) the host's environment. A fresh data folder asks
 * for the first-run dialog; unless `onboarded` is false the host is marked onboarded first, so the
 * page opens on the library. `stop()` ends it with SIGTERM and removes a folder it made.
 */
export async function startTestHost({ env = {}, onboarded = true, dataDir: given } = {}) {
  const dataDir = given ?? (await mkdtemp(join(tmpdir(), "quillet-e2e-data-")));
  await mkdir(dataDir, { recursive: true });
  const child = spawn(TEST_HOST, [], {
    env: { ...process.env, ...env, QUILLET_DATA_DIR: dataDir },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  child.stderr.on("data", (chunk) => (stderr += chunk));
  const lines = createInterface({ input: child.stdout });
  const listening = await new Promise((done, fail) => {
    const timer = setTimeout(
      () => fail(new Error(`test host did not start: ${stderr}`)),
      DEADLINE_MS,
    );
    lines.on("line", (line) => {
      const match = LISTENING.exec(line.trim());
      if (match) {
        clearTimeout(timer);
        done({ url: match[1], token: match[2] });
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      fail(new Error(`test host exited with ${code}: ${stderr}`));
    });
  });
  if (onboarded) await markOnboarded(listening);
  return {
    ...listening,
    dataDir,
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((done) => child.once("exit", done));
        child.kill("SIGTERM");
        await exited;
      }
      if (given === undefined) await rm(dataDir, { recursive: true, force: true });
    },
  };
}

/**
 * The page's shell object over the test host's channel: commands as `POST /__ipc/<command>`,
 * events from the `/__ipc/events` stream. The window part records what the page asked for in
 * `window.__quilletHarness`, with `streamOpen` once the event stream is connected;
 * `requestClose()` there plays the user closing the window.
 */
function installShell(token) {
  const closeHandlers = new Set();
  const harness = { shown: 0, destroyed: 0, refuseDestroy: null, streamOpen: false };
  harness.requestClose = () => closeHandlers.forEach((handler) => handler());
  window.__quilletHarness = harness;
  let events;
  const stream = () => {
    if (!events) {
      events = new EventSource(`/__ipc/events?token=${encodeURIComponent(token)}`);
      events.addEventListener("open", () => (harness.streamOpen = true));
    }
    return events;
  };
  window.__QUILLET__ = {
    async invoke(command, args) {
      const response = await fetch(`/__ipc/${encodeURIComponent(command)}`, {
        method: "POST",
        headers: {
          "Content-Type": "application/json",
          "X-Quillet-Token": token,
        },
        body: JSON.stringify(args ?? {}),
      });
      const answer = await response.json().catch(() => null);
      if (!answer || typeof answer.ok !== "boolean") {
        throw `The test host answered ${response.status} without a result.`;
      }
      if (!answer.ok) throw answer.error;
      return answer.value;
    },
    listen(event, handler) {
      const listener = (message) => handler(JSON.parse(message.data));
      stream().addEventListener(event, listener);
      return () => stream().removeEventListener(event, listener);
    },
    window: {
      show() {
        harness.shown += 1;
      },
      async destroy() {
        if (harness.refuseDestroy) throw harness.refuseDestroy;
        harness.destroyed += 1;
      },
      onCloseRequested(handler) {
        closeHandlers.add(handler);
        return () => closeHandlers.delete(handler);
      },
    },
  };
}

/** Adds the shell object for the test host with this token to every page of a context. */
export async function injectShell(context, token) {
  await context.addInitScript(installShell, token);
}

/**
 * Makes the pages of a context load the front end of ui/dist from the test host's origin while
 * the host has no embedded front end of its own (it answers 404 for "/"): page requests are
 * answered from ui/dist by the browser, and only "/__ipc/" and "/__test/" reach the host.
 * Returns true when the pages come from ui/dist this way.
 */
export async function serveFrontEndFor(context, host) {
  const probe = await fetch(host.url);
  if (probe.status !== 404) return false;
  const origin = new URL(host.url).origin;
  await context.route(
    (url) => url.origin === origin && !/^\/__(ipc|test)\//.test(url.pathname),
    async (route) => {
      const path = new URL(route.request().url()).pathname;
      const file = (await isFile(join(DIST, path))) ? join(DIST, path) : join(DIST, "index.html");
      const type = CONTENT_TYPES[extname(file)] ?? "application/octet-stream";
      const headers = { "Cache-Control": "no-store" };
      if (type.startsWith("text/html"))
        headers["Content-Security-Policy"] = CONTENT_SECURITY_POLICY;
      await route.fulfill({ path: file, contentType: type, headers });
    },
  );
  return true;
}

/**
 * Starts the loopback fake AI endpoint built beside the test host and answers its origin,
 * `control(path, body)` for its control requests (GET without a body), `chatRequests()` (the
 * chat completions it has received), `queueReply(content, delayMs, {held})` (one chat completion
 * answering `content`, sent after `delayMs`; a held one waits for `release()`), `release()` and
 * `stop()`.
 */
export async function startFakeEndpoint() {
  const child = spawn(join(dirname(TEST_HOST), "quillet-fake-openai"), [], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error("the fake endpoint did not start")), DEADLINE_MS);
    lines.on("line", (line) => {
      const match = /listening on (http:\/\/127\.0\.0\.1:\d+)\/?$/.exec(line.trim());
      if (match) {
        clearTimeout(timer);
        done(match[1]);
      }
    });
  });
  const control = async (path, body) => {
    const answer = await fetch(`${origin}/__fake/${path}`, {
      method: body === undefined ? "GET" : "POST",
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return answer.json();
  };
  return {
    origin,
    control,
    chatRequests: async () =>
      (await control("requests")).requests.filter((request) =>
        request.path.endsWith("/chat/completions"),
      ),
    queueReply: (content, delayMs = 0, { held = false } = {}) =>
      control("replies", {
        replies: [
          {
            path: "/v1/chat/completions",
            delayMs,
            held,
            json: {
              id: "fake-completion",
              object: "chat.completion",
              choices: [
                { index: 0, message: { role: "assistant", content }, finish_reason: "stop" },
              ],
            },
          },
        ],
      }),
    /** Lets every held reply go on, those waiting now and those still to come. */
    release: () => control("release", {}),
    async stop() {
      if (child.exitCode !== null) return;
      const exited = new Promise((done) => child.once("exit", done));
      child.kill("SIGTERM");
      await exited;
    },
  };
}

/**
 * Polls `condition` (sync or async) until it answers something truthy and returns that answer;
 * fails with `what` once the deadline has passed.
 */
export async function waitUntil(what, condition, { timeout = DEADLINE_MS, interval = 100 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const answer = await condition();
    if (answer) return answer;
    if (Date.now() > deadline) throw new Error(`gave up waiting: ${what}`);
    await new Promise((done) => setTimeout(done, interval));
  }
}

/** Stores the host's settings with onboarding completed. */
async function markOnboarded(host) {
  const snapshot = await callHost(host, "bootstrap");
  if (!snapshot.ok) throw new Error(`bootstrap failed: ${snapshot.error}`);
  const settings = { ...snapshot.value.settings, onboardingCompleted: true };
  const saved = await callHost(host, "save_settings", { settings });
  if (!saved.ok) throw new Error(`save_settings failed: ${saved.error}`);
}

/**
 * The heading of the open project view. Its Overview may show PROJECT.md, whose first heading
 * often holds the same name, so the project's name alone would match two headings.
 */
/** True when the element's centre hits the element itself, so a pointer reaches it. */
export function reachable(locator) {
  return locator.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return hit !== null && element.contains(hit);
  });
}

export function projectHeading(page, name) {
  return page.locator(".workspace-header").getByRole("heading", { name });
}

/** Calls a command of the test host directly; answers `{ok, value}` or `{ok, error}`. */
export async function callHost(host, command, args = {}) {
  const response = await fetch(new URL(`/__ipc/${command}`, host.url), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quillet-Token": host.token },
    body: JSON.stringify(args),
  });
  return response.json();
}

/** Sends a back-end event through the test host, as the back end itself would emit it. */
export async function emitEvent(host, event, payload) {
  const response = await fetch(new URL("/__test/emit", host.url), {
    method: "POST",
    headers: { "Content-Type": "application/json", "X-Quillet-Token": host.token },
    body: JSON.stringify({ event, payload }),
  });
  const answer = await response.json();
  if (!answer.ok) throw new Error(`emit refused: ${answer.error}`);
}

/**
 * Holds back the front-end bundle of a page until `release()` is called, so that a test can look
 * at the static start-up page first.
 */
export async function holdBundle(page) {
  let release;
  const released = new Promise((done) => (release = done));
  await page.route(/\/assets\/index-[^/]+\.js$/, async (route) => {
    await released;
    await route.fallback();
  });
  return { release: () => release() };
}

/** Saves a screenshot under tests/e2e/artifacts and returns its path. */
export async function screenshot(page, name) {
  await mkdir(ARTIFACTS, { recursive: true });
  const path = join(ARTIFACTS, `${name}.png`);
  await page.screenshot({ path });
  return path;
}

/**
 * Starts what a journey file drives (a project view, a settings page, …) once before the file's
 * tests and ends it after them; without a built test host nothing starts and the tests skip.
 * The returned object takes the started journey's fields (`page`, `host`, `value`, …) as soon as
 * `start` resolves; `ready` then runs the file's own set-up.
 */
export function useJourney(start, ready) {
  const journey = {};
  before(async () => {
    if (!(await testHostBuilt())) return;
    Object.assign(journey, await start());
    await ready?.();
  });
  after(async () => {
    await journey.close?.();
  });
  return journey;
}
