// Probes of the desktop shell, run by the page that the desktop tests embed. Every finding goes to
// probe.log through the probe_log command; tests/desktop/run_desktop_tests reads it.
"use strict";
const shell = window.__QUILLET__;

function log(line) {
  return shell ? shell.invoke("probe_log", { line: String(line) }) : Promise.resolve();
}

// A promise for the next payload of a back-end event, and the listener that settles it.
function nextPayload() {
  let settle;
  const arrived = new Promise((resolve) => (settle = resolve));
  return { arrived, settle };
}

log(
  "shell-at-first-script:" +
    typeof shell +
    ":" +
    (shell ? Object.keys(shell).sort().join(",") + ":" + Object.keys(shell.window).sort().join(",") : ""),
);
log("spin-start");
// Keeps the page loading for a while: the window must not map before the spin has ended, which
// the test reads from the order of "spin-end" and the window's map in the log.
const spinUntil = Date.now() + 2500;
while (Date.now() < spinUntil) {
  /* spin */
}
log("spin-end");

async function probeCommandsAndEvents() {
  await log("inline-script-ran:" + (window.__inlineRan === true));
  const echo = await shell.invoke("probe_echo", { value: { text: "h\u00e9llo \u2713", n: 3, list: [true, null] } });
  await log("echo:" + JSON.stringify(echo));
  try {
    await shell.invoke("no_such_command", {});
    await log("unknown:resolved");
  } catch (error) {
    await log("unknown:" + typeof error + ":" + error);
  }
  const error = nextPayload();
  let changed = nextPayload();
  const stop = await shell.listen("maintenance-error", (p) => {
    log("event:maintenance-error:" + JSON.stringify(p));
    error.settle();
  });
  await shell.listen("library-changed", (p) => {
    log("event:library-changed:" + JSON.stringify(p));
    changed.settle();
  });
  await shell.invoke("probe_emit", { event: "maintenance-error", payload: 'Disk "full" </script>\u2028' });
  await shell.invoke("probe_emit", { event: "library-changed", payload: null });
  await Promise.all([error.arrived, changed.arrived]);
  stop();
  // Events arrive in the order they were emitted: once the one after reaches its listener, the
  // unsubscribed listener has had its chance to get the one before.
  changed = nextPayload();
  await shell.invoke("probe_emit", { event: "maintenance-error", payload: "after unlisten" });
  await shell.invoke("probe_emit", { event: "library-changed", payload: "after the unsubscribed one" });
  await changed.arrived;
}

// What the front end's libraries need of the private scheme: fetch of its own files, module
// workers and WebAssembly; and what the policy must refuse: reading local files by URL.
async function probePlatformFeatures() {
  const own = await fetch("/probe.css").then(
    (response) => (response.ok ? response.headers.get("content-type") : "status " + response.status),
    (error) => "refused " + error,
  );
  await log("fetch-own:" + own);
  const local = await fetch("file:///etc/hostname").then(
    () => "read",
    () => "refused",
  );
  await log("fetch-file:" + local);
  const worker = await new Promise((resolve) => {
    try {
      const w = new Worker("/probe-worker.js", { type: "module" });
      w.onmessage = (event) => resolve(String(event.data));
      w.onerror = () => resolve("error");
    } catch (error) {
      resolve("refused " + error);
    }
  });
  await log("worker:" + worker);
  // (module (func (export "answer") (result i32) i32.const 42))
  const wasm = new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 127, 3, 2, 1, 0, 7, 10, 1, 6, 97, 110, 115, 119, 101, 114,
    0, 0, 10, 6, 1, 4, 0, 65, 42, 11,
  ]);
  const answer = await WebAssembly.instantiate(wasm).then(
    (result) => String(result.instance.exports.answer()),
    (error) => "refused " + error,
  );
  await log("wasm:" + answer);
}

async function probeStorage() {
  await log("storage:" + localStorage.getItem("quillet.probe"));
  localStorage.setItem("quillet.probe", "kept");
}

async function probeForeignOrigins() {
  const opened = window.open("https://example.invalid/new-window");
  await log("window-open:" + (opened ? "window" : "null"));
  const frame = document.createElement("iframe");
  frame.src = "https://example.invalid/frame";
  document.body.append(frame);
  const foreign =
    "data:text/html,<script>webkit.messageHandlers.quillet.postMessage(" +
    "JSON.stringify({kind:'invoke',command:'probe_log',args:{line:'foreign-page-ran'}}))</script>";
  // The shell names the address as the address parser wrote it.
  const decided = shell.invoke("probe_await_decision", { url: new URL(foreign).href });
  location.href = foreign;
  await decided;
  await shell.invoke("open_external_url", { url: "https://example.invalid/Opened Link" });
  const away = "https://example.invalid/away";
  const awayDecided = shell.invoke("probe_await_decision", { url: away });
  location.href = away;
  await awayDecided;
  await log("still-here:" + location.href);
}

async function probeDialogs() {
  await log("dialog:directory");
  const picked = shell.invoke("choose_directory", {});
  await shell.invoke("probe_await_map", { title: "Choose a project source directory" });
  // Other commands keep working while a dialog is open.
  const during = await shell.invoke("probe_echo", { value: "during" });
  await log("echo-during-dialog:" + JSON.stringify(during));
  await log("directory:" + JSON.stringify(await picked));
  for (const round of ["return", "close", "yes"]) {
    await log("dialog:confirm-" + round);
    await log("confirm-" + round + ":" + (await shell.invoke("probe_confirm", {})));
  }
}

// The library snapshot that the page polls: an answer that says the same is the value the page
// already holds, the very object; a changed library is a new value. The program's own work (its
// first index pass) may change the snapshot between two calls, so a round ends once two calls in
// a row agree.
async function probeKeptSnapshot() {
  const settled = async () => {
    let last = await shell.invoke("bootstrap", {});
    for (let round = 0; round < 50; round += 1) {
      const next = await shell.invoke("bootstrap", {});
      if (next === last) return { value: next, kept: true };
      last = next;
    }
    return { value: last, kept: false };
  };
  const first = await settled();
  await log("snapshot-kept:" + first.kept);
  const interval = first.value.settings.scanIntervalSeconds;
  await shell.invoke("save_settings", {
    settings: { ...first.value.settings, scanIntervalSeconds: interval + 60 },
  });
  const changed = await shell.invoke("bootstrap", {});
  await log(
    "snapshot-changed:" + (changed !== first.value) + ":" + (changed.settings.scanIntervalSeconds - interval),
  );
  // Only the changed part crossed: the others are the parts the page already held.
  await log(
    "snapshot-parts:" +
      Object.keys(changed).join(",") +
      ":" +
      (changed.projects === first.value.projects) +
      ":" +
      (changed.settings !== first.value.settings),
  );
  await log("snapshot-kept-after-change:" + (await settled()).kept);
}

// Consoles in the desktop's terminal, each waiting on a FIFO of its own that the test script
// opens. The first run (local storage is still empty then) opens two: the first ends while the
// program runs, the second only after the program has ended. A later run opens one that is
// still open when a signal ends the program.
const firstRun = localStorage.getItem("quillet.probe") === null;
async function probeConsoles() {
  for (const gate of firstRun ? ["console-gate-1", "console-gate-2"] : ["console-gate-3"]) {
    const script = `read line < "$QUILLET_DATA_DIR/${gate}"`;
    const opened = await shell.invoke("probe_console_open", { script }).then(
      () => "ok",
      (error) => "failed " + error,
    );
    await log(`console-open:${gate}:${opened}`);
  }
}

async function run() {
  // A later run holds every close request, as a page whose unsaved edit never settles would.
  if (!firstRun) shell.window.onCloseRequested(() => log("close-held"));
  await probeConsoles();
  await probeCommandsAndEvents();
  await probeKeptSnapshot();
  await probePlatformFeatures();
  await probeStorage();
  await probeForeignOrigins();
  await probeDialogs();
  // The page takes the first close request; by the time the log line after it has made its round
  // trip the shell has its answer, so the test can look for the window then.
  const stopClose = shell.window.onCloseRequested(() => {
    log("close-requested").then(() => log("close-kept"));
    stopClose();
  });
  await log("ready");
}

window.addEventListener("load", () => {
  log("loaded");
  run().catch((error) => log("probe-failed:" + error));
});
