// Lookup in a sorted command table and the start of the matched command.
#include "commands/dispatch.h"

#include <algorithm>

#include "commands/command_table.h"

namespace quillet::commands {

// Routes a call to its command: the name is looked up by binary search in a sorted table, and the
// row found starts the work. Taking the table as a parameter lets the same lookup serve other
// tables.
std::span<const CommandEntry> command_table() {
    return COMMAND_TABLE;
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const CommandEntry& entry : command_table())
        names.push_back(entry.name);
    return names;
}

const CommandEntry* find_command(std::span<const CommandEntry> table, std::string_view name) {
    auto found = std::lower_bound(
        table.begin(), table.end(), name,
        [](const CommandEntry& entry, std::string_view wanted) { return entry.name < wanted; });
    // The search yields the first name not below the wanted one, so "delete" lands on
    // "delete_chat" and needs this equality test.
    if (found == table.end() || found->name != name)
        return nullptr;
    return &*found;
}

bool invoke_handler(std::span<const CommandEntry> table, const CommandEnvironment& environment,
                    Invocation&& invocation) {
    const CommandEntry* entry = find_command(table, invocation.command);
    if (entry == nullptr)
        return false;
    // The invocation is moved only once a row has matched.
    entry->start(*entry, environment, std::move(invocation));
    return true;
}

bool invoke_handler(const CommandEnvironment& environment, Invocation&& invocation) {
    return invoke_handler(command_table(), environment, std::move(invocation));
}

}  // namespace quillet::commands
