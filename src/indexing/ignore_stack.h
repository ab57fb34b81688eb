// Precedence and walking for nested ignore files: every folder may hold its own rules, a
// deeper folder's answer overrides its ancestors', and a folder that is ignored hides all
// that lies below it, whatever deeper rules say (git's reading of nested .gitignore files).
#pragma once

#include "base/result.h"
#include "indexing/ignore_rules.h"

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quillet {

// The answer of the deepest rule set that has one. `outermost_first` holds the sets of the
// folders that contain `path`, from the top folder down; `path` is absolute or relative to
// the top folder, as the sets' roots are written.
IgnoreMatch decide_by_precedence(std::span<const IgnoreRules* const> outermost_first,
                                 std::string_view path, EntryKind kind);

// Loads the rules of one folder, given relative to the top folder ("" for the top folder),
// built with that folder text as their root: nullopt when the folder has no rules, or a
// failure sentence.
using FolderRulesLoader =
    std::function<Result<std::optional<IgnoreRules>>(const std::string& folder)>;

// Decides paths under one top folder, loading each folder's rules once, on first need.
// Not thread-safe: one walk, one thread.
class IgnoreStack {
public:
    explicit IgnoreStack(FolderRulesLoader loader);

    // Whether `path` (relative to the top folder, "/" separators) is ignored: each folder on
    // the way is decided first, top down, by the rules of the folders above it; the first
    // ignored folder ignores the path. Returns reinclude when the deciding rule re-includes
    // the path itself. Fails with the loader's sentence.
    Result<IgnoreMatch> decide(std::string_view path, EntryKind kind);

private:
    Result<const IgnoreRules*> rules_of(const std::string& folder);

    FolderRulesLoader m_loader;
    std::map<std::string, std::optional<IgnoreRules>> m_cache;
};

}  // namespace quillet
