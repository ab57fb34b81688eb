// The "AI connection" section's endpoint editor against a test host and the loopback fake
// endpoint: the presets' placeholders, the Custom preset enabled and saved, its models, a key
// saved and removed, a typed base URL stopping discovery, and a long model list.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";
import { startFakeEndpoint, waitUntil } from "../harness.mjs";
import {
  answerDialog,
  notice,
  openSettingsJourney,
  openSection,
  skip,
} from "./settingsJourney.mjs";

const EXAMPLE = "https://llm.example.com/v1";
const NO_DISCOVERY = "Save and enable to discover models, or enter a model ID.";

let journey;
let fake;

before(async () => {
  if (skip) return;
  fake = await startFakeEndpoint();
  journey = await openSettingsJourney("ai", ["Alpha"]);
  await openSection(journey.page, "AI connection");
});

after(async () => {
  await journey?.stop();
  await fake?.stop();
});

const presets = () => journey.page.getByRole("group", { name: "Provider presets" });
const editor = () => journey.page.locator(".endpoint-editor");
const baseUrl = () => editor().getByRole("textbox", { name: "Base URL" });
const keyInput = () => editor().getByLabel("API key", { exact: true });
const savedEntry = async (provider) =>
  (await journey.value("bootstrap")).settings.aiProviders.find(
    (entry) => entry.provider === provider,
  );

test("each preset's placeholder is the fresh back end's default base URL", { skip }, async () => {
  const { page, value } = journey;
  const stored = (await value("bootstrap")).settings.aiProviders;
  assert.equal(stored.length, 10);
  for (const entry of stored) {
    const tab = presets().getByRole("button").nth(stored.indexOf(entry));
    await tab.click();
    assert.equal(await tab.getAttribute("aria-pressed"), "true");
    const placeholder = await baseUrl().getAttribute("placeholder");
    assert.equal(placeholder, entry.baseUrl === "" ? EXAMPLE : entry.baseUrl, entry.provider);
  }
  assert.equal(
    await page.locator(".settings-badge", { hasText: "enabled" }).innerText(),
    "1/10 enabled",
  );
});

test(
  "the Custom preset enabled and saved against the fake lists its models",
  { skip },
  async () => {
    const { page } = journey;
    await presets().getByRole("button", { name: "Custom" }).click();
    assert.equal(await baseUrl().inputValue(), "");
    await page.getByRole("switch", { name: "Enable Custom" }).click();
    await page.getByText("2/10 enabled").waitFor();
    await baseUrl().fill(`${fake.origin}/v1`);
    await editor().getByText(NO_DISCOVERY).waitFor();
    assert.ok(await editor().getByRole("button", { name: "Refresh models" }).isDisabled());

    await editor().getByRole("button", { name: "Save provider" }).click();
    // The saved entry has a new catalog, requested without a click.
    await editor().getByText("1 available", { exact: true }).waitFor();
    assert.equal((await savedEntry("custom")).enabled, true);
    await editor().getByRole("button", { name: "Show Model options" }).click();
    await editor().getByRole("option", { name: "fake-model" }).click();
    assert.equal(
      await editor().getByRole("combobox", { name: "Model", exact: true }).inputValue(),
      "fake-model",
    );
    assert.equal(await editor().getByRole("listbox").count(), 0);
  },
);

test("a key is saved from the key field and removed after asking", { skip }, async () => {
  const { page } = journey;
  const saveKey = editor().getByRole("button", { name: "Save key" });
  await keyInput().fill("   ");
  assert.ok(await saveKey.isDisabled());
  await keyInput().press("Enter");
  assert.equal((await savedEntry("custom")).hasKey, false);

  await keyInput().fill("sk-journey-123");
  await keyInput().press("Enter");
  await notice(page).getByText("API key saved securely.").waitFor();
  await editor().getByText("Saved", { exact: true }).waitFor();
  assert.equal(await keyInput().inputValue(), "");
  assert.equal(await keyInput().getAttribute("placeholder"), "•••••••• · enter to replace");
  assert.equal((await savedEntry("custom")).hasKey, true);
  // The catalog is fetched again, now with the key.
  await waitUntil("a model request carrying the key", async () =>
    (await fake.control("requests")).requests.some(
      (request) =>
        request.path.endsWith("/models") &&
        request.headers.some(
          ([name, text]) => /^authorization$/i.test(name) && text === "Bearer sk-journey-123",
        ),
    ),
  );

  await editor().getByRole("button", { name: "Remove key" }).click();
  await answerDialog(page, "Remove Custom API key?", "Remove key");
  await notice(page).getByText("Stored API key removed.").waitFor();
  await editor().getByText("Saved", { exact: true }).waitFor({ state: "detached" });
  assert.equal(await keyInput().getAttribute("placeholder"), "Paste your API key");
  assert.equal((await savedEntry("custom")).hasKey, false);
});

test(
  "300 models show ten options, and Enter takes the first without saving",
  { skip },
  async () => {
    const ids = Array.from({ length: 300 }, (_, index) => `model-${index}`);
    await fake.control("models", { ids });
    await editor().getByRole("button", { name: "Refresh models" }).click();
    await editor().getByText("300 available", { exact: true }).waitFor();
    const model = editor().getByRole("combobox", { name: "Model", exact: true });
    await editor().getByRole("button", { name: "Show Model options" }).click();
    assert.equal(await editor().getByRole("option").count(), 10);
    await model.fill("MODEL-29");
    assert.deepEqual(await editor().getByRole("option").allInnerTexts(), [
      "model-29",
      ...Array.from({ length: 9 }, (_, index) => `model-29${index}`),
    ]);
    const before = (await savedEntry("custom")).model;
    await model.press("Enter");
    assert.equal(await model.inputValue(), "model-29");
    assert.equal(await editor().getByRole("listbox").count(), 0);
    assert.equal((await savedEntry("custom")).model, before, "Enter did not submit the form");
    await model.fill("no-such-model");
    await editor()
      .getByText("No matching models. You can still enter this model ID manually.")
      .waitFor();
    await model.press("Escape");
  },
);

test("a typed base URL stops discovery until the provider is saved", { skip }, async () => {
  const refresh = editor().getByRole("button", { name: "Refresh models" });
  assert.equal(await refresh.isDisabled(), false);
  await baseUrl().fill(`${fake.origin}/v2`);
  await editor().getByText(NO_DISCOVERY).waitFor();
  assert.ok(await refresh.isDisabled());
  assert.equal(
    await refresh.getAttribute("title"),
    "Save and enable this provider to discover models",
  );
  assert.equal(await editor().getByText("300 available").count(), 0);
  await baseUrl().fill(`${fake.origin}/v1`);
  await editor().getByText("300 available", { exact: true }).waitFor();
  assert.deepEqual(journey.problems, []);
});
