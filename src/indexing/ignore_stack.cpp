// Nested ignore rules: the per-folder cache and the top-down decision of a path.
#include "indexing/ignore_stack.h"

#include <vector>

namespace quillet {

// Walks from the deepest set back to the top, so a re-include in a deeper folder beats an ignore
// above it. An empty span, or sets with no matching rule, give None.
IgnoreMatch decide_by_precedence(std::span<const IgnoreRules* const> outermost_first,
                                 std::string_view path, EntryKind kind) {
    for (size_t index = outermost_first.size(); index-- > 0;) {
        IgnoreMatch answer = outermost_first[index]->match(path, kind);
        if (answer != IgnoreMatch::None)
            return answer;
    }
    return IgnoreMatch::None;
}

IgnoreStack::IgnoreStack(FolderRulesLoader loader) : m_loader(std::move(loader)) {}

Result<const IgnoreRules*> IgnoreStack::rules_of(const std::string& folder) {
    auto found = m_cache.find(folder);
    if (found == m_cache.end()) {
        auto loaded = TRY(m_loader(folder));
        found = m_cache.emplace(folder, std::move(loaded)).first;
    }
    // Entries of a std::map stay in place when others are added, so decide can hold these pointers
    // while later folders load.
    return found->second ? &*found->second : nullptr;
}

Result<IgnoreMatch> IgnoreStack::decide(std::string_view path, EntryKind kind) {
    std::vector<const IgnoreRules*> in_scope;
    std::string folder;
    size_t start = 0;
    // For "a/b.txt" the first round asks the top rules about folder "a"; unless that is ignored,
    // the second adds the rules of "a" and asks about the file.
    while (true) {
        if (const IgnoreRules* rules = TRY(rules_of(folder)))
            in_scope.push_back(rules);
        size_t slash = path.find('/', start);
        bool last = slash == std::string_view::npos;
        std::string_view prefix = path.substr(0, last ? path.size() : slash);
        IgnoreMatch answer =
            decide_by_precedence(in_scope, prefix, last ? kind : EntryKind::Folder);
        if (last || answer == IgnoreMatch::Ignore)
            return answer;
        folder = std::string(prefix);
        start = slash + 1;
    }
}

}  // namespace quillet
