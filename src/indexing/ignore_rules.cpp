// Rule sets over RE2: one RE2::Set answers which rules match a path in a single linear pass;
// the last eligible index decides. Each rule is also kept as its own RE2, which validates the
// line when it is added and serves as the fallback should the set's DFA exhaust its memory.
#include "indexing/ignore_rules.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>

#include "base/text.h"

namespace quillet {

namespace {

// 64 MiB, given to the combined set in build(); the single expressions keep RE2's default limit.
constexpr int64_t SET_MEMORY_BUDGET = 64 << 20;

// Shared by add_line and build(), so a line is validated under the same options it is later
// matched with. With dot_nl, ".*" also crosses a newline inside a file name; errors are returned
// as text and not logged.
RE2::Options rule_options(LetterCase letter_case) {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingUTF8);
    options.set_case_sensitive(letter_case == LetterCase::Sensitive);
    options.set_dot_nl(true);
    options.set_log_errors(false);
    return options;
}

// A folder can be decided by any rule, a file just by rules without a trailing "/".
bool eligible(const IgnorePattern& pattern, EntryKind kind) {
    return kind == EntryKind::Folder || pattern.target == RuleTarget::AnyEntry;
}

IgnoreMatch answer_of(const IgnorePattern& pattern) {
    return pattern.effect == RuleEffect::Reinclude ? IgnoreMatch::Reinclude : IgnoreMatch::Ignore;
}

}  // namespace

// Index i means the same rule in the set, in "singles" and in m_patterns; match() relies on this
// to turn a hit into its pattern.
struct IgnoreRules::Compiled {
    std::unique_ptr<RE2::Set> set;
    std::vector<std::unique_ptr<RE2>> singles;
};

namespace {

// relative_to_root for a root and path without backslashes, the case of every walked entry:
// the same cuts on views, with one allocation for the answer.
std::string relative_to_plain_root(std::string_view root, std::string_view path) {
    // Trailing slashes go, but a root of "/" is kept, as it has its own branch below.
    while (root.size() > 1 && root.back() == '/')
        root.remove_suffix(1);
    if (!root.empty() && root != ".") {
        if (path == root)
            return {};
        // "/" already ends in the separator, so the general branch, which looks for a "/" after
        // the root, would not fit it.
        if (root == "/") {
            if (path.starts_with('/'))
                path.remove_prefix(1);
        } else if (path.size() > root.size() && path.starts_with(root) &&
                   path[root.size()] == '/') {
            // The "/" required after the root keeps "proj" from being cut off "project/a". A path
            // outside the root is left as it is.
            path.remove_prefix(root.size() + 1);
        }
    }
    while (path.starts_with("./"))
        path.remove_prefix(2);
    if (path == ".")
        return {};
    return std::string(path);
}

}  // namespace

// Both branches must make the same cuts, or a path would match differently depending on its
// separators. With root "C:\p", the path "C:\p\src\a" gives "src/a"; the root itself gives an
// empty string.
std::string relative_to_root(std::string_view root, std::string_view path) {
    if (root.find('\\') == std::string_view::npos && path.find('\\') == std::string_view::npos)
        return relative_to_plain_root(root, path);
    std::string normalised_root(root);
    std::replace(normalised_root.begin(), normalised_root.end(), '\\', '/');
    while (normalised_root.size() > 1 && normalised_root.back() == '/')
        normalised_root.pop_back();
    std::string relative(path);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    if (!normalised_root.empty() && normalised_root != ".") {
        if (relative == normalised_root)
            return {};
        std::string prefix = normalised_root == "/" ? "/" : normalised_root + "/";
        if (relative.starts_with(prefix))
            relative.erase(0, prefix.size());
    }
    while (relative.starts_with("./"))
        relative.erase(0, 2);
    if (relative == ".")
        relative.clear();
    return relative;
}

IgnoreRules::IgnoreRules(std::string root, std::vector<IgnorePattern> patterns,
                         std::unique_ptr<Compiled> compiled)
    : m_root(std::move(root)), m_patterns(std::move(patterns)), m_compiled(std::move(compiled)) {}
// The moves and the destructor are defined in this file because destroying a unique_ptr to
// Compiled needs the complete type.
IgnoreRules::IgnoreRules(IgnoreRules&&) noexcept = default;
IgnoreRules& IgnoreRules::operator=(IgnoreRules&&) noexcept = default;
IgnoreRules::~IgnoreRules() = default;

IgnoreMatch IgnoreRules::match(std::string_view path, EntryKind kind) const {
    // This return is required, not just quick: build() leaves the set uncompiled when there are no
    // rules, and such a set must not be matched.
    if (m_patterns.empty())
        return IgnoreMatch::None;
    std::string relative = relative_to_root(m_root, path);
    // The root folder itself is not subject to its own rules.
    if (relative.empty())
        return IgnoreMatch::None;

    std::vector<int> hits;
    RE2::Set::ErrorInfo error_info{RE2::Set::kNoError};
    bool matched = m_compiled->set->Match(relative, &hits, &error_info);
    // Match also returns false when no rule matches, so the error kind is what tells the two cases
    // apart.
    if (!matched && error_info.kind == RE2::Set::kOutOfMemory) {
        // The set's DFA ran out of memory: ask each rule, last first.
        for (size_t index = m_patterns.size(); index-- > 0;) {
            // Going backwards, the first eligible match is the last rule that applies, the same
            // answer the set would give. FullMatch anchors both ends, as ANCHOR_BOTH does for the
            // set.
            if (eligible(m_patterns[index], kind) &&
                RE2::FullMatch(relative, *m_compiled->singles[index])) {
                return answer_of(m_patterns[index]);
            }
        }
        return IgnoreMatch::None;
    }
    int deciding = -1;
    for (int hit : hits) {
        // Takes the highest eligible index, whatever order the hits come in. With "*.log" then
        // "!keep.log", the path "keep.log" hits 0 and 1, and 1 re-includes it. A folder-only rule
        // that hits a file is passed over, so an earlier rule can still decide.
        if (hit > deciding && eligible(m_patterns[static_cast<size_t>(hit)], kind))
            deciding = hit;
    }
    return deciding < 0 ? IgnoreMatch::None : answer_of(m_patterns[static_cast<size_t>(deciding)]);
}

// The nearest level with an answer wins, so a re-included folder is not overruled by a parent.
// With the rule "build/", the file "build/x/a.o" and the folder "build/x" give none, and then
// "build" gives Ignore.
IgnoreMatch IgnoreRules::match_or_ancestors(std::string_view path, EntryKind kind) const {
    std::string relative = relative_to_root(m_root, path);
    IgnoreMatch answer = match(relative, kind);
    while (answer == IgnoreMatch::None) {
        size_t slash = relative.rfind('/');
        if (slash == std::string::npos)
            break;
        relative.resize(slash);
        // What is left after the cut is a parent, so it is asked as a folder and folder-only rules
        // apply to it.
        answer = match(relative, EntryKind::Folder);
    }
    return answer;
}

IgnoreRulesBuilder::IgnoreRulesBuilder(std::string root, LetterCase letter_case)
    : m_root(std::move(root)), m_letter_case(letter_case) {}
IgnoreRulesBuilder::IgnoreRulesBuilder(IgnoreRulesBuilder&&) noexcept = default;
IgnoreRulesBuilder::~IgnoreRulesBuilder() = default;

// A blank or comment line succeeds without adding a rule. A refused line leaves the builder
// unchanged, so the caller can carry on with the next one.
Result<void> IgnoreRulesBuilder::add_line(std::string_view line) {
    auto parsed = TRY(parse_ignore_line(line));
    if (!parsed)
        return {};
    // Compiled here just as a check, so that a bad expression fails with its own line and does not
    // make build() fail for the whole set.
    RE2 single(parsed->expression, rule_options(m_letter_case));
    if (!single.ok())
        return fail("Ignore pattern cannot be compiled: " + single.error());
    m_patterns.push_back(std::move(*parsed));
    return {};
}

std::vector<std::string> IgnoreRulesBuilder::add_text(std::string_view text,
                                                      std::string_view origin) {
    // A UTF-8 byte order mark would otherwise become part of the first line's pattern.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::vector<std::string> failures;
    size_t line_number = 0;
    for (std::string_view line : split_lines(text, LineTrim::None)) {
        // Counts blank and comment lines too, so the number in a message such as "origin:3: ..."
        // is the line's place in the text, starting at 1.
        ++line_number;
        auto added = add_line(line);
        if (!added) {
            failures.push_back(std::string(origin) + ":" + std::to_string(line_number) + ": " +
                               added.error());
        }
    }
    return failures;
}

// Callable on an rvalue only, since success moves the root and the patterns out of the builder.
Result<IgnoreRules> IgnoreRulesBuilder::build() && {
    RE2::Options options = rule_options(m_letter_case);
    auto compiled = std::make_unique<IgnoreRules::Compiled>();
    compiled->singles.reserve(m_patterns.size());
    for (const auto& pattern : m_patterns) {
        compiled->singles.push_back(std::make_unique<RE2>(pattern.expression, options));
    }
    // Set after the single expressions are built, so the larger budget goes to the set alone.
    options.set_max_mem(SET_MEMORY_BUDGET);
    compiled->set = std::make_unique<RE2::Set>(options, RE2::ANCHOR_BOTH);
    for (const auto& pattern : m_patterns) {
        std::string error;
        // Add numbers the expressions from 0 in the order they are added, which gives each one its
        // index in m_patterns. A negative result is a refusal.
        if (compiled->set->Add(pattern.expression, &error) < 0) {
            return fail("Ignore pattern cannot be compiled: " + error);
        }
    }
    // An empty set is left uncompiled; match() returns before it would use it.
    if (!m_patterns.empty() && !compiled->set->Compile()) {
        return fail("Ignore rules are too large to compile.");
    }
    return IgnoreRules(std::move(m_root), std::move(m_patterns), std::move(compiled));
}

}  // namespace quillet
