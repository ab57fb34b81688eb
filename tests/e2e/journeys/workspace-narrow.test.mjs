// The project view at the smallest window (960 × 640) with the Assistant pinned beside Files: the
// explorer keeps to its share of what the Assistant leaves, so the editor and its tab strip stay
// usable; with the sidebar widened until the workspace is 600 px or narrower, the Assistant moves
// below the files. Screenshots of both states go to the artifacts.
import assert from "node:assert/strict";
import { test } from "node:test";
import { reachable, screenshot, useJourney } from "../harness.mjs";
import {
  entryButton,
  openProject,
  showTab,
  skip,
  startProjectView,
  waitUntil,
} from "./projectView.mjs";

let page;

const view = useJourney(
  () =>
    startProjectView(
      { Website: { "README.md": "# Website\n\nLaunch notes.\n", "docs/guide.md": "# Guide\n" } },
      { width: 960, height: 640 },
    ),
  async () => {
    page = view.page;
  },
);

/** The boxes of the view's parts, read in one step of the page. */
function measure() {
  return page.evaluate(() => {
    const box = (selector) => {
      const element = document.querySelector(selector);
      if (!element) return null;
      const { x, y, width, height } = element.getBoundingClientRect();
      return { x, y, width, height, right: x + width, bottom: y + height };
    };
    return {
      workspace: box(".workspace"),
      body: box(".workspace-body"),
      files: box(".workspace-content"),
      explorer: box(".explorer-column"),
      column: box(".file-column"),
      strip: box(".open-file-tabs"),
      tab: box(".file-tab.current"),
      dock: box(".assistant-dock"),
      // The rightmost edge of the explorer's own buttons.
      explorerButtons: Math.max(
        ...[...document.querySelectorAll(".explorer-column .explorer-head button")].map(
          (button) => button.getBoundingClientRect().right,
        ),
      ),
    };
  });
}

test("at 960 × 640 the docked Assistant leaves a usable editor", { skip }, async () => {
  const workspace = await openProject(page, "Website");
  await showTab(workspace, "Files");
  await entryButton(workspace, "README.md").click();
  await workspace.getByRole("tab", { name: "README.md" }).waitFor();
  await showTab(workspace, "Assistant");
  await workspace.getByRole("button", { name: "Pin assistant to side" }).click();
  const dock = workspace.getByRole("complementary", { name: "Assistant" });
  await dock.getByRole("button", { name: "Unpin assistant" }).waitFor();
  await workspace.getByRole("tab", { name: "README.md" }).waitFor();

  const parts = await measure();
  await screenshot(page, "workspace-narrow-960x640-docked");
  assert.ok(parts.workspace.width <= 850, `the workspace is ${parts.workspace.width} px wide`);
  assert.ok(
    parts.explorer.width <= parts.files.width * 0.38 + 1,
    `explorer ${parts.explorer.width} px of a ${parts.files.width} px files area`,
  );
  assert.ok(parts.column.width >= 150, `the editor column is ${parts.column.width} px wide`);
  assert.ok(parts.explorerButtons <= parts.explorer.right + 0.5, "explorer buttons run out");
  assert.ok(
    parts.tab.x >= parts.strip.x - 0.5 && parts.tab.right <= parts.strip.right + 0.5,
    `the README.md tab ${JSON.stringify(parts.tab)} in the strip ${JSON.stringify(parts.strip)}`,
  );
  assert.ok(parts.dock.x >= parts.column.right - 0.5, "the Assistant stands right of the editor");
});

test("at 600 px or less the docked Assistant moves below the files", { skip }, async () => {
  const workspace = page.getByRole("region", { name: "Website", exact: true });
  // The widest sidebar leaves the workspace 960 − rail − 420 px.
  await page.getByRole("separator", { name: "Resize project library" }).focus();
  await page.keyboard.press("End");
  const dock = workspace.getByRole("complementary", { name: "Assistant" });
  await waitUntil("the Assistant below the files", async () => {
    const parts = await measure();
    return parts.workspace.width <= 600 && parts.dock.y >= parts.files.bottom - 0.5;
  });

  const parts = await measure();
  assert.ok(
    Math.abs(parts.dock.height - parts.body.height * 0.48) <= 1,
    `the Assistant is ${parts.dock.height} px of a ${parts.body.height} px body`,
  );
  assert.ok(Math.abs(parts.dock.width - parts.body.width) <= 1, "the Assistant takes the width");
  assert.equal(await dock.getByRole("separator", { name: "Resize assistant" }).count(), 0);
  // The composer leaves the Assistant's heading and its buttons free.
  const unpin = dock.getByRole("button", { name: "Unpin assistant" });
  assert.ok(await reachable(unpin), "Unpin assistant is covered");
  assert.ok(
    parts.explorer.width <= parts.files.width * 0.38 + 1,
    `explorer ${parts.explorer.width} px of a ${parts.files.width} px files area`,
  );
  assert.ok(parts.tab.right <= parts.strip.right + 0.5, "the README.md tab fits its strip");
  await screenshot(page, "workspace-narrow-600-below");
  assert.deepEqual(view.problems, []);
});
