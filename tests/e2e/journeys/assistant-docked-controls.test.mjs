// The docked Assistant's question box and send or stop button against the test host and the
// loopback fake endpoint: below the files at 760 × 640 and, with the library sidebar widened, at
// 760 × 640, 960 × 640 and 960 × 900, with a conversation, with two attached files, with the chat
// history open, while a reply is pending and under an error card, each control lies in the window
// and takes a real click at its centre as shown, with nothing scrolled first; the transcript keeps
// about 80 px while neither the history nor an error card is open.
import assert from "node:assert/strict";
import { test } from "node:test";
import { screenshot, useJourney } from "../harness.mjs";
import { dockBelowFilesAt, dockOf, includeFile, measure, shown } from "./assistantDock.mjs";
import { startAssistantView } from "./assistantJourney.mjs";
import { openProject, showTab, skip, waitUntil } from "./projectView.mjs";

const TRANSCRIPT_MIN = 76; // "about 80 px"
const LONG_DELAY_MS = 600_000; // ended by "Stop request", never waited for

let page;
let workspace;

const view = useJourney(
  () =>
    startAssistantView(
      {
        Website: {
          "README.md": "# Website\n",
          "notes.md": "Launch on Friday.\n",
          "todo.md": "- ship the launch page\n",
        },
      },
      { width: 760, height: 640 },
    ),
  async () => {
    page = view.page;
  },
);

const dock = () => dockOf(workspace);
const question = () => dock().getByRole("textbox", { name: "Your question" });
const attached = () => dock().getByRole("region", { name: "Included sources" });

const span = ({ y, bottom }) => `${Math.round(y)}–${Math.round(bottom)}`;

/**
 * Checks the question box and the send (or stop) button as shown in `state`, and reports where
 * they, the pickers and the transcript lie. The transcript keeps about 80 px while neither the
 * history nor an error card is open; it gives way to them. Answers the button's box.
 */
async function checkControls(t, size, state, buttonName) {
  const name = `${size} ${state}`;
  const parts = await measure(page);
  const box = await shown(question());
  const button = await shown(dock().getByRole("button", { name: buttonName }));
  await screenshot(page, `assistant-docked-controls-${name.replaceAll(" ", "-")}`);
  t.diagnostic(
    `${name}: question y ${span(box)} (${Math.round(box.visible)} px shown), ` +
      `${buttonName} y ${span(button)}, pickers y ${span(parts.pickers)}, ` +
      `transcript ${Math.round(parts.transcript.height)} px`,
  );
  assert.equal(parts.scrolled, false, `${name}: something in the dock was scrolled`);
  assert.ok(box.takesClick, `${name}: the question box takes no click at its centre`);
  assert.ok(box.visible >= 2 * box.line - 0.5, `${name}: the question box shows under 2 lines`);
  assert.ok(button.takesClick, `${name}: ${buttonName} takes no click at its centre`);
  assert.ok(button.visible >= button.bottom - button.y - 0.5, `${name}: ${buttonName} is cut`);
  if (!parts.historyOpen && !parts.errorCard) {
    assert.ok(
      parts.transcript.height >= TRANSCRIPT_MIN,
      `${name}: the transcript keeps ${parts.transcript.height} px`,
    );
  }
  return { question: box, button };
}

const include = (file) => includeFile(page, workspace, file);

test(
  "the docked question box and send or stop take clicks where they show",
  { skip },
  async (t) => {
    workspace = await openProject(page, "Website");
    await showTab(workspace, "Assistant");
    await workspace.getByRole("button", { name: "Pin assistant to side" }).click();
    await dock().getByRole("button", { name: "Unpin assistant" }).waitFor();
    const history = dock().getByRole("button", { name: "Toggle chat history" });

    const sizes = [
      { width: 760, height: 640, sidebar: "" },
      { width: 760, height: 640, sidebar: " wide library" },
      { width: 960, height: 640, sidebar: " wide library" },
      { width: 960, height: 900, sidebar: " wide library" },
    ];
    for (const [turn, { width, height, sidebar }] of sizes.entries()) {
      const size = `${width}x${height}${sidebar}`;
      await dockBelowFilesAt(page, { width, height, sidebar });

      await checkControls(t, size, "conversation", "Send question");
      await include("notes.md");
      await include("todo.md");
      await checkControls(t, size, "two files", "Send question");
      await history.click();
      await dock().getByRole("complementary", { name: "Chat history" }).waitFor();
      const { question: box } = await checkControls(
        t,
        size,
        "two files and history",
        "Send question",
      );

      // Real clicks where the controls show: into the question box, then Send, then Stop.
      await page.mouse.click(box.centre.x, box.centre.y);
      assert.ok(await question().evaluate((element) => element === document.activeElement));
      const lines = Array.from({ length: 6 }, (_, line) => `Launch check ${turn}.${line}`);
      for (const [index, line] of lines.entries()) {
        if (index > 0) await page.keyboard.press("Shift+Enter");
        await page.keyboard.type(line);
      }
      assert.equal(await question().inputValue(), lines.join("\n"));
      // Six lines do not fit: the box keeps at least two in view and scrolls the rest.
      const long = await checkControls(t, size, "six-line question", "Send question");
      const scrolls = await question().evaluate(
        (element) =>
          element.scrollHeight <= element.clientHeight ||
          getComputedStyle(element).overflowY === "auto",
      );
      assert.ok(scrolls, `${size}: the question box hides lines it cannot scroll to`);
      await view.fake.queueReply("Never sent.", LONG_DELAY_MS);
      await waitUntil("sending allowed", () =>
        dock().getByRole("button", { name: "Send question" }).isEnabled(),
      );
      await page.mouse.click(long.button.centre.x, long.button.centre.y);
      await dock().getByRole("button", { name: "Stop request" }).waitFor();
      await waitUntil("the sent files dropped", async () => (await attached().count()) === 0);
      const stop = await checkControls(t, size, "reply pending", "Stop request");
      await page.mouse.click(stop.button.centre.x, stop.button.centre.y);
      await dock().getByRole("button", { name: "Send question" }).waitFor();
      await dock().getByText("Request stopped.").nth(turn).waitFor();
      await history.click();
      await dock().getByRole("complementary", { name: "Chat history" }).waitFor({
        state: "detached",
      });
    }

    // An error card in the feedback area takes its share of the smallest composer, never the
    // question box's or Send's.
    const size = "760x640 wide library";
    await page.setViewportSize({ width: 760, height: 640 });
    await waitUntil(`the Assistant at ${size}`, async () => {
      const parts = await measure(page);
      return (await page.evaluate(() => window.innerHeight)) === 640 && parts.dock.height > 0;
    });
    await question().fill("see /missing");
    const send = await shown(dock().getByRole("button", { name: "Send question" }));
    await page.mouse.click(send.centre.x, send.centre.y);
    await dock().getByRole("form", { name: "Ask the Assistant" }).getByRole("alert").waitFor();
    const { question: box } = await checkControls(t, size, "source error", "Send question");
    await page.mouse.click(box.centre.x, box.centre.y);
    await page.keyboard.press("End");
    await page.keyboard.type(" again");
    assert.equal(await question().inputValue(), "see /missing again");
    assert.deepEqual(view.problems, []);
  },
);
