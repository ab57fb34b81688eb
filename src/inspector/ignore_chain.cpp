// Loading and asking the project ignore chain. Unlike the index, which passes over an ignore line
// it cannot parse, the inspector refuses the whole load: a rule it skipped might have been the one
// that kept a file away from an AI provider.
#include "inspector/ignore_chain.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "inspector/read_text_file.h"

namespace quillet {

namespace {

constexpr std::string_view RULES_UNREADABLE =
    "Project ignore rules could not be read within inspection limits.";
constexpr std::array<std::string_view, 2> IGNORE_FILE_NAMES = {".gitignore", ".ignore"};

// Adds every line of `text` as written.
Result<void> add_lines(IgnoreRulesBuilder& builder, std::string_view text) {
    for (std::string_view line : split_lines(text, LineTrim::None))
        TRY(builder.add_line(line));
    return {};
}

}  // namespace

size_t IgnoreChain::length() const {
    size_t links = 0;
    for (const Link* link = m_nearest.get(); link != nullptr; link = link->parent.get())
        ++links;
    return links;
}

IgnoreMatch IgnoreChain::match(std::string_view location, EntryKind kind) const {
    for (const Link* link = m_nearest.get(); link != nullptr; link = link->parent.get()) {
        IgnoreMatch verdict = link->rules.match(location, kind);
        if (verdict != IgnoreMatch::None)
            return verdict;
    }
    return IgnoreMatch::None;
}

Result<IgnoreChain> load_project_ignore_rules_at(int folder_fd, const std::string& folder,
                                                 const IgnoreChain& parent,
                                                 IgnoreReadBudget& budget) {
    IgnoreRulesBuilder builder(folder, LetterCase::Sensitive);
    for (std::string_view name : IGNORE_FILE_NAMES) {
        size_t limit = std::min(PROJECT_IGNORE_FILE_MAX_BYTES, budget.remaining);
        auto read = read_text_file_limited_at(folder_fd, std::string(name), limit);
        if (!read) {
            if (read.error().kind == TextReadError::NotFound)
                continue;
            return fail(std::string(RULES_UNREADABLE));
        }
        if (read->truncated)
            return fail(std::string(RULES_UNREADABLE));
        budget.remaining -= std::min(budget.remaining, read->text.size());
        TRY(add_lines(builder, read->text));
    }
    IgnoreRules rules = TRY(std::move(builder).build());
    if (rules.empty())
        return parent;
    using Link = IgnoreChain::Link;
    return IgnoreChain(std::make_shared<const Link>(Link{std::move(rules), parent.m_nearest}));
}

}  // namespace quillet
