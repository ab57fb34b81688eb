// Fills a data folder for the idle desktop run (bench/run-idle-desktop): one source of
// `--projects N` project folders with `--files N` small text files each, added through the test
// host of the release build, indexed once and marked onboarded, so that the program opens straight
// on the library. Usage: idle-desktop-library.mjs <data folder> <library folder> [options]
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { callHost, startTestHost, waitUntil } from "../tests/e2e/harness.mjs";
import { numberOption } from "./page-bench.mjs";

const [dataDir, libraryDir] = process.argv.slice(2);
if (!dataDir?.startsWith("/") || !libraryDir?.startsWith("/")) {
  console.error("usage: idle-desktop-library.mjs <data folder> <library folder> [--projects N]");
  process.exit(2);
}
const projects = numberOption("projects", 1000);
const files = numberOption("files", 20);

for (let project = 0; project < projects; project += 1) {
  const folder = join(libraryDir, `Project ${String(project).padStart(4, "0")}`, "notes");
  await mkdir(folder, { recursive: true });
  for (let file = 0; file < files; file += 1) {
    await writeFile(join(folder, `note-${file}.md`), `# Note ${file}\n\nProject ${project}.\n`);
  }
}

const host = await startTestHost({ dataDir });
try {
  const added = await callHost(host, "add_source", { path: libraryDir });
  if (!added.ok) throw new Error(`add_source: ${added.error}`);
  await waitUntil(
    "the first index pass",
    async () => {
      const status = await callHost(host, "index_status");
      return status.ok && status.value.lastIndexed > 0;
    },
    { timeout: 30 * 60 * 1000, interval: 500 },
  );
  console.log(`library: ${projects} projects, ${projects * files} files, indexed`);
} finally {
  await host.stop();
}
