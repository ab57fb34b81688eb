#!/usr/bin/env node
// The page's cost of an integration workspace: the production build of the front end (ui/dist)
// in Chromium, with a shell object that answers `integration_workspace` with N synthetic projects
// in G groups. Prints the time from picking the workspace in the sidebar until every card is in
// the page, and the time of each filter change until the filtered cards are committed.
//
// Usage: (cd ui && npm run build) && node bench/integration-workspace.mjs [--projects 1000] [--groups 50]
import {
  numberOption,
  timeUntilCount,
  withAnsweringPage,
} from "./page-bench.mjs";

const projects = numberOption("projects", 1000);
const groups = numberOption("groups", 50);

function answers({ count, groupCount }) {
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
      path: `/data/clients/g${n % groupCount}/project-${n}`,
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
    config: { settingsPath: "/data/clients/.config/Cursor/User/settings.json" },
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
  return {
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
}

// The filters timed, each with the number of cards it leaves, counted by the view's own rule.
function expectedCards(filter) {
  const key = filter.trim().toLowerCase();
  let cards = 0;
  for (let n = 0; n < projects; n += 1) {
    const group = `group ${n % groups}`;
    const text = `project ${n} /data/clients/g${n % groups}/project-${n}`;
    if (key === "" || group.includes(key) || text.includes(key)) cards += 1;
  }
  return cards;
}
const FILTERS = ["group 7", "project-12", "project 4", "zzz", ""];

const CARDS = ".integration-card";

const { opening, filtering } = await withAnsweringPage(
  answers({ count: projects, groupCount: groups }),
  async (page) => {
    const entry = page
      .getByRole("complementary", { name: "Project library" })
      .getByRole("button", { name: "Bench dashboard", exact: true });
    await entry.waitFor();
    // Opening is timed until every card is committed, and until the frame after that.
    const opening = await timeUntilCount(entry, {
      selector: CARDS,
      count: projects,
    });
    const input = page.getByLabel("Filter integration projects");
    const filtering = [];
    for (const filter of FILTERS) {
      const expected = expectedCards(filter);
      const { committed } = await timeUntilCount(input, {
        selector: CARDS,
        count: expected,
        text: filter,
      });
      filtering.push({ filter, expected, ms: committed });
    }
    return { opening, filtering };
  },
);

console.log(`projects: ${projects} in ${groups} groups`);
console.log(
  `open the workspace: cards committed after ${opening.committed.toFixed(1)} ms, drawn after ${opening.drawn.toFixed(1)} ms`,
);
for (const { filter, expected, ms } of filtering)
  console.log(
    `filter "${filter}": ${expected} cards committed after ${ms.toFixed(1)} ms`,
  );
