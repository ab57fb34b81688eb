// Visual Word parsing in the DOCX preview: a three-page document made here, rendered by the real
// LibreOffice, drawn page by page with pdf.js and sent to the loopback fake endpoint; stopped
// after a page and resumed, shown without its page markers, saved as Markdown with them beside the
// document, refused when saved twice. Also the PDF library's resources, which must come from the
// asset table and not the entry page.
import assert from "node:assert/strict";
import { readdir, readFile } from "node:fs/promises";
import { join } from "node:path";
import { after, before, test } from "node:test";
import { ROOT, startFakeEndpoint } from "../harness.mjs";
import {
  entryButton,
  openProject,
  showTab,
  skip,
  startProjectView,
  waitUntil,
  zipBytes,
} from "./projectView.mjs";

const W = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const paragraph = (text) => `<w:p><w:r><w:t>${text}</w:t></w:r></w:p>`;
const pageBreak = `<w:p><w:r><w:br w:type="page"/></w:r></w:p>`;
const REPORT = zipBytes({
  "[Content_Types].xml": `<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>`,
  "_rels/.rels": `<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>`,
  "word/document.xml": `<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w="${W}"><w:body>${paragraph("First page")}${pageBreak}${paragraph("Second page")}${pageBreak}${paragraph("Third page")}</w:body></w:document>`,
});
const PAGES = ["## Page one", "## Page two", "## Page three"];
const STOPPED = "Parsing stopped. Completed pages are retained; resume when ready.";
const FINISHED = "All pages parsed. Review the Markdown, then save it or include it in Assistant.";

/** The value of `key` anywhere inside a JSON value, looking into strings that hold JSON too. */
function findKey(value, key) {
  if (typeof value === "string") {
    try {
      return findKey(JSON.parse(value), key);
    } catch {
      return undefined;
    }
  }
  if (value === null || typeof value !== "object") return undefined;
  if (!Array.isArray(value) && key in value) return value[key];
  for (const inner of Object.values(value)) {
    const found = findKey(inner, key);
    if (found !== undefined) return found;
  }
  return undefined;
}

let view;
let fake;
let workspace;

before(async () => {
  if (skip) return;
  fake = await startFakeEndpoint();
  view = await startProjectView({
    Quarterly: { "PROJECT.md": "# Quarterly\n", "Report.docx": REPORT },
  });
  const { settings } = await view.value("bootstrap");
  const aiProviders = settings.aiProviders.map((entry) =>
    entry.provider === "local"
      ? { ...entry, enabled: true, baseUrl: `${fake.origin}/v1`, model: "fake-model" }
      : entry,
  );
  await view.value("save_settings", { settings: { ...settings, aiProviders } });
  await view.page.reload();
  workspace = await openProject(view.page, "Quarterly");
  await showTab(workspace, "Files");
});

after(async () => {
  await view?.close();
  await fake?.stop();
});

test(
  "a three-page document is parsed, stopped, resumed, saved as .md and refused a second time",
  { skip },
  async () => {
    await entryButton(workspace, "Report.docx").click();
    const panel = workspace.getByRole("region", { name: "Visual Word parsing" });
    await panel.getByRole("switch", { name: "Visual Word parsing" }).check();
    await panel.getByText(`Sends to ${fake.origin}/v1`).waitFor();
    const parse = panel.getByRole("button", { name: "Parse all pages" });
    await waitUntil("the model choice ready", () => parse.isEnabled());

    // Page 2's answer is held until the stop has been asked for, so the stop lands while the
    // page is being analysed however slow the machine is.
    await fake.queueReply(PAGES[0]);
    await fake.queueReply(PAGES[1], 0, { held: true });
    await parse.click();
    await waitUntil("page 2 sent", async () => (await fake.chatRequests()).length === 2);
    await panel.getByRole("img", { name: "Rendered Word page 2" }).waitFor();
    await panel.getByRole("button", { name: "Stop after page" }).click();
    await panel.getByText("Stopping after the current page; its result will be cached.").waitFor();
    await fake.release();
    await panel.getByRole("alert").getByText(STOPPED, { exact: true }).waitFor();
    const bar = panel.getByRole("progressbar", { name: "Word parsing progress" });
    assert.deepEqual([await bar.getAttribute("value"), await bar.getAttribute("max")], ["2", "3"]);

    // The first request carries pdf.js's positioned text of the page and its JPEG image.
    const [first] = await fake.chatRequests();
    const items = JSON.parse(findKey(JSON.parse(first.body), "untrustedPageTextAndLayout"));
    const title = items.find((item) => item.text.includes("First page"));
    assert.ok(title, JSON.stringify(items));
    assert.ok(title.sizePt > 0 && Number.isInteger(title.x) && Number.isInteger(title.y));
    assert.ok(first.body.includes("data:image/jpeg;base64,"));

    // Resuming sends page 3 only: pages 1 and 2 are kept by the session.
    await fake.queueReply(PAGES[2]);
    await panel.getByRole("button", { name: "Resume parsing" }).click();
    await panel.getByText(FINISHED, { exact: true }).waitFor();
    assert.equal((await fake.chatRequests()).length, 3);
    await workspace.getByText("DOCX · Visual Markdown · Read-only preview").waitFor();
    const shown = workspace.getByLabel("Extracted document content");
    for (const heading of ["Page one", "Page two", "Page three"]) {
      await shown.getByRole("heading", { name: heading }).waitFor();
    }
    // The page markers are HTML comments: the rendered result does not show them.
    assert.doesNotMatch(await shown.innerText(), /Word page|<!--/);

    await panel.getByRole("button", { name: "Save Markdown" }).click();
    await panel.getByText("Saved Report.md", { exact: true }).waitFor();
    // The file holds the shown result exactly: its raw text, with the pages in order.
    const saved = await readFile(join(view.fixture, "Quarterly", "Report.md"), "utf8");
    await workspace.getByRole("button", { name: "Extracted text" }).click();
    assert.equal(await workspace.locator(".document-raw").textContent(), saved);
    const offsets = PAGES.map((page) => saved.indexOf(page));
    assert.ok(offsets[0] >= 0 && offsets[0] < offsets[1] && offsets[1] < offsets[2], saved);
    // The saved Markdown keeps the marker before each page.
    PAGES.forEach((page, index) =>
      assert.ok(saved.includes(`<!-- Word page ${index + 1} -->\n\n${page}`), saved),
    );
    await entryButton(workspace, "Report.md").waitFor();

    await panel.getByRole("button", { name: "Save Markdown" }).click();
    const refused = await panel.getByRole("alert").innerText();
    assert.match(refused, /^CONFLICT: /);
    assert.equal(await readFile(join(view.fixture, "Quarterly", "Report.md"), "utf8"), saved);
    await panel.getByRole("button", { name: "Save Markdown" }).waitFor();
    assert.deepEqual(view.problems, []);
  },
);

test(
  "each folder of the PDF library's resources is served from the asset table",
  { skip },
  async () => {
    const library = join(ROOT, "ui", "node_modules", "pdfjs-dist");
    const entryPage = await (await fetch(view.host.url)).text();
    const samples = ["LICENSE"];
    for (const folder of ["cmaps", "standard_fonts", "wasm", "iccs"]) {
      const names = (await readdir(join(library, folder))).sort();
      samples.push(`${folder}/${names[0]}`);
    }
    for (const sample of samples) {
      const response = await fetch(new URL(`/pdfjs/${sample}`, view.host.url));
      assert.equal(response.status, 200, sample);
      const body = Buffer.from(await response.arrayBuffer());
      assert.notEqual(body.toString("latin1"), entryPage, `${sample} fell back to the entry page`);
      assert.ok(body.equals(await readFile(join(library, sample))), sample);
    }
    // The check above means something: an unknown path answers with the entry page.
    const unknown = await fetch(new URL("/pdfjs/cmaps/Unknown.bcmap", view.host.url));
    assert.equal(await unknown.text(), entryPage);
  },
);
