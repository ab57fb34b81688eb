// Long project names at the smallest window: the project view's header keeps a 100-character name
// on one line, cut with an ellipsis and whole in its tooltip, beside its launchers; the sidebar
// shows a project's path when its name is hovered; and empty fields show their placeholder in the
// muted colour, not in the colour of typed text.
import assert from "node:assert/strict";
import { test } from "node:test";
import { projectHeading, screenshot, useJourney } from "../harness.mjs";
import { skip, startProjectView } from "./projectView.mjs";

// 100 characters each: one with blanks, one without.
const SPACED = `Annual report for the regional planning office and every partner of the programme ${"x".repeat(18)}`;
const WORD = `Deliverables${"y".repeat(88)}`;

let page;

const view = useJourney(
  () =>
    startProjectView(
      { [SPACED]: { "notes.md": "# Notes\n" }, [WORD]: { "notes.md": "# Notes\n" } },
      { width: 960, height: 640 },
    ),
  async () => {
    page = view.page;
  },
);

const sidebar = () => page.getByRole("complementary", { name: "Project library" });
const entry = (name) =>
  sidebar().locator(".library-list").getByRole("button", { name, exact: true });

for (const [kind, name] of [
  ["with blanks", SPACED],
  ["without a blank", WORD],
]) {
  test(`a 100-character name ${kind} stays on one line in the header`, { skip }, async () => {
    await entry(name).click();
    const heading = projectHeading(page, name);
    await heading.waitFor();
    const header = await page.locator(".workspace-header").evaluate((element) => {
      const box = (node) => node.getBoundingClientRect();
      const label = element.querySelector("h1 [title]");
      const launchers = element.querySelector(".workspace-launchers");
      return {
        title: label.title,
        text: label.textContent,
        cut: label.scrollWidth > label.clientWidth,
        height: box(label).height,
        right: box(label).right,
        launchers: launchers ? box(launchers).left : null,
        headerRight: box(element).right,
        scrolls: element.scrollWidth > element.clientWidth,
      };
    });
    assert.equal(header.title, name);
    assert.equal(header.text, name);
    assert.ok(header.cut, "the name ends in an ellipsis");
    assert.ok(header.height < 30, `the name takes ${header.height} px`);
    assert.equal(header.scrolls, false, "the header overflows");
    if (header.launchers !== null) {
      assert.ok(header.right <= header.launchers + 0.5, "the name runs under the launchers");
    }
    assert.ok(header.right <= header.headerRight, "the name runs out of the header");
    await screenshot(page, `workspace-names-header-${kind.replaceAll(" ", "-")}`);
  });
}

test("hovering a project's name in the sidebar shows its path", { skip }, async () => {
  const { projects } = await view.value("bootstrap");
  const project = projects.find((candidate) => candidate.name === SPACED);
  const label = entry(SPACED).locator(".entry-label");
  await label.hover();
  // The tooltip is the title of the nearest titled element under the pointer.
  const tooltip = await label.evaluate((element) => {
    const box = element.getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return hit?.closest("[title]")?.getAttribute("title") ?? null;
  });
  assert.equal(tooltip, project.path);
});

test("placeholders use the muted colour, not the text colour", { skip }, async () => {
  const filter = sidebar().getByLabel("Filter projects");
  await filter.fill("");
  // The page's muted colour, #8d8e91; the text colour is #e6e6e7.
  const colour = await filter.evaluate(
    (element) => getComputedStyle(element, "::placeholder").color,
  );
  assert.equal(colour, "rgb(141, 142, 145)");
  assert.deepEqual(view.problems, []);
});
