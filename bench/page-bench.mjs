// What the page benchmarks share: their number options, the production build of the front end
// (ui/dist) in Chromium with a shell object that answers commands from a fixed table, and the
// timing of one action until the page holds a given number of matching elements.
import { launchBrowser, startStaticServer } from "../tests/e2e/harness.mjs";

/** The number given as `--name N` on the command line, else `fallback`. */
export function numberOption(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
}

// Runs in the page before its own scripts: each command is answered with a copy of its entry in
// `answers`; a command without one is refused.
function installShell(answers) {
  window.__QUILLET__ = {
    invoke: (command) =>
      command in answers
        ? Promise.resolve(structuredClone(answers[command]))
        : Promise.reject(`not answered: ${command}`),
    listen: () => () => {},
    window: {
      show: () => {},
      destroy: () => Promise.resolve(),
      onCloseRequested: () => () => {},
    },
  };
}

/**
 * Opens the production build with a shell answering from `answers` (command name → reply) and
 * returns what `measure(page)` returns; the browser and the server end afterwards.
 */
export async function withAnsweringPage(answers, measure) {
  const server = await startStaticServer();
  const browser = await launchBrowser();
  try {
    await browser.context.addInitScript(installShell, answers);
    const page = await browser.context.newPage();
    await page.goto(server.url);
    return await measure(page);
  } finally {
    await browser.close();
    await server.close();
  }
}

/**
 * Acts on the element of `target` (a locator): a click, or with `text` that text put into the
 * input as one input event. Answers the milliseconds until `selector` matches `count` elements
 * (`committed`) and until the frame after that (`drawn`: style, layout and paint included).
 */
export function timeUntilCount(target, { selector, count, text }) {
  return target.evaluate(
    async (element, { selector, count, text }) => {
      const committed = new Promise((done) => {
        const observer = new MutationObserver(() => {
          if (document.querySelectorAll(selector).length !== count) return;
          observer.disconnect();
          done(performance.now());
        });
        observer.observe(document.body, { childList: true, subtree: true });
      });
      const start = performance.now();
      if (text === undefined) {
        element.click();
      } else {
        Object.getOwnPropertyDescriptor(
          HTMLInputElement.prototype,
          "value",
        ).set.call(element, text);
        element.dispatchEvent(new Event("input", { bubbles: true }));
      }
      const at = await committed;
      await new Promise((done) =>
        requestAnimationFrame(() => setTimeout(done, 0)),
      );
      return { committed: at - start, drawn: performance.now() - start };
    },
    { selector, count, text },
  );
}
