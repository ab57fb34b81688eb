// Shared steps and probes of the docked Assistant journeys: the window at a size with the
// Assistant docked below the files, a file included from the explorer, where a control shows as
// the user sees it, and the boxes of the dock's parts, read without scrolling anything.
import { waitUntil } from "../harness.mjs";
import { entryButton } from "./projectView.mjs";

/** The Assistant docked in a project view. */
export const dockOf = (workspace) => workspace.getByRole("complementary", { name: "Assistant" });

/**
 * Sets the window to `width` × `height`, widens the library sidebar to its end when `sidebar` is
 * not empty, and waits until the Assistant lies below the files at that height.
 */
export async function dockBelowFilesAt(page, { width, height, sidebar }) {
  await page.setViewportSize({ width, height });
  if (sidebar !== "") {
    await page.getByRole("separator", { name: "Resize project library" }).focus();
    await page.keyboard.press("End");
  }
  await waitUntil(`the Assistant below the files at ${width}x${height}${sidebar}`, async () => {
    const parts = await measure(page);
    return (
      (await page.evaluate(() => window.innerHeight)) === height &&
      parts.dock.y >= parts.files.bottom - 0.5
    );
  });
}

/** Includes a file in the docked Assistant from its explorer row's context menu. */
export async function includeFile(page, workspace, file) {
  await entryButton(workspace, file).click({ button: "right" });
  await page
    .getByRole("menu", { name: file })
    .getByRole("menuitem", { name: "Include in Assistant" })
    .click();
  await dockOf(workspace)
    .getByRole("region", { name: "Included sources" })
    .getByRole("button", { name: `Remove source ${file}` })
    .waitFor();
}

/**
 * Where a control shows, as the user sees it: its box cut by the window and by every ancestor
 * that clips, whether its centre lies in the window and takes a click there (nothing is
 * scrolled), and the height of one line of its font.
 */
export function shown(control) {
  return control.evaluate((element) => {
    const rect = element.getBoundingClientRect();
    let top = Math.max(rect.top, 0);
    let bottom = Math.min(rect.bottom, window.innerHeight);
    for (let above = element.parentElement; above !== null; above = above.parentElement) {
      if (getComputedStyle(above).overflowY === "visible") continue;
      const clip = above.getBoundingClientRect();
      top = Math.max(top, clip.top);
      bottom = Math.min(bottom, clip.bottom);
    }
    const x = rect.left + rect.width / 2;
    const y = rect.top + rect.height / 2;
    const inWindow = x >= 0 && x <= window.innerWidth && y >= 0 && y <= window.innerHeight;
    const hit = inWindow ? document.elementFromPoint(x, y) : null;
    const probe = document.createElement("span");
    probe.style.font = getComputedStyle(element).font;
    probe.style.position = "absolute";
    probe.textContent = "Ag";
    document.body.append(probe);
    const line = probe.getBoundingClientRect().height;
    probe.remove();
    return {
      y: rect.top,
      bottom: rect.bottom,
      visible: Math.max(0, bottom - top),
      centre: { x, y },
      takesClick: hit !== null && element.contains(hit),
      line,
    };
  });
}

/**
 * The boxes of the dock, its transcript and its tool row (the pickers), whether the history or
 * an error card is open, and whether anything in the composer is scrolled.
 */
export function measure(page) {
  return page.evaluate(() => {
    const aside = document.querySelector(".assistant-dock");
    const composer = aside.querySelector(".composer");
    const box = (element) => {
      const { y, height } = element.getBoundingClientRect();
      return { y, height, bottom: y + height };
    };
    return {
      files: box(document.querySelector(".workspace-content")),
      dock: box(aside),
      transcript: box(aside.querySelector(".chat-transcript")),
      pickers: box(aside.querySelector(".composer-tools")),
      historyOpen: aside.querySelector(".chat-history") !== null,
      errorCard: composer.querySelector(".assistant-error-card") !== null,
      // The question box's own lines aside, which typing scrolls.
      scrolled: [composer, ...composer.querySelectorAll("*")].some(
        (element) => element.tagName !== "TEXTAREA" && element.scrollTop > 0,
      ),
    };
  });
}
