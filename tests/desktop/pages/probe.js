// Probes of the desktop shell, run by the page that the desktop tests embed. Every finding goes to
// probe.log through the probe_log command; tests/desktop/run_desktop_tests reads it.
"use strict";
const shell = window.__QUILLET__;

function log(line) {
  return shell ? shell.invoke("probe_log", { line: String(line) }) : Promise.resolve();
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

log(
  "shell-at-first-script:" +
    typeof shell +
    ":" +
    (shell ? Object.keys(shell).sort().join(",") + ":" + Object.keys(shell.window).sort().join(",") : ""),
);
log("spinning");
// Keeps the page loading for a while, so that the test can see the window stay hidden meanwhile.
const spinUntil = Date.now() + 2500;
while (Date.now() < spinUntil) {
  /* spin */
}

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
  const stop = await shell.listen("maintenance-error", (p) => log("event:maintenance-error:" + JSON.stringify(p)));
  await shell.listen("library-changed", (p) => log("event:library-changed:" + JSON.stringify(p)));
  await shell.invoke("probe_emit", { event: "maintenance-error", payload: 'Disk "full" </script>\u2028' });
  await shell.invoke("probe_emit", { event: "library-changed", payload: null });
  await sleep(400);
  stop();
  await shell.invoke("probe_emit", { event: "maintenance-error", payload: "after unlisten" });
  await sleep(400);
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
  location.href =
    "data:text/html,<script>webkit.messageHandlers.quillet.postMessage(" +
    "{kind:'invoke',command:'probe_log',args:{line:'foreign-page-ran'}})</script>";
  await sleep(500);
  location.href = "https://example.invalid/away";
  await sleep(800);
  await log("still-here:" + location.href);
}

async function probeDialogs() {
  await log("dialog:directory");
  const picked = shell.invoke("probe_choose_directory", {});
  await sleep(300);
  // Other commands keep working while a dialog is open.
  const during = await shell.invoke("probe_echo", { value: "during" });
  await log("echo-during-dialog:" + JSON.stringify(during));
  await log("directory:" + JSON.stringify(await picked));
  for (const round of ["return", "close", "yes"]) {
    await log("dialog:confirm-" + round);
    await log("confirm-" + round + ":" + (await shell.invoke("probe_confirm", {})));
  }
}

async function run() {
  await probeCommandsAndEvents();
  await probeStorage();
  await probeForeignOrigins();
  await probeDialogs();
  const stopClose = shell.window.onCloseRequested(() => {
    log("close-requested");
    stopClose();
  });
  await log("ready");
}

window.addEventListener("load", () => {
  log("loaded");
  run().catch((error) => log("probe-failed:" + error));
});
