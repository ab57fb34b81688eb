// The agent search over PATH and the per-user places. See cli_discovery.h.
#include "ai/cli_discovery.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

#include "base/fs.h"

namespace quillet {

namespace {

// The check follows symbolic links, so a link to a program counts while a dangling link is a miss.
// Only existence and kind are looked at, not the execute permission.
bool exists_not_folder(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// A variable's value; an empty one counts as unset.
std::optional<std::string> variable(const ProcessEnvironment& environment, std::string_view name) {
    auto value = environment.get(name);
    if (!value || value->empty())
        return std::nullopt;
    return value;
}

// Checks a single folder, both for each PATH folder and for Cursor's per-user folder. A program
// found directly carries no script, so it is started by itself; only Cursor has a second layout to
// fall back on.
std::optional<CliLocation> probe(Provider provider, const std::string& folder) {
    switch (provider) {
        case Provider::Codex:
            if (exists_not_folder(join_path(folder, "codex")))
                return CliLocation{join_path(folder, "codex"), std::nullopt};
            return std::nullopt;
        case Provider::Cursor:
            if (exists_not_folder(join_path(folder, "cursor-agent")))
                return CliLocation{join_path(folder, "cursor-agent"), std::nullopt};
            // Reached only when the folder has no direct launcher. The location found here names a
            // node binary plus a script, so callers must pass both on.
            return newest_version_dir(join_path(folder, "versions"));
        case Provider::Claude:
            if (exists_not_folder(join_path(folder, "claude")))
                return CliLocation{join_path(folder, "claude"), std::nullopt};
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Consulted only after every PATH folder has missed, so an installation on PATH wins over a
// per-user one.
std::optional<CliLocation> probe_per_user_place(Provider provider,
                                                const ProcessEnvironment& environment) {
    auto home = variable(environment, "HOME");
    if (provider == Provider::Cursor) {
        auto data_home = variable(environment, "XDG_DATA_HOME");
        // Either variable alone is enough. Leaving when both are absent also guarantees that home
        // holds a value when the next line dereferences it.
        if (!data_home && !home)
            return std::nullopt;
        // With HOME=/home/u and no XDG_DATA_HOME the folder probed is
        // /home/u/.local/share/cursor-agent, so the launcher looked for is
        // /home/u/.local/share/cursor-agent/cursor-agent, and after it the versions folder beside
        // it.
        std::string base = data_home ? *data_home : join_path(*home, ".local/share");
        return probe(Provider::Cursor, join_path(base, "cursor-agent"));
    }
    if (provider == Provider::Claude && home) {
        std::string path = join_path(*home, ".local/bin/claude");
        if (exists_not_folder(path))
            return CliLocation{path, std::nullopt};
    }
    return std::nullopt;
}

// These names are folders on disk, and the removal of abandoned work folders finds them through
// the same function. After a rename, the homes and leftovers under the old name would no longer be
// reached.
std::string home_name(Provider provider) {
    switch (provider) {
        case Provider::Codex:
            return "codex";
        case Provider::Cursor:
            return "cursor";
        default:
            return "claude-launcher";
    }
}

}  // namespace

std::optional<CliLocation> search_provider_cli(Provider provider,
                                               const ProcessEnvironment& environment) {
    // Other providers have no program to look for; leaving here spares them a pointless walk over
    // PATH.
    if (provider != Provider::Codex && provider != Provider::Cursor && provider != Provider::Claude)
        return std::nullopt;
    // An unset PATH is searched as an empty one. Folder order outranks layout: a versions
    // installation in the first folder is returned before a direct cursor-agent in the second.
    for (const std::string& folder : path_search_folders(environment.get("PATH").value_or("")))
        if (auto found = probe(provider, folder))
            return found;
    return probe_per_user_place(provider, environment);
}

std::string cli_home_folder(Provider provider, const std::string& ai_folder) {
    return join_path(ai_folder, home_name(provider));
}

std::optional<CliTarget> locate_provider_cli(Provider provider, const std::string& ai_folder,
                                             std::optional<std::string> model,
                                             const ProcessEnvironment& environment) {
    auto location = search_provider_cli(provider, environment);
    if (!location)
        return std::nullopt;
    return CliTarget{std::move(*location), cli_home_folder(provider, ai_folder), std::move(model),
                     provider};
}

std::optional<ProviderCommand> find_provider_cli(Provider provider,
                                                 const ProcessEnvironment& environment) {
    auto location = search_provider_cli(provider, environment);
    if (!location)
        return std::nullopt;
    // The script has to come first because callers append their own arguments: node, then
    // index.js, then the rest.
    ProviderCommand command{location->exe, {}};
    if (location->script)
        command.arguments.push_back(*location->script);
    return command;
}

std::optional<CliLocation> newest_version_dir(const std::string& folder) {
    // O_DIRECTORY makes the open fail for anything that is not a folder, so a plain file named
    // versions ends as a miss here.
    UniqueFd listed(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listed.valid())
        return std::nullopt;
    Result<std::vector<std::string>> names = list_folder_names(listed.get());
    if (!names)
        return std::nullopt;
    struct Entry {
        std::string path;
        struct timespec modified;
    };
    std::vector<Entry> entries;
    for (const std::string& name : *names) {
        std::string path = join_path(folder, name);
        struct stat info;
        // Links are followed, so a linked version is ordered by the modification time of its
        // target.
        if (::stat(path.c_str(), &info) != 0)
            continue;  // an unreadable entry is passed over
        entries.push_back({std::move(path), info.st_mtim});
    }
    // Seconds decide first and nanoseconds only break a tie: 100 s + 9 ns sorts before 100 s + 5
    // ns, and both sort before 99 s.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.modified.tv_sec != b.modified.tv_sec)
            return a.modified.tv_sec > b.modified.tv_sec;
        return a.modified.tv_nsec > b.modified.tv_nsec;
    });
    // An incomplete newest version, such as one lacking index.js, is skipped in favour of the next
    // older complete one.
    for (const auto& entry : entries) {
        std::string node = join_path(entry.path, "node");
        std::string script = join_path(entry.path, "index.js");
        // The cursor-agent file is required as a sign of a complete version but is not part of the
        // result, which starts node on the script directly.
        if (is_regular_file(node) && is_regular_file(script) &&
            is_regular_file(join_path(entry.path, "cursor-agent")))
            return CliLocation{node, script};
    }
    return std::nullopt;
}

std::optional<std::string> cursor_app_candidates(const std::string& folder) {
    // The empty test must come first, since front() on an empty string is undefined.
    if (folder.empty() || folder.front() != '/')
        return std::nullopt;
    // For /opt/cursor/resources/app/bin the second candidate climbs three levels and names
    // /opt/cursor/cursor.
    for (std::string candidate :
         {join_path(folder, "cursor"), join_path(folder, "../../../cursor")}) {
        if (is_regular_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

}  // namespace quillet
