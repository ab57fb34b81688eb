// The document preview inside the test host: a CSV file shows its records as a table with quoted
// line breaks kept in their cell, and a workbook shows its cell listing with the fixed warning.
import assert from "node:assert/strict";
import { test } from "node:test";
import {
  entryButton,
  openProject,
  showTab,
  skip,
  startProjectView,
  zipBytes,
} from "./projectView.mjs";
import { useJourney } from "../harness.mjs";

const MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const RELATIONSHIPS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const PACKAGE = "http://schemas.openxmlformats.org/package/2006/relationships";

const WORKBOOK = zipBytes({
  "_rels/.rels": `<Relationships xmlns="${PACKAGE}"><Relationship Id="rId1" Type="${RELATIONSHIPS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
  "xl/workbook.xml": `<workbook xmlns="${MAIN}" xmlns:r="${RELATIONSHIPS}"><sheets><sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Notes" sheetId="2" r:id="rId2"/></sheets></workbook>`,
  "xl/_rels/workbook.xml.rels": `<Relationships xmlns="${PACKAGE}"><Relationship Id="rId1" Type="${RELATIONSHIPS}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="${RELATIONSHIPS}/worksheet" Target="worksheets/sheet2.xml"/></Relationships>`,
  "xl/worksheets/sheet1.xml": `<worksheet xmlns="${MAIN}"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Name</t></is></c><c r="B1"><v>0.1</v></c><c r="C1"><f>B1*2</f></c></row></sheetData></worksheet>`,
  "xl/worksheets/sheet2.xml": `<worksheet xmlns="${MAIN}"><sheetData/></worksheet>`,
});

let workspace;

const view = useJourney(
  () =>
    startProjectView({
      Ledger: {
        "PROJECT.md": "# Ledger\n",
        "report.csv": 'item;note\r\npens;"two\nlines"\r\npaper;007\r\n',
        "book.xlsx": WORKBOOK,
      },
    }),
  async () => {
    workspace = await openProject(view.page, "Ledger");
    await showTab(workspace, "Files");
  },
);

test("a CSV file previews as a table of its records", { skip }, async () => {
  await entryButton(workspace, "report.csv").click();
  const table = workspace.getByRole("table", { name: "All CSV records in original order" });
  await table.waitFor();
  const rows = await table
    .locator("tbody tr")
    .evaluateAll((elements) =>
      elements.map((row) => Array.from(row.children, (cell) => cell.textContent)),
    );
  assert.deepEqual(rows, [
    ["1", "item", "note"],
    ["2", "pens", "two\nlines"],
    ["3", "paper", "007"],
  ]);
  await workspace.getByText("CSV · Local extraction · Read-only preview").waitFor();
});

test("a workbook previews as its cell listing with the warnings", { skip }, async () => {
  await entryButton(workspace, "book.xlsx").click();
  const listing = workspace.locator(".document-raw");
  await listing.waitFor();
  const text = await listing.innerText();
  assert.match(text, /^Excel workbook\. Values are cached workbook values;/);
  assert.ok(
    text.includes(
      '## Worksheet: "Data"\nA1: "Name"\nB1: 0.1\nC1: [no cached value]; formula = "B1*2"\n\n## Worksheet: "Notes"\n[Empty worksheet]',
    ),
    text,
  );
  const warnings = workspace.locator(".document-warnings");
  await warnings.getByText("Data!C1 has no cached formula result.").waitFor();
  await warnings.getByText(/^Excel formulas are not recalculated\./).waitFor();
});
