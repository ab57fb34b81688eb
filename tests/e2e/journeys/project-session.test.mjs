// The project view's session inside the test host: a search result opens its file in the Files
// tab with its folder shown, the stored session brings back tabs and the shown folder after a
// reload, and the file preferences decide what is stored.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { projectHeading, useJourney } from "../harness.mjs";
import { openProject, showTab, skip, startProjectView, waitUntil } from "./projectView.mjs";

let page;
let projectId;

const view = useJourney(
  () =>
    startProjectView({
      Journal: {
        "PROJECT.md": "# Journal\n",
        "pineapple.md": "# Pineapple notes\n",
        "days/monday.txt": "monday\n",
      },
    }),
  async () => {
    page = view.page;
    await waitUntil(
      "the first index pass",
      async () => (await view.value("index_status")).lastIndexed > 0,
    );
    projectId = (await view.value("bootstrap")).projects.find((p) => p.name === "Journal").id;
  },
);

const stored = () =>
  page.evaluate((id) => localStorage.getItem(`quillet:workspace:${id}`), projectId);
const activeTab = (workspace) =>
  workspace.getByRole("tablist", { name: "Open files" }).getByRole("tab", { selected: true });

test(
  "a search result in the root opens in the Files tab with the root shown",
  { skip },
  async () => {
    await page.getByRole("button", { name: /Search inside your projects/ }).click();
    await page.getByRole("textbox", { name: "Search files" }).fill("pineapple");
    const hits = page.getByRole("list", { name: "Search results" });
    await hits
      .getByRole("button", { name: /pineapple\.md/ })
      .first()
      .click();
    const workspace = page.getByRole("region", { name: "Journal", exact: true });
    await waitUntil(
      "pineapple.md open",
      async () => (await activeTab(workspace).getAttribute("title")) === "pineapple.md",
    );
    const files = workspace
      .getByRole("navigation", { name: "Project sections" })
      .getByRole("button", { name: "Files", exact: true });
    assert.equal(await files.getAttribute("aria-current"), "page");
    await workspace
      .getByRole("tree", { name: "Project files" })
      .getByRole("button", { name: "days", exact: true })
      .waitFor();
    assert.equal(await workspace.getByRole("button", { name: "Parent folder" }).count(), 0);
  },
);

test(
  "the stored session brings back the tab, the folder and the open files",
  { skip },
  async () => {
    let workspace = await openProject(page, "Journal");
    await showTab(workspace, "Files");
    await workspace
      .getByRole("tree", { name: "Project files" })
      .getByRole("button", { name: "days", exact: true })
      .click();
    await workspace
      .getByRole("tree", { name: "Project files" })
      .getByRole("button", { name: "monday.txt", exact: true })
      .click();
    await waitUntil(
      "monday.txt stored",
      async () => JSON.parse(await stored())?.activeFile === "days/monday.txt",
    );
    assert.deepEqual(JSON.parse(await stored()), {
      tab: "files",
      directory: "days",
      openFiles: ["pineapple.md", "days/monday.txt"],
      activeFile: "days/monday.txt",
      expandedFolders: [],
      explorerVisible: true,
    });
    await page.reload();
    await page.getByRole("complementary", { name: "Project library" }).waitFor();
    workspace = await openProject(page, "Journal");
    await waitUntil(
      "monday.txt active again",
      async () => (await activeTab(workspace).getAttribute("title")) === "days/monday.txt",
    );
    await workspace.getByRole("button", { name: "Parent folder" }).waitFor();
  },
);

test("preferences that keep no tabs or no session store them so", { skip }, async () => {
  const settings = (await view.value("bootstrap")).settings;
  const files = { ...(settings.files ?? {}), rememberSession: true, restoreOpenFiles: false };
  await view.value("save_settings", { settings: { ...settings, files } });
  await page.reload();
  await page.getByRole("complementary", { name: "Project library" }).waitFor();
  let workspace = await openProject(page, "Journal");
  // Without restored tabs the Files tab opens with none, and opening one stores none.
  await workspace.getByRole("tablist", { name: "Open files" }).getByText("Select a file").waitFor();
  await workspace
    .getByRole("tree", { name: "Project files" })
    .getByRole("button", { name: "monday.txt", exact: true })
    .click();
  await waitUntil(
    "monday.txt active",
    async () => (await activeTab(workspace).getAttribute("title")) === "days/monday.txt",
  );
  await waitUntil("no stored tabs", async () => {
    const session = JSON.parse(await stored());
    return session.openFiles.length === 0 && session.activeFile === "" && session.tab === "files";
  });

  await view.value("save_settings", {
    settings: { ...settings, files: { ...files, rememberSession: false } },
  });
  await page.reload();
  await page.getByRole("complementary", { name: "Project library" }).waitFor();
  workspace = await openProject(page, "Journal");
  await projectHeading(page, "Journal").waitFor();
  await showTab(workspace, "Files");
  await waitUntil("the session stored as null", async () => (await stored()) === "null");
  assert.deepEqual(view.problems, []);
});
