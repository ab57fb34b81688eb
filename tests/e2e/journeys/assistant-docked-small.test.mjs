// The docked Assistant at its smallest sizes against the test host and the loopback fake
// endpoint: below the files at 760 × 640 and at 960 × 640 with the library sidebar widened (the
// real window's minimum size), the transcript gives way to what the user opened. With nothing
// scrolled first, the open history's two chats take a real click at their centres and the click
// opens the other chat; a failed send with the history open shows its error card's title and
// first sentence, uncovered. With the card shown and three attached files, wheel steps of 74 px
// (the real window's notch) over the composer's scrolling area bring every control of its input
// box, each "Remove source" and the access picker among them, to where it takes a click at its
// centre, and a real click there removes a source.
import assert from "node:assert/strict";
import { test } from "node:test";
import { screenshot, useJourney } from "../harness.mjs";
import { dockBelowFilesAt, dockOf, includeFile, measure, shown } from "./assistantDock.mjs";
import { startAssistantView } from "./assistantJourney.mjs";
import { openProject, showTab, skip, waitUntil } from "./projectView.mjs";

const NOTCH = 74;
const FILES = ["notes.md", "todo.md", "plan.md"];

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
          "plan.md": "1. write the page\n",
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
const send = () => dock().getByRole("button", { name: "Send question" });
const history = () => dock().getByRole("complementary", { name: "Chat history" });
const attached = () => dock().getByRole("region", { name: "Included sources" });
const removeButtons = () => attached().getByRole("button", { name: /^Remove source / });
const card = () => dock().getByRole("form", { name: "Ask the Assistant" }).getByRole("alert");

async function ask(text, reply) {
  await view.fake.queueReply(reply);
  await question().fill(text);
  await waitUntil("sending allowed", () => send().isEnabled());
  await question().press("Enter");
  await dock()
    .getByRole("article", { name: "Assistant response" })
    .filter({ hasText: reply })
    .waitFor();
}

const include = (file) => includeFile(page, workspace, file);

/** Fails unless nothing in the composer is scrolled: the hit tests see the dock as it opened. */
async function assertUnscrolled(name) {
  assert.equal(
    (await measure(page)).scrolled,
    false,
    `${name}: something in the dock was scrolled`,
  );
}

/** Fails unless the question box and Send take a click at their centres. */
async function assertQuestionInView(name) {
  assert.ok((await shown(question())).takesClick, `${name}: the question box takes no click`);
  assert.ok((await shown(send())).takesClick, `${name}: Send takes no click`);
}

/**
 * Each line of the first sentence of an element's text: whether it lies inside the window and
 * every clipping ancestor, and whether its centre hits the element.
 */
function firstSentenceLines(locator) {
  return locator.evaluate((element) => {
    const text = element.firstChild;
    const end = /^.*?[.!?](\s|$)/s.exec(text.data)?.[0].trimEnd().length ?? text.data.length;
    const range = document.createRange();
    range.setStart(text, 0);
    range.setEnd(text, end);
    let top = 0;
    let bottom = window.innerHeight;
    for (let above = element.parentElement; above !== null; above = above.parentElement) {
      if (getComputedStyle(above).overflowY === "visible") continue;
      const clip = above.getBoundingClientRect();
      top = Math.max(top, clip.top);
      bottom = Math.min(bottom, clip.bottom);
    }
    return [...range.getClientRects()].map((line) => {
      const hit = document.elementFromPoint(line.x + line.width / 2, line.y + line.height / 2);
      return {
        y: Math.round(line.top),
        inside: line.top >= top - 0.5 && line.bottom <= bottom + 0.5,
        takesClick: hit !== null && element.contains(hit),
      };
    });
  });
}

/**
 * The controls of the composer's input box (its buttons, disclosures and pickers) whose centre
 * takes a click now.
 */
function controlsTakingClicks() {
  return dock()
    .locator(".composer-input")
    .evaluate((input) =>
      [...input.querySelectorAll("button, summary, select, textarea, [role='combobox']")]
        .filter((control) => control.getClientRects().length > 0)
        .map((control) => {
          const { x, y, width, height } = control.getBoundingClientRect();
          const hit = document.elementFromPoint(x + width / 2, y + height / 2);
          const name = control.getAttribute("aria-label") ?? control.textContent.trim();
          return { name, takesClick: hit !== null && control.contains(hit) };
        }),
    );
}

/**
 * What a wheel notch at `point` can scroll: the room left below and above in the nearest
 * scrolling area under the point that can still move that way (as the browser picks it), and the
 * sum of the scroll positions of the dock's areas, which a notch changes.
 */
function wheelRoom(point) {
  return page.evaluate(({ x, y }) => {
    const aside = document.querySelector(".assistant-dock");
    const areas = [aside, ...aside.querySelectorAll("*")].filter((e) => e.tagName !== "TEXTAREA");
    const room = { down: 0, up: 0 };
    for (let area = document.elementFromPoint(x, y); area !== null; area = area.parentElement) {
      if (!["auto", "scroll"].includes(getComputedStyle(area).overflowY)) continue;
      const below = area.scrollHeight - area.clientHeight - area.scrollTop;
      if (room.down === 0 && below > 0.5) room.down = below;
      if (room.up === 0 && area.scrollTop > 0.5) room.up = area.scrollTop;
    }
    return { ...room, total: areas.reduce((sum, area) => sum + area.scrollTop, 0) };
  }, point);
}

/** Turns the wheel one notch at the mouse (down for 1, up for -1) and waits until it scrolled. */
async function notch(mouse, direction, what) {
  const before = await wheelRoom(mouse);
  const distance = Math.min(NOTCH, direction > 0 ? before.down : before.up);
  await page.mouse.wheel(0, direction * NOTCH);
  await waitUntil(what, async () => {
    const after = await wheelRoom(mouse);
    return Math.abs(after.total - before.total) >= distance - 1;
  });
}

test("the docked Assistant yields its transcript at its smallest sizes", { skip }, async (t) => {
  workspace = await openProject(page, "Website");
  await showTab(workspace, "Assistant");
  await workspace.getByRole("button", { name: "Pin assistant to side" }).click();
  await dock().getByRole("button", { name: "Unpin assistant" }).waitFor();
  await ask("Plan the launch", "Launch on Friday.");
  const newChat = dock().getByRole("button", { name: "New chat" });
  await newChat.click();
  await dock().getByRole("heading", { name: "What are you working on?" }).waitFor();
  // Enabled again once the operation is over, and with it the composer's reset.
  await waitUntil("the new chat ready", () => newChat.isEnabled());
  await ask("Draft the notes", "The notes are drafted.");
  const chats = [
    { title: "Plan the launch", reply: "Launch on Friday." },
    { title: "Draft the notes", reply: "The notes are drafted." },
  ];
  const toggle = dock().getByRole("button", { name: "Toggle chat history" });

  const sizes = [
    { width: 760, height: 640, sidebar: "" },
    { width: 960, height: 640, sidebar: " wide library" },
  ];
  for (const [turn, { width, height, sidebar }] of sizes.entries()) {
    const size = `${width}x${height}${sidebar}`;
    await dockBelowFilesAt(page, { width, height, sidebar });

    // Choosing a chat: both rows take a click where they show, and the click opens the other.
    await toggle.click();
    await history().waitFor();
    await assertUnscrolled(`${size} history`);
    const rows = [];
    for (const { title } of chats) {
      const row = history().getByRole("button", { name: title });
      rows.push({ title, row, box: await shown(row) });
    }
    await screenshot(page, `assistant-docked-small-${turn}-history`);
    t.diagnostic(
      `${size} history: ${Math.round((await history().boundingBox()).height)} px, rows ` +
        rows.map(({ title, box }) => `"${title}" ${Math.round(box.visible)} px`).join(", ") +
        `, transcript ${Math.round((await measure(page)).transcript.height)} px`,
    );
    for (const { title, box } of rows) {
      assert.ok(box.takesClick, `${size}: the history row "${title}" takes no click`);
    }
    await assertQuestionInView(`${size} history`);
    const current = await Promise.all(rows.map(({ row }) => row.getAttribute("aria-current")));
    const target = rows[current.indexOf(null)];
    assert.ok(target !== undefined, `${size}: no chat to switch to`);
    await page.mouse.click(target.box.centre.x, target.box.centre.y);
    await waitUntil(
      `"${target.title}" opened`,
      async () =>
        (await target.row.getAttribute("aria-current")) === "true" &&
        (await target.row.isEnabled()),
    );
    const { reply } = chats.find(({ title }) => title === target.title);
    await dock()
      .getByRole("article", { name: "Assistant response" })
      .filter({ hasText: reply })
      .waitFor();

    // A failed send with the history open: the card's title and first sentence show uncovered.
    // The missing path is not at the end of the question, where the path lookup would stay open.
    for (const file of FILES) await include(file);
    await question().fill("see /missing now");
    await waitUntil("sending allowed", () => send().isEnabled());
    const sendBox = await shown(send());
    await page.mouse.click(sendBox.centre.x, sendBox.centre.y);
    await card().waitFor();
    await assertUnscrolled(`${size} history and error`);
    const title = await shown(card().locator(".assistant-error-title"));
    const lines = await firstSentenceLines(card().locator(".assistant-error-message"));
    await screenshot(page, `assistant-docked-small-${turn}-history-error`);
    t.diagnostic(
      `${size} history and error: card ${Math.round((await shown(card())).visible)} px shown, ` +
        `title y ${Math.round(title.y)}, first sentence lines y ${lines.map(({ y }) => y).join(", ")}`,
    );
    assert.ok(title.takesClick, `${size}: the card's title is covered or out of view`);
    assert.ok(title.visible >= title.bottom - title.y - 0.5, `${size}: the card's title is cut`);
    assert.ok(lines.length > 0, `${size}: the card has no first sentence`);
    for (const [index, line] of lines.entries()) {
      assert.ok(line.inside, `${size}: line ${index + 1} of the first sentence is cut`);
      assert.ok(line.takesClick, `${size}: line ${index + 1} of the first sentence is covered`);
    }
    await assertQuestionInView(`${size} history and error`);
    assert.equal(await removeButtons().count(), FILES.length);

    // Wheel notches over the composer's scrolling area, just above the question box, bring
    // every control of the input box to where it takes a click.
    await toggle.click();
    await history().waitFor({ state: "detached" });
    await assertUnscrolled(`${size} error`);
    await assertQuestionInView(`${size} error`);
    const composer = await dock().locator(".composer").boundingBox();
    const questionBox = await shown(question());
    const mouse = { x: composer.x + composer.width / 2, y: questionBox.y - 6 };
    await page.mouse.move(mouse.x, mouse.y);
    const reached = new Map();
    const note = (controls) => {
      for (const { name, takesClick } of controls) {
        reached.set(name, (reached.get(name) ?? false) || takesClick);
      }
    };
    note(await controlsTakingClicks());
    let notches = 0;
    while ((await wheelRoom(mouse)).down > 0.5) {
      notches += 1;
      await notch(mouse, 1, `notch ${notches} scrolled`);
      note(await controlsTakingClicks());
      await assertQuestionInView(`${size} after notch ${notches}`);
    }
    t.diagnostic(
      `${size} error and three files: ${notches} notches; ` +
        [...reached].map(([name, hit]) => `${name} ${hit ? "took a click" : "missed"}`).join(", "),
    );
    for (const name of [...FILES.map((file) => `Remove source ${file}`), "Assistant access"]) {
      assert.ok(reached.has(name), `${size}: no control "${name}" in the composer`);
    }
    const missed = [...reached].filter(([, hit]) => !hit).map(([name]) => name);
    assert.deepEqual(missed, [], `${size}: never took a click at its centre`);

    // Back up by notches until a "Remove source" takes a click, then a real click removes it.
    let remove = null;
    while (remove === null) {
      for (const file of FILES) {
        const button = attached().getByRole("button", { name: `Remove source ${file}` });
        const box = await shown(button);
        if (box.takesClick) {
          remove = { file, box };
          break;
        }
      }
      if (remove !== null) break;
      assert.ok(
        (await wheelRoom(mouse)).up > 0.5,
        `${size}: no Remove source took a click on the way back`,
      );
      await notch(mouse, -1, "a notch back scrolled");
    }
    await page.mouse.click(remove.box.centre.x, remove.box.centre.y);
    await attached()
      .getByRole("button", { name: `Remove source ${remove.file}` })
      .waitFor({ state: "detached" });
    assert.equal(await removeButtons().count(), FILES.length - 1);

    // A send that works clears the card and takes the remaining sources along.
    await ask("Thanks", `Noted ${turn}.`);
    await card().waitFor({ state: "detached" });
    assert.equal(await attached().count(), 0);
  }
  assert.deepEqual(view.problems, []);
});
