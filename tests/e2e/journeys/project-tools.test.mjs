// The project view's Git tab and launchers inside the test host, on real Git repositories made
// here.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { appendFile } from "node:fs/promises";
import { join } from "node:path";
import { before, test } from "node:test";
import { promisify } from "node:util";
import { useJourney } from "../harness.mjs";
import {
  entryButton,
  openProject,
  showTab,
  skip,
  startProjectView,
  waitUntil,
} from "./projectView.mjs";

const run = promisify(execFile);

let page;

async function git(folder, ...args) {
  await run("git", ["-c", "user.name=Quillet Test", "-c", "user.email=test@example.org", ...args], {
    cwd: folder,
    env: { ...process.env, GIT_CONFIG_GLOBAL: "/dev/null", GIT_CONFIG_NOSYSTEM: "1" },
  });
}

const view = useJourney(
  () =>
    startProjectView({
      Repo: { "PROJECT.md": "# Repo\n", "src/main.c": "int main(void) { return 0; }\n" },
      Unborn: { "PROJECT.md": "# Unborn\n" },
      Plain: { "PROJECT.md": "# Plain\n", "docs/guide.md": "# Guide\n" },
    }),
  async () => {
    page = view.page;
    const repo = join(view.fixture, "Repo");
    await git(repo, "init", "-q", "-b", "main");
    await git(repo, "add", ".");
    await git(repo, "commit", "-q", "-m", "First commit");
    await git(repo, "commit", "-q", "--allow-empty", "-m", "Second commit");
    await appendFile(join(repo, "PROJECT.md"), "changed\n");
    await git(join(view.fixture, "Unborn"), "init", "-q", "-b", "trunk");
  },
);

const sections = (workspace) => workspace.getByRole("navigation", { name: "Project sections" });

test("the project view shows the Git tab and the launchers", { skip }, async () => {
  const workspace = await openProject(page, "Plain");
  const gitTab = sections(workspace).getByRole("button", { name: "Git", exact: true });
  const fileManager = workspace.getByRole("button", { name: "File manager" });
  await sections(workspace).getByRole("button", { name: "Files", exact: true }).waitFor();
  assert.equal(await gitTab.count(), 1);
  assert.equal(await fileManager.count(), 1);
  assert.equal(await workspace.getByRole("button", { name: "More project tools" }).count(), 1);
});

test("Git states: changes, commits, an unborn branch and no repository", { skip }, async () => {
  let workspace = await openProject(page, "Repo");
  await showTab(workspace, "Git");
  const git = workspace.getByRole("region", { name: "Git" });
  await git.getByText("1 changes", { exact: true }).waitFor();
  assert.equal(await git.locator(".git-branch").innerText(), "main");
  const commits = git.getByRole("region", { name: "Recent commits" }).getByRole("listitem");
  assert.equal(await commits.count(), 2);
  assert.match(await commits.first().innerText(), /Second commit/);
  const hash = commits.first().locator("code");
  assert.match(await hash.innerText(), /^[0-9a-f]{7}$/);
  assert.ok((await hash.getAttribute("title")).startsWith(await hash.innerText()));
  const change = git.getByRole("region", { name: "Working tree" }).getByRole("listitem");
  assert.equal(await change.locator(".git-path").innerText(), "PROJECT.md");

  workspace = await openProject(page, "Unborn");
  await showTab(workspace, "Git");
  await workspace.getByText("There are no commits yet.").waitFor();
  assert.equal(await workspace.locator(".git-branch").innerText(), "trunk");

  workspace = await openProject(page, "Plain");
  await showTab(workspace, "Git");
  await workspace.getByRole("heading", { name: "No Git repository" }).waitFor();
});

/** The launches of the host's log, each as an object {program, args, cwd}. */
async function launches() {
  return (await view.log()).launched.map((entry) =>
    typeof entry === "string" ? JSON.parse(entry) : entry,
  );
}

test("launcher labels and the folder a launch starts in", { skip }, async () => {
  const workspace = await openProject(page, "Plain");
  const project = join(view.fixture, "Plain");
  const fileManager = workspace.getByRole("button", { name: "File manager" });
  assert.equal(await fileManager.getAttribute("title"), "Open project in the file manager");
  await fileManager.click();
  // The file manager is the folder's default application, so the folder is opened, not launched.
  await waitUntil("the project folder opened in the file manager", async () =>
    (await view.log()).opened.includes(project),
  );

  await workspace.getByRole("button", { name: "More project tools" }).click();
  const tools = workspace.getByRole("menu", { name: "Project tools" });
  assert.deepEqual((await tools.getByRole("menuitem").allInnerTexts()).slice(0, 2), [
    "Terminal",
    "PowerShell",
  ]);
  const launched = (await launches()).length;
  await tools.getByRole("menuitem", { name: "Terminal" }).click();
  await waitUntil("a terminal in the project", async () => {
    const all = await launches();
    return all.length > launched && all.at(-1).cwd === project;
  });

  await showTab(workspace, "Files");
  await entryButton(workspace, "docs").click({ button: "right" });
  const menu = page.getByRole("menu", { name: "docs" });
  await menu.getByRole("menuitem", { name: "Open in file manager" }).waitFor();
  const before = (await launches()).length;
  await menu.getByRole("menuitem", { name: "Open terminal here" }).click();
  await waitUntil("a terminal in docs", async () => {
    const all = await launches();
    return all.length > before && all.at(-1).cwd === join(project, "docs");
  });
  assert.deepEqual(view.problems, []);
});
