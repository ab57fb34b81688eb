// The front end's command map mirrors the back end's command table in both directions: every
// command the back end registers is declared here with the same argument keys in the same order,
// and every command declared here is in the back end's table.
import { describe, expect, it } from "vitest";
import backEndTable from "../../../src/commands/command_table.h?raw";
import backEndEnums from "../../../src/records/enums.h?raw";
import { MATCH_KINDS, SEARCH_MODES } from "./records";
import { COMMAND_ARGUMENTS } from "./commandTypes";

/**
 * The rows of the table as name → argument keys. A row is whatever adapter wraps the handler,
 * `adapter<&handler, "key", …>("name"` and any row options after the name; the adapter's own
 * name does not matter.
 */
function tableRows(source: string): Map<string, string[]> {
  const code = source.replace(/\/\/.*$/gm, "").replace(/\/\*[\s\S]*?\*\//g, "");
  const start = code.search(/COMMAND_TABLE\s*\{/);
  const end = code.indexOf("};", start);
  const body = start < 0 || end < 0 ? "" : code.slice(code.indexOf("{", start) + 1, end);
  const rows = new Map<string, string[]>();
  for (const row of body.matchAll(/<\s*&[\w:]+((?:\s*,\s*"\w+")*)\s*>\s*\(\s*"(\w+)"/g)) {
    const keys = Array.from((row[1] ?? "").matchAll(/"(\w+)"/g), (key) => key[1] ?? "");
    rows.set(row[2] ?? "", keys);
  }
  return rows;
}

describe("reading the back end's table", () => {
  it("takes names and keys from rows of any adapter, skipping comments", () => {
    const rows = tableRows(`
      #include "commands/dispatch.h"
      inline constexpr std::array COMMAND_TABLE{
          run_command<&add_source, "path">("add_source"),
          // blocking<&ignored, "x">("commented_out"),
          blocking<&read_file_body, "projectId", "path">(
              "read_file"),
          detail::streamed<&bootstrap>( "bootstrap" ),
          blocking<&scan_sources>("scan_sources", {.after = After::Reconcile}),
          blocking<&open_external_url, "url">("open_external_url",
                                              {.failure = Failure::Unprefixed}),
      };
      static_assert(is_sorted_table(COMMAND_TABLE), "sorted");`);
    expect(Object.fromEntries(rows)).toEqual({
      add_source: ["path"],
      read_file: ["projectId", "path"],
      bootstrap: [],
      scan_sources: [],
      open_external_url: ["url"],
    });
  });

  it("finds the real table", () => {
    expect(tableRows(backEndTable).size).toBeGreaterThan(0);
  });
});

describe("command table mirror", () => {
  const backEnd = tableRows(backEndTable);
  const declared: Record<string, readonly string[]> = COMMAND_ARGUMENTS;

  it("declares every back-end command with its argument keys", () => {
    for (const [name, keys] of backEnd) {
      expect({ name, keys: declared[name] }).toEqual({ name, keys });
    }
  });

  it("declares no command the back end lacks", () => {
    expect(Object.keys(declared).filter((name) => !backEnd.has(name))).toEqual([]);
  });
});

/** The wire names of one back-end enumeration, in declaration order. */
function enumNames(source: string, type: string): string[] {
  const start = source.indexOf(`EnumTraits<quillet::${type}>`);
  const body = start < 0 ? "" : source.slice(start, source.indexOf("};", start));
  return Array.from(body.matchAll(/std::string_view\("(\w+)"\)/g), (name) => name[1] ?? "");
}

describe("enumerations shared with the back end", () => {
  it("spells search modes and match kinds as the back end does", () => {
    expect(SEARCH_MODES).toEqual(enumNames(backEndEnums, "SearchMode"));
    // "metadata" is the folder search's own kind, never sent by the back end.
    expect(MATCH_KINDS.filter((kind) => kind !== "metadata")).toEqual(
      enumNames(backEndEnums, "MatchKind"),
    );
  });
});
