// Sources of the Assistant against the test host and the loopback fake endpoint: a path chosen
// in the lookup is attached and its text reaches the provider, an excluded file asks for
// permission and Cancel attaches nothing, typed paths are prepared when the question is sent
// (or stop it with the source error), a folder ticked in the global context picker reaches the
// provider, and a folder dragged from the explorer or included from its menu, or a document
// included from its preview, is attached; a source removed from the keyboard hands the focus on.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startAssistantView } from "./assistantJourney.mjs";
import { entryButton, openProject, showTab, skip, waitUntil } from "./projectView.mjs";
import { useJourney } from "../harness.mjs";

const NOTES = "Launch planned for Friday NOTES-7731.";
const GUIDE = "Deployment guide GUIDE-4711.";

let page;

const view = useJourney(
  () =>
    startAssistantView({
      Website: {
        "PROJECT.md": "# Website\n",
        "notes.md": `${NOTES}\n`,
        ".env": "API_TOKEN=do-not-share\n",
        "docs/guide.md": `${GUIDE}\n`,
        "table.csv": "name,score\nAda,3\n",
        "plan.txt": "Plan\n",
        "todo.txt": "Todo\n",
      },
    }),
  async () => {
    page = view.page;
  },
);

const assistant = () => page.getByRole("region", { name: "Project Assistant" });
const question = () => assistant().getByRole("textbox", { name: "Your question" });
const attached = () => assistant().getByRole("region", { name: "Included sources" });

/** The bodies of the chat completions the fake answered so far. */
async function providerBodies() {
  const { requests } = await view.fake.control("requests");
  return requests
    .filter((request) => request.path.startsWith("/v1/chat/completions"))
    .map((request) => request.body);
}

async function send(scopeRegion) {
  const button = scopeRegion.getByRole("button", { name: "Send question" });
  await waitUntil("sending allowed", () => button.isEnabled());
  await button.click();
}

async function openProjectAssistant() {
  const workspace = await openProject(page, "Website");
  await showTab(workspace, "Assistant");
  await question().waitFor();
  return workspace;
}

test("a lookup choice attaches notes.md and its text reaches the provider", { skip }, async () => {
  await openProjectAssistant();
  await question().click();
  await question().pressSequentially("Summarise @no");
  const lookup = assistant().page().getByRole("listbox", { name: "Project files and folders" });
  await lookup.getByRole("option", { name: /notes\.md/ }).waitFor();
  await question().press("Enter");
  await attached().getByRole("button", { name: "Remove source notes.md" }).waitFor();
  assert.equal(await question().inputValue(), "Summarise ");

  await view.fake.queueReply("Noted.");
  await send(assistant());
  // The pending reply is an "Assistant response" from the moment the question is sent: only the
  // reply's text says that the provider has been asked.
  await assistant()
    .getByRole("article", { name: "Assistant response" })
    .filter({ hasText: "Noted." })
    .waitFor();
  await waitUntil("the attached list to empty", async () => (await attached().count()) === 0);
  assert.ok((await providerBodies()).some((body) => body.includes("NOTES-7731")));
});

test("an excluded .env asks for permission and Cancel attaches nothing", { skip }, async () => {
  await question().fill("");
  await question().pressSequentially("@.en");
  const option = page
    .getByRole("listbox", { name: "Project files and folders" })
    .getByRole("option", { name: /\.env/ });
  await option.waitFor();
  assert.match(await option.innerText(), /Permission required/);
  await option.click();
  const dialog = page.getByRole("dialog", { name: "Include excluded sources?" });
  await dialog.getByRole("region", { name: "Sources requiring permission" }).waitFor();
  assert.match(await dialog.innerText(), /Project root\s+\.env/);
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await attached().count(), 0);
  assert.equal(await question().inputValue(), "@.en");
});

test("typed paths are prepared on send, and a missing one stops it", { skip }, async () => {
  await question().fill("see /docs please");
  await view.fake.queueReply("Read the guide.");
  const before = (await providerBodies()).length;
  await send(assistant());
  await waitUntil("the folder's text at the provider", async () => {
    const bodies = await providerBodies();
    return bodies.length > before && bodies.at(-1).includes("GUIDE-4711");
  });
  await waitUntil("the question cleared", async () => (await question().inputValue()) === "");

  await question().fill("see /missing");
  await send(assistant());
  const card = assistant().getByRole("alert");
  await card.waitFor();
  assert.equal(await question().inputValue(), "see /missing");
  assert.equal((await providerBodies()).length, before + 1);
});

test("a folder dragged from the explorer is attached", { skip }, async () => {
  await question().fill("");
  await assistant().getByRole("button", { name: "Pin assistant to side" }).click();
  const workspace = page.getByRole("region", { name: "Website", exact: true });
  await showTab(workspace, "Files");
  const docked = page.getByRole("region", { name: "Project Assistant" });
  const input = docked.locator(".composer-input");
  await entryButton(workspace, "docs").dragTo(input);
  await docked
    .getByRole("region", { name: "Included sources" })
    .getByRole("button", { name: "Remove source docs" })
    .waitFor();
  await docked.getByRole("button", { name: "Unpin assistant" }).click();
});

test("Include in Assistant on a folder in the explorer attaches it", { skip }, async () => {
  const workspace = page.getByRole("region", { name: "Website", exact: true });
  await showTab(workspace, "Files");
  const docked = page.getByRole("region", { name: "Project Assistant" });
  const docsSource = docked
    .getByRole("region", { name: "Included sources" })
    .getByRole("button", { name: "Remove source docs" });
  const include = async () => {
    await entryButton(workspace, "docs").click({ button: "right" });
    await page
      .getByRole("menu", { name: "docs" })
      .getByRole("menuitem", { name: "Include in Assistant" })
      .click();
  };
  // The unpinned Assistant is pinned beside the files and prepares the folder.
  await include();
  await docsSource.waitFor();
  // Each request is handled anew: after removing the folder, including it again attaches it.
  await docsSource.click();
  await docsSource.waitFor({ state: "detached" });
  await include();
  await docsSource.waitFor();
  await docsSource.click();
  await docked.getByRole("button", { name: "Unpin assistant" }).click();
});

test("Include in Assistant in a document preview attaches the document", { skip }, async () => {
  const workspace = page.getByRole("region", { name: "Website", exact: true });
  await showTab(workspace, "Files");
  await entryButton(workspace, "table.csv").click();
  await workspace.getByRole("button", { name: "Include in Assistant", exact: true }).click();
  const docked = page.getByRole("region", { name: "Project Assistant" });
  const source = docked
    .getByRole("region", { name: "Included sources" })
    .getByRole("button", { name: "Remove source table.csv" });
  await source.waitFor();
  await source.click();
  await docked.getByRole("button", { name: "Unpin assistant" }).click();
});

test(
  "Remove source from the keyboard hands the focus on, last to the question",
  { skip },
  async () => {
    const workspace = page.getByRole("region", { name: "Website", exact: true });
    await showTab(workspace, "Assistant");
    await question().fill("");
    const lookup = page.getByRole("listbox", { name: "Project files and folders" });
    const remove = (path) => attached().getByRole("button", { name: `Remove source ${path}` });
    for (const file of ["plan.txt", "todo.txt"]) {
      await question().pressSequentially(`@${file.slice(0, 2)}`);
      await lookup.getByRole("option", { name: file }).waitFor();
      await question().press("Enter");
      await remove(file).waitFor();
      await waitUntil("the token taken out", async () => (await question().inputValue()) === "");
    }

    await remove("plan.txt").focus();
    await page.keyboard.press("Enter");
    await remove("plan.txt").waitFor({ state: "detached" });
    assert.ok(await remove("todo.txt").evaluate((button) => button === document.activeElement));
    // None left after it: the question box, where typing goes on.
    await page.keyboard.press("Space");
    await attached().waitFor({ state: "detached" });
    await page.keyboard.type("Next question");
    assert.equal(await question().inputValue(), "Next question");
    await question().fill("");
  },
);

test("a folder ticked in the global context reaches the provider", { skip }, async () => {
  await page.getByRole("button", { name: "Global Assistant" }).click();
  const global = page.getByRole("region", { name: "Global Assistant" });
  await global.getByRole("button", { name: "Choose project context" }).click();
  const picker = page.getByRole("dialog", { name: "Include project context" });
  await picker.getByRole("button", { name: /Website/ }).click();
  await picker.getByRole("checkbox", { name: "Include Website docs" }).check();
  await picker.getByRole("button", { name: "Close project context picker" }).click();
  await global
    .getByRole("region", { name: "Included project context" })
    .getByText("Website › docs")
    .waitFor();

  await global.getByRole("textbox", { name: "Your question" }).fill("What does the guide say?");
  await view.fake.queueReply("It explains deployment.");
  const before = (await providerBodies()).length;
  await send(global);
  await waitUntil("the ticked folder's text at the provider", async () => {
    const bodies = await providerBodies();
    return bodies.length > before && bodies.at(-1).includes("GUIDE-4711");
  });
  // The selection survives the send for the next question.
  await global.getByText("Website › docs").waitFor();
});
