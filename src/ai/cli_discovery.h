// Finding the installed command-line agents (the Codex CLI, the Cursor agent CLI, Claude Code):
// the folders of PATH in order, then one per-user installation place per agent. Nothing is
// cached, so an agent installed while the program runs is found on the next call. Every file
// system failure counts as a miss; the search itself never fails. The environment is passed in,
// so tests search fake trees.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ai/cli_target.h"
#include "base/process.h"
#include "records/enums.h"

namespace quillet {

// The location of the agent, or none. In each folder D of path_search_folders(PATH): codex D/codex;
// cursor D/cursor-agent, then newest_version_dir(D/versions); claude D/claude. Then the per-user
// places: cursor
// ${XDG_DATA_HOME:-$HOME/.local/share}/cursor-agent with the same two probes, claude
// $HOME/.local/bin/claude; codex has none. A candidate counts when it exists and is not a
// folder. Every other provider yields none. Blocking (a few stat calls).
std::optional<CliLocation> search_provider_cli(Provider provider,
                                               const ProcessEnvironment& environment);

// The agent's private home inside the AI folder: `ai_folder`/codex, /cursor or /claude-launcher
// (for every other provider). Not created here.
std::string cli_home_folder(Provider provider, const std::string& ai_folder);

// The agent's CliTarget with its home `ai_folder`/codex, /cursor or /claude-launcher (not
// created here) and the model, or none when it is not installed. Blocking.
std::optional<CliTarget> locate_provider_cli(Provider provider, const std::string& ai_folder,
                                             std::optional<std::string> model,
                                             const ProcessEnvironment& environment);

// A command line to run an agent with: the program and the arguments before the caller's own.
struct ProviderCommand {
    std::string program;
    std::vector<std::string> arguments;

    bool operator==(const ProviderCommand&) const = default;
};

// The agent's command: its program, with the script as first argument for an npm installation.
// None when not installed. Blocking.
std::optional<ProviderCommand> find_provider_cli(Provider provider,
                                                 const ProcessEnvironment& environment);

// The newest usable version in a Cursor "versions" folder: entries ordered by modification time,
// newest first (equal times keep the listing order), the first holding the files "node",
// "index.js" and "cursor-agent" gives {exe: E/node, script: E/index.js}. None when the folder
// cannot be listed or no entry qualifies. Blocking.
std::optional<CliLocation> newest_version_dir(const std::string& folder);

// The Cursor desktop program found from one PATH folder D: D/cursor, then D/../../../cursor
// (the launcher folder of an unpacked installation); the first that is a file. A relative
// folder gives none. Blocking.
std::optional<std::string> cursor_app_candidates(const std::string& folder);

}  // namespace quillet
