// The "Tools & launchers" section against a test host: custom tools saved, edited and removed,
// and the supported tools' detection on private desktops, one bare and one where the scripted
// agents stand in for the command-line tools, a program file for Cursor's app and a desktop file
// for the codex links.
import assert from "node:assert/strict";
import { chmod, mkdir, mkdtemp, rm, symlink, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, test } from "node:test";
import { TEST_HOST } from "../harness.mjs";
import {
  answerDialog,
  banner,
  notice,
  openSettingsJourney,
  openSection,
  skip,
} from "./settingsJourney.mjs";

const BUILD = dirname(TEST_HOST);
const folders = [];
after(async () => {
  for (const folder of folders) await rm(folder, { recursive: true, force: true });
});

/** A private home and XDG folders; `installed` puts fake programs and a codex link handler in. */
async function privateDesktop(installed) {
  const root = await mkdtemp(join(tmpdir(), "quillet-e2e-desktop-"));
  folders.push(root);
  const bin = join(root, "bin");
  await mkdir(join(root, "data", "applications"), { recursive: true });
  await mkdir(join(root, "home"));
  await mkdir(bin);
  if (installed) {
    await writeFile(join(bin, "cursor"), "#!/bin/sh\nexit 0\n");
    await chmod(join(bin, "cursor"), 0o755);
    await symlink(join(BUILD, "quillet-fake-agent"), join(bin, "claude"));
    await symlink(join(BUILD, "quillet-fake-agent"), join(bin, "codex"));
    const applications = join(root, "data", "applications");
    await writeFile(
      join(applications, "quillet-codex.desktop"),
      "[Desktop Entry]\nType=Application\nName=Codex\nExec=/bin/true %u\nMimeType=x-scheme-handler/codex;\n",
    );
    await writeFile(
      join(applications, "mimeinfo.cache"),
      "[MIME Cache]\nx-scheme-handler/codex=quillet-codex.desktop;\n",
    );
  }
  return {
    PATH: `${bin}:/usr/bin:/bin`,
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_DATA_DIRS: join(root, "none"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_CONFIG_DIRS: join(root, "none"),
  };
}

const row = (page, name) =>
  page.getByRole("list", { name: "Supported tools" }).getByRole("listitem", { name, exact: true });
const status = (page, name) =>
  row(page, name)
    .getByRole("button", { name: `${name} launch options` })
    .locator("small");

test("a custom tool is saved, edited (moving last) and removed", { skip }, async () => {
  const journey = await openSettingsJourney("tools", ["Alpha"], {
    env: await privateDesktop(false),
  });
  try {
    const { page, value } = journey;
    await openSection(page, "Tools & launchers");
    await page.getByText("No custom tools yet.").waitFor();
    const editor = page.getByRole("form", { name: "Tool editor" });
    const arguments_ = editor.getByRole("textbox", { name: "Arguments" });
    const addTool = async (name, executable) => {
      await page.getByRole("button", { name: "Add tool" }).click();
      assert.equal(await arguments_.inputValue(), '[\n  "{{project}}"\n]');
      await editor.getByRole("textbox", { name: "Display name" }).fill(name);
      await editor.getByRole("textbox", { name: "Executable" }).fill(executable);
      await editor.getByRole("button", { name: "Save tool" }).click();
      await notice(page)
        .getByText("Tool saved. Find it in the project’s more-tools menu.")
        .waitFor();
      await editor.waitFor({ state: "detached" });
    };
    await addTool("Editor One", "/usr/bin/one");
    await addTool("Editor Two", " /usr/bin/two ");

    // A refused argument text keeps the editor open with what was typed.
    await page.getByRole("button", { name: "Add tool" }).click();
    await editor.getByRole("textbox", { name: "Display name" }).fill("Broken");
    await editor.getByRole("textbox", { name: "Executable" }).fill("broken");
    await arguments_.fill('"{{project}}"');
    await editor.getByRole("button", { name: "Save tool" }).click();
    await banner(page)
      .getByText('Arguments must be a JSON array of strings, for example ["{{project}}"].')
      .waitFor();
    assert.equal(await arguments_.inputValue(), '"{{project}}"');
    await editor.getByRole("button", { name: "Close tool editor" }).click();

    const custom = page.getByRole("list", { name: "Custom tools" });
    await custom
      .getByRole("listitem", { name: "Editor One" })
      .getByRole("button", { name: "Edit", exact: true })
      .click();
    assert.equal(await editor.getByRole("heading").innerText(), "Edit tool");
    await editor.getByRole("textbox", { name: "Display name" }).fill("Editor Uno");
    await arguments_.fill('["--new-window", "{{project}}"]');
    await editor.getByRole("button", { name: "Save tool" }).click();
    await editor.waitFor({ state: "detached" });
    const names = async () => (await value("bootstrap")).settings.tools.map((tool) => tool.name);
    assert.deepEqual(await names(), ["Editor Two", "Editor Uno"]);
    assert.deepEqual(await custom.locator("strong").allInnerTexts(), ["Editor Two", "Editor Uno"]);
    const [two, uno] = (await value("bootstrap")).settings.tools;
    assert.equal(two.executable, "/usr/bin/two");
    assert.deepEqual(uno.args, ["--new-window", "{{project}}"]);

    await page.getByRole("button", { name: "Remove Editor Two" }).click();
    await answerDialog(page, "Remove launcher?", "Remove launcher");
    await notice(page).getByText("Tool removed.").waitFor();
    assert.deepEqual(await names(), ["Editor Uno"]);
    assert.deepEqual(journey.problems, []);
  } finally {
    await journey.stop();
  }
});

test(
  "detection on a bare desktop: nothing installed, an enabled tool can still be switched off",
  { skip },
  async () => {
    const journey = await openSettingsJourney("detect-bare", ["Alpha"], {
      env: await privateDesktop(false),
    });
    try {
      const { page, value } = journey;
      await openSection(page, "Tools & launchers");
      for (const name of ["Cursor", "Claude", "Codex"]) {
        await status(page, name).getByText("Not installed", { exact: true }).waitFor();
      }
      assert.ok(await page.getByRole("switch", { name: "Enable Claude launcher" }).isDisabled());
      const cursor = page.getByRole("switch", { name: "Enable Cursor launcher" });
      assert.equal(await cursor.getAttribute("aria-checked"), "true");
      await cursor.click();
      await page.waitForFunction(
        () =>
          document
            .querySelector('[aria-label="Enable Cursor launcher"]')
            ?.getAttribute("aria-checked") === "false",
      );
      assert.deepEqual((await value("bootstrap")).settings.supportedTools, {
        cursor: { enabled: false, desktop: true, cli: false },
        claude: { enabled: false, desktop: false, cli: false },
        codex: { enabled: false, desktop: false, cli: false },
      });
      assert.ok(
        await cursor.isDisabled(),
        "switched off and not installed, it cannot come back on",
      );
      assert.deepEqual(journey.problems, []);
    } finally {
      await journey.stop();
    }
  },
);

test("detection with installed programs, CLIs and a link handler", { skip }, async () => {
  const journey = await openSettingsJourney("detect-installed", ["Alpha"], {
    env: await privateDesktop(true),
  });
  try {
    const { page, value } = journey;
    await openSection(page, "Tools & launchers");
    for (const [name, text] of [
      ["Cursor", "Desktop installed"],
      ["Claude", "CLI installed"],
      ["Codex", "Desktop and CLI installed"],
    ]) {
      await status(page, name).getByText(text, { exact: true }).waitFor();
    }
    // Claude has only its CLI: switching it on takes the CLI.
    await page.getByRole("switch", { name: "Enable Claude launcher" }).click();
    await page.getByRole("button", { name: "Claude launch options" }).click();
    const claudeCli = page.getByRole("switch", { name: "Enable Claude CLI" });
    await page.waitForFunction(
      () =>
        document.querySelector('[aria-label="Enable Claude CLI"]')?.getAttribute("aria-checked") ===
        "true",
    );
    assert.equal(
      await row(page, "Claude")
        .getByRole("listitem", { name: "Claude Desktop" })
        .locator("small")
        .innerText(),
      "Not installed",
    );
    assert.ok(await page.getByRole("switch", { name: "Enable Claude Desktop" }).isDisabled());
    // Turning off its only variant disables the tool.
    await claudeCli.click();
    await page.waitForFunction(
      () =>
        document
          .querySelector('[aria-label="Enable Claude launcher"]')
          ?.getAttribute("aria-checked") === "false",
    );
    assert.deepEqual((await value("bootstrap")).settings.supportedTools.claude, {
      enabled: false,
      desktop: false,
      cli: false,
    });
    // "Detect installed" runs again and reaches the same answer.
    await page.getByRole("button", { name: "Detect installed" }).click();
    await status(page, "Codex").getByText("Desktop and CLI installed", { exact: true }).waitFor();
    assert.deepEqual(journey.problems, []);
  } finally {
    await journey.stop();
  }
});
