// The dispatcher: matches a call's name against a sorted command table and starts the command.
// Inline commands answer at once on the calling thread; the others start a task on the worker
// pool and answer later. The production table is the program's whole command surface; the front
// end keeps a mirror of its names.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "commands/run_command.h"

namespace quillet::commands {

// The program's commands, sorted by name.
std::span<const CommandEntry> command_table();

// The names of command_table(), in its (sorted) order.
std::vector<std::string_view> command_names();

// True when the names are strictly increasing (sorted and unique), as lookup requires.
constexpr bool is_sorted_table(std::span<const CommandEntry> table) {
    for (size_t i = 1; i < table.size(); ++i) {
        if (!(table[i - 1].name < table[i].name))
            return false;
    }
    return true;
}

// The row named exactly `name` (case included), or nullptr.
const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name);

// Matches the invocation's command name in the table. No match: returns false and drops the
// invocation without replying (the shell answers with command_not_found_error). Otherwise starts
// the command and returns true; the reply comes through the invocation's channel, at once for an
// inline command, later for a task. Reads nothing from the arguments and never blocks. Called on
// the shell's dispatching thread.
bool invoke_handler(std::span<const CommandEntry> table, const CommandEnvironment& environment,
                    Invocation&& invocation);

// The same over command_table().
bool invoke_handler(const CommandEnvironment& environment, Invocation&& invocation);

}  // namespace quillet::commands
