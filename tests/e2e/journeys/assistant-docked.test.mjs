// The pinned Assistant's conversation against the test host and the loopback fake endpoint: below
// the files (760 × 640, 960 × 640 and 960 × 900 with the sidebar widened) and beside them, a
// question and its reply stay visible and take clicks above the composer, and every control,
// two attached sources' among them, can be scrolled into view in the window.
import assert from "node:assert/strict";
import { test } from "node:test";
import { screenshot, useJourney } from "../harness.mjs";
import { startAssistantView } from "./assistantJourney.mjs";
import { entryButton, openProject, showTab, skip, waitUntil } from "./projectView.mjs";

let page;
let workspace;

const view = useJourney(
  () =>
    startAssistantView(
      { Website: { "README.md": "# Website\n", "docs/guide.md": "# Guide\n" } },
      { width: 960, height: 640 },
    ),
  async () => {
    page = view.page;
  },
);

const dock = () => workspace.getByRole("complementary", { name: "Assistant" });

/** The boxes of the docked Assistant's parts. */
function measure() {
  return page.evaluate(() => {
    const box = (element) => {
      const { x, y, width, height } = element.getBoundingClientRect();
      return { x, y, width, height, right: x + width, bottom: y + height };
    };
    const aside = document.querySelector(".assistant-dock");
    return {
      window: { width: window.innerWidth, height: window.innerHeight },
      files: box(document.querySelector(".workspace-content")),
      dock: box(aside),
      conversation: box(aside.querySelector(".assistant-conversation")),
      transcript: box(aside.querySelector(".chat-transcript")),
      composer: box(aside.querySelector(".composer")),
      picker: box(aside.querySelector(".ai-model-picker")),
    };
  });
}

/**
 * Brings each message and each control of the docked Assistant into view, as scrolling its
 * transcript or its composer would (to the nearest edge, else to the top or the bottom, since
 * the question box's row stays in view over the composer's other rows), and lists those that
 * then lie outside the window or whose centre takes no click; also answers where the model
 * picker then lies.
 */
function reach() {
  return page.evaluate(() => {
    const aside = document.querySelector(".assistant-dock");
    const shown = [...aside.querySelectorAll("article, button, textarea")].filter(
      (element) => element.getClientRects().length > 0,
    );
    const takesClick = (element) => {
      const { x, y, width, height } = element.getBoundingClientRect();
      const inside =
        x >= -0.5 &&
        y >= -0.5 &&
        x + width <= window.innerWidth + 0.5 &&
        y + height <= window.innerHeight + 0.5;
      const hit = document.elementFromPoint(x + width / 2, y + height / 2);
      return inside && hit !== null && element.contains(hit);
    };
    const missed = shown.flatMap((element) => {
      const reached = ["nearest", "start", "end"].some((block) => {
        element.scrollIntoView({ block, inline: "nearest" });
        return takesClick(element);
      });
      if (reached) return [];
      const name = element.getAttribute("aria-label") ?? element.textContent.trim().slice(0, 30);
      const { y } = element.getBoundingClientRect();
      return [`${element.tagName.toLowerCase()} "${name}" at y ${Math.round(y)}`];
    });
    const picker = aside.querySelector(".ai-model-picker");
    picker.scrollIntoView({ block: "nearest" });
    const { top, bottom } = picker.getBoundingClientRect();
    return { missed, picker: { y: top, bottom } };
  });
}

async function ask(text, reply) {
  const question = dock().getByRole("textbox", { name: "Your question" });
  const send = dock().getByRole("button", { name: "Send question" });
  await view.fake.queueReply(reply);
  await question.fill(text);
  await waitUntil("sending allowed", () => send.isEnabled());
  await question.press("Enter");
  await dock()
    .getByRole("article", { name: "Assistant response" })
    .filter({ hasText: reply })
    .waitFor();
}

test("the pinned Assistant shows its conversation above the composer", { skip }, async (t) => {
  workspace = await openProject(page, "Website");
  await showTab(workspace, "Assistant");
  await workspace.getByRole("button", { name: "Pin assistant to side" }).click();
  await dock().getByRole("button", { name: "Unpin assistant" }).waitFor();
  const separator = page.getByRole("separator", { name: "Resize project library" });
  await separator.focus();
  await page.keyboard.press("End");
  await waitUntil("the Assistant below the files", async () => {
    const parts = await measure();
    return parts.dock.y >= parts.files.bottom - 0.5;
  });
  await ask("When is the launch?", "The launch is on Friday.");
  // Two attached sources: their rows, like the tool row, scroll into view inside the composer.
  for (const entry of ["README.md", "docs"]) {
    await entryButton(workspace, entry).click({ button: "right" });
    await page
      .getByRole("menu", { name: entry })
      .getByRole("menuitem", { name: "Include in Assistant" })
      .click();
    await dock()
      .getByRole("button", { name: `Remove source ${entry}` })
      .waitFor();
  }

  const cases = [
    { width: 760, height: 640, below: true },
    { width: 960, height: 640, below: true },
    { width: 960, height: 900, below: true },
    { width: 960, height: 900, below: false },
  ];
  for (const { width, height, below } of cases) {
    const name = `${width}x${height} ${below ? "below" : "beside"}`;
    await page.setViewportSize({ width, height });
    if (!below) {
      await separator.focus();
      await page.keyboard.press("Home");
    }
    const parts = await waitUntil(`the Assistant ${name}`, async () => {
      const measured = await measure();
      const placed = below
        ? measured.dock.y >= measured.files.bottom - 0.5
        : measured.dock.x >= measured.files.right - 0.5;
      return measured.window.height === height && placed && measured;
    });
    await screenshot(page, `assistant-docked-${width}x${height}-${below ? "below" : "beside"}`);
    const round = ({ y, bottom }) => `y ${Math.round(y)}–${Math.round(bottom)}`;
    const reached = await reach();
    t.diagnostic(
      `${name}: transcript ${round(parts.transcript)}, composer ${round(parts.composer)}, ` +
        `picker ${round(parts.picker)} (${round(reached.picker)} in view), window ${height}`,
    );

    assert.ok(
      parts.transcript.bottom <= parts.composer.y + 0.5,
      `${name}: the transcript ${round(parts.transcript)} runs under the composer ${round(parts.composer)}`,
    );
    assert.ok(
      parts.transcript.height >= 76,
      `${name}: the transcript keeps ${parts.transcript.height} of ${parts.conversation.height} px`,
    );
    assert.ok(parts.dock.bottom <= height + 0.5, `${name}: the dock ends at ${parts.dock.bottom}`);
    assert.equal(await dock().getByRole("article").count(), 2);
    assert.deepEqual(reached.missed, [], `${name}: out of reach`);
    assert.ok(reached.picker.bottom <= height + 0.5, `${name}: the picker ends past the window`);
  }
  assert.deepEqual(view.problems, []);
});
