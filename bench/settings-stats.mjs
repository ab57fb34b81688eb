#!/usr/bin/env node
// The page's cost of the index statistics table: the production build of the front end (ui/dist)
// in Chromium, with a shell object that answers `index_statistics` with N synthetic projects.
// Prints the time from opening "Search & indexing" until all rows are in the table, and the
// median and slowest of the header clicks that re-sort and re-render it.
//
// Usage: (cd ui && npm run build) && node bench/settings-stats.mjs [--projects 1000] [--clicks 20]
import {
  numberOption,
  timeUntilCount,
  withAnsweringPage,
} from "./page-bench.mjs";

const projects = numberOption("projects", 1000);
const clicks = numberOption("clicks", 20);

function answers(count) {
  const statuses = [
    "indexed",
    "indexed",
    "indexed",
    "error",
    "cleared",
    "neverIndexed",
  ];
  const rows = Array.from({ length: count }, (_, n) => ({
    projectId: `p${n}`,
    projectName: `Project ${(n * 7919) % count}`,
    files: (n * 37) % 5000,
    folders: (n * 13) % 400,
    contentFiles: (n * 11) % 3000,
    excludedEntries: n % 50,
    skippedFiles: n % 30,
    truncatedFiles: n % 5,
    lastIndexed: n % 6 === 5 ? 0 : 1_760_000_000_000 + n * 1000,
    durationMs: (n * 97) % 20000,
    status: statuses[n % statuses.length],
    message: n % 6 === 3 ? "Could not read a folder." : "",
  }));
  const indexing = {
    followGitignore: true,
    profiles: [],
    folderPatterns: [],
    filePatterns: [],
  };
  const snapshot = {
    sources: [],
    projects: [],
    templates: [],
    settings: {
      tools: [],
      aiBaseUrl: "http://127.0.0.1:1234/v1",
      aiModel: "",
      aiHasKey: false,
      scanIntervalSeconds: 60,
      indexing,
    },
    indexStatus: {
      running: false,
      files: 1,
      projects: count,
      lastIndexed: 1,
      message: "",
    },
  };
  return {
    bootstrap: snapshot,
    index_statistics: rows,
    index_defaults: indexing,
    list_integrations: [],
    integration_catalog: [],
  };
}

const { opening, sortMs } = await withAnsweringPage(
  answers(projects),
  async (page) => {
    await page.getByRole("button", { name: "Settings", exact: true }).click();
    const nav = page.getByRole("navigation", { name: "Settings sections" });
    await nav.waitFor();

    // Opening is timed until every row is committed to the page, and until the frame after that
    // (style, layout and paint of the table included).
    const opening = await timeUntilCount(
      nav.getByRole("button", { name: /Search & indexing/ }),
      {
        selector: ".stats-table tbody tr",
        count: projects,
      },
    );

    // Each click is timed until the re-sorted rows are committed to the page.
    const sortMs = await page.evaluate(async (times) => {
      const header = (label) =>
        document.querySelector(
          `.stats-table thead button[aria-label="Sort by ${label}"]`,
        );
      const body = document.querySelector(".stats-table tbody");
      const samples = [];
      const labels = ["files", "project", "duration", "status", "updated"];
      for (let n = 0; n < times; n += 1) {
        const committed = new Promise((done) => {
          const observer = new MutationObserver(() => {
            observer.disconnect();
            done(performance.now());
          });
          observer.observe(body, {
            childList: true,
            subtree: true,
            characterData: true,
          });
        });
        const start = performance.now();
        header(labels[n % labels.length]).click();
        samples.push((await committed) - start);
      }
      return samples.sort((a, b) => a - b);
    }, clicks);

    return { opening, sortMs };
  },
);

const median = sortMs[Math.floor(sortMs.length / 2)];
console.log(`projects: ${projects}`);
console.log(
  `open the section: rows committed after ${opening.committed.toFixed(1)} ms, drawn after ${opening.drawn.toFixed(1)} ms`,
);
console.log(
  `sort and re-render on a header click: median ${median.toFixed(1)} ms, slowest ${sortMs.at(-1).toFixed(1)} ms (${clicks} clicks)`,
);
