// The front end's command map mirrors the back end's command table: every command the back end
// registers (apart from the two no screen calls) must exist here with the same argument keys in
// the same order. Commands join the back-end table as their work lands, so until it is complete
// the check runs one way; once every command has landed it also runs the other way.
import { describe, expect, it } from "vitest";
import backEndTable from "../../../src/commands/command_table.h?raw";
import { COMMAND_ARGUMENTS } from "./commandTypes";

const NOT_CALLED_BY_THE_FRONT_END = new Set(["index_status", "ask_ai"]);
const BACK_END_COMMAND_COUNT = 72;

function backEndCommands(): Map<string, string[]> {
  const commands = new Map<string, string[]>();
  for (const match of backEndTable.matchAll(
    /run_command<&\w+((?:,\s*"\w+")*)>\(\s*"(\w+)"\s*\)/g,
  )) {
    const keys = Array.from((match[1] ?? "").matchAll(/"(\w+)"/g), (key) => key[1] ?? "");
    commands.set(match[2] ?? "", keys);
  }
  return commands;
}

describe("command table mirror", () => {
  const backEnd = backEndCommands();

  it("reads the back end's table", () => {
    expect(backEnd.size).toBeGreaterThan(0);
  });

  it("knows every back-end command with its argument keys", () => {
    const frontEnd: Record<string, readonly string[]> = COMMAND_ARGUMENTS;
    for (const [name, keys] of backEnd) {
      if (NOT_CALLED_BY_THE_FRONT_END.has(name)) continue;
      expect({ name, keys: frontEnd[name] }).toEqual({ name, keys });
    }
  });

  it.skipIf(backEnd.size < BACK_END_COMMAND_COUNT)("calls no command the back end lacks", () => {
    const called = Object.keys(COMMAND_ARGUMENTS).sort();
    const offered = [...backEnd.keys()].filter((name) => !NOT_CALLED_BY_THE_FRONT_END.has(name));
    expect(called).toEqual(offered.sort());
  });
});
