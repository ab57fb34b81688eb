#!/usr/bin/env node
// The page's cost of an integration workspace: the production build of the front end (ui/dist)
// in Chromium, with a shell object that answers `integration_workspace` with N synthetic projects
// in G groups. Prints the time from picking the workspace in the sidebar until every card is in
// the page, and the time of each filter change until the filtered cards are committed.
//
// Usage: (cd ui && npm run build) && node bench/integration-workspace.mjs [--projects 1000] [--groups 50]
import { launchBrowser, startStaticServer } from "../tests/e2e/harness.mjs";

const option = (name, fallback) => {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 ? Number(process.argv[at + 1]) : fallback;
};
const projects = option("projects", 1000);
const groups = option("groups", 50);

function installShell({ count, groupCount }) {
  const statuses = ["available", "available", "available", "missing"];
  const workspace = {
    groups: Array.from({ length: groupCount }, (_, g) => ({
      id: `group-${g}`,
      name: `Group ${g}`,
      projects: [],
    })),
    warnings: [],
    checkedAt: 1_760_000_000_000,
  };
  for (let n = 0; n < count; n += 1) {
    const status = statuses[n % statuses.length];
    workspace.groups[n % groupCount].projects.push({
      id: `p${n}`,
      name: `Project ${n}`,
      path: `/srv/work/g${n % groupCount}/project-${n}`,
      color: "#b4c6ec",
      pathStatus: status,
      pathMessage:
        status === "available" ? "Folder exists" : "Folder not found",
    });
  }
  const integration = {
    id: "6f1c2b3a-0d4e-4f5a-8b6c-7d8e9f0a1b2c",
    providerId: "cursor-dashboard",
    name: "Bench dashboard",
    enabled: true,
    configVersion: 1,
    config: { settingsPath: "/srv/work/.config/Cursor/User/settings.json" },
  };
  const provider = {
    id: "cursor-dashboard",
    name: "Cursor dashboard",
    description: "",
    configVersion: 1,
    capabilities: ["workspace"],
    permissions: [],
    fields: [],
  };
  const answers = {
    bootstrap: {
      sources: [],
      projects: [],
      templates: [],
      settings: {
        tools: [],
        aiBaseUrl: "",
        aiModel: "",
        aiHasKey: false,
        scanIntervalSeconds: 60,
      },
      indexStatus: {
        running: false,
        files: 0,
        projects: 0,
        lastIndexed: 1,
        message: "",
      },
    },
    list_integrations: [integration],
    integration_catalog: [provider],
    integration_workspace: workspace,
  };
  window.__QUILLET__ = {
    invoke: (command) =>
      command in answers
        ? Promise.resolve(structuredClone(answers[command]))
        : Promise.reject(`not answered: ${command}`),
    listen: () => () => {},
    window: {
      show: () => {},
      destroy: () => Promise.resolve(),
      onCloseRequested: () => () => {},
    },
  };
}

// The filters timed, each with the number of cards it leaves, counted by the view's own rule.
function expectedCards(filter) {
  const key = filter.trim().toLowerCase();
  let cards = 0;
  for (let n = 0; n < projects; n += 1) {
    const group = `group ${n % groups}`;
    const text = `project ${n} /srv/work/g${n % groups}/project-${n}`;
    if (key === "" || group.includes(key) || text.includes(key)) cards += 1;
  }
  return cards;
}
const FILTERS = ["group 7", "project-12", "project 4", "zzz", ""];

const server = await startStaticServer();
const browser = await launchBrowser();
try {
  await browser.context.addInitScript(installShell, {
    count: projects,
    groupCount: groups,
  });
  const page = await browser.context.newPage();
  await page.goto(server.url);
  const entry = page
    .getByRole("complementary", { name: "Project library" })
    .getByRole("button", { name: "Bench dashboard", exact: true });
  await entry.waitFor();

  // Opening is timed until every card is committed, and until the frame after that.
  const opening = await page.evaluate(async (count) => {
    const button = Array.from(document.querySelectorAll("button")).find(
      (node) => node.textContent === "Bench dashboard",
    );
    const committed = new Promise((done) => {
      const observer = new MutationObserver(() => {
        if (document.querySelectorAll(".integration-card").length !== count)
          return;
        observer.disconnect();
        done(performance.now());
      });
      observer.observe(document.body, { childList: true, subtree: true });
    });
    const start = performance.now();
    button.click();
    const cards = await committed;
    await new Promise((done) =>
      requestAnimationFrame(() => setTimeout(done, 0)),
    );
    return { cards: cards - start, frame: performance.now() - start };
  }, projects);

  const filtering = [];
  for (const filter of FILTERS) {
    const expected = expectedCards(filter);
    const ms = await page.evaluate(
      async ({ text, cards }) => {
        const input = document.querySelector(
          'input[aria-label="Filter integration projects"]',
        );
        const committed = new Promise((done) => {
          const observer = new MutationObserver(() => {
            if (document.querySelectorAll(".integration-card").length !== cards)
              return;
            observer.disconnect();
            done(performance.now());
          });
          observer.observe(document.body, { childList: true, subtree: true });
        });
        const start = performance.now();
        const setter = Object.getOwnPropertyDescriptor(
          HTMLInputElement.prototype,
          "value",
        ).set;
        setter.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        return (await committed) - start;
      },
      { text: filter, cards: expected },
    );
    filtering.push({ filter, expected, ms });
  }

  console.log(`projects: ${projects} in ${groups} groups`);
  console.log(
    `open the workspace: cards committed after ${opening.cards.toFixed(1)} ms, drawn after ${opening.frame.toFixed(1)} ms`,
  );
  for (const { filter, expected, ms } of filtering)
    console.log(
      `filter "${filter}": ${expected} cards committed after ${ms.toFixed(1)} ms`,
    );
} finally {
  await browser.close();
  await server.close();
}
