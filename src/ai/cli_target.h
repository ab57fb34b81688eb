// Where an installed command-line agent was found and the private home it runs in. Nothing here
// starts a process; the runner of the agents takes a CliTarget as its whole description.
#pragma once

#include <optional>
#include <string>

#include "records/enums.h"

namespace quillet {

// The program to start and, for an npm-style installation, the script it runs as its first
// argument (program "node", script "index.js").
struct CliLocation {
    std::string exe;
    std::optional<std::string> script;

    bool operator==(const CliLocation&) const = default;
};

// One located agent: where it is, its private home folder inside the AI folder ("codex",
// "cursor" or "claude-launcher"), the model chosen for it (absent: the agent's own default) and
// which agent it is (codex, cursor or claude).
struct CliTarget {
    CliLocation location;
    std::string home;
    std::optional<std::string> model;
    Provider provider = Provider::Codex;

    bool operator==(const CliTarget&) const = default;
};

}  // namespace quillet
