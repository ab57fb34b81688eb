// Shared probes of the docked Assistant journeys: where a control shows as the user sees it, and
// the boxes of the dock's parts, read without scrolling anything.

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
