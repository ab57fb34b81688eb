// The Assistant's path lookup after a refused permission: choosing an excluded file and cancelling
// "Include excluded sources?" attaches nothing, and once the box is cleared, typing the same token
// again opens the lookup again, whose choice asks once more.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { openProject, showTab, skip, startProjectView } from "./projectView.mjs";
import { useJourney } from "../harness.mjs";

let page;

const view = useJourney(
  () =>
    startProjectView({
      Atlas: { "PROJECT.md": "# Atlas\n", "Secure/handover.md": "Door code 1234.\n" },
    }),
  async () => {
    page = view.page;
  },
);

test("the lookup opens again for a token typed anew after a refusal", { skip }, async () => {
  const workspace = await openProject(page, "Atlas");
  await showTab(workspace, "Assistant");
  const assistant = page.getByRole("region", { name: "Project Assistant" });
  const question = assistant.getByRole("textbox", { name: "Your question" });
  const lookup = page.getByRole("listbox", { name: "Project files and folders" });
  const option = lookup.getByRole("option", { name: /handover\.md/ });

  await question.click();
  await question.pressSequentially("@Secure/hand");
  await option.waitFor();
  assert.match(await option.innerText(), /Permission required/);
  await question.press("Enter");
  const dialog = page.getByRole("dialog", { name: "Include excluded sources?" });
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await assistant.getByRole("region", { name: "Included sources" }).count(), 0);
  assert.equal(await question.inputValue(), "@Secure/hand");
  assert.equal(await lookup.count(), 0, "the chosen token stays dismissed while unchanged");

  await question.fill("");
  await question.pressSequentially("@Secure/hand");
  await option.waitFor();
  // Enter chooses from the open lookup (it would send the question otherwise): the same
  // permission question comes back.
  await question.press("Enter");
  await dialog.getByRole("button", { name: "Cancel" }).click();
  await dialog.waitFor({ state: "detached" });
  assert.equal(await question.inputValue(), "@Secure/hand");
  assert.deepEqual(view.problems, []);
});
