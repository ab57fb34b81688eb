// The rules of one folder in gitignore syntax, compiled into one RE2 set: lines are added in
// order (a .gitignore before its .ignore, a preset before the user's own lines), and among the
// rules that match a path the last one added decides. The same engine serves the exclusion
// lists (letter case ignored) and project ignore files (letter case significant).
#pragma once

#include "base/result.h"
#include "indexing/ignore_pattern.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace quillet {

enum class LetterCase { Sensitive, Insensitive };

// What is being asked about: folder-only rules are passed over for files.
enum class EntryKind { File, Folder };

// The answer of a rule set: no rule matches, or the deciding rule ignores or re-includes.
enum class IgnoreMatch { None, Ignore, Reinclude };

// `path` relative to `root`: "\" counts as "/", the root's own prefix and the separator after
// it are removed, then any leading "./". A path equal to the root gives the empty path.
std::string relative_to_root(std::string_view root, std::string_view path);

// Compiled rules of one folder. Immutable after building; safe to query from any thread.
class IgnoreRules {
public:
    IgnoreRules(IgnoreRules&&) noexcept;
    IgnoreRules& operator=(IgnoreRules&&) noexcept;
    ~IgnoreRules();

    const std::string& root() const { return m_root; }
    // True when no line produced a rule; such a set never matches.
    bool empty() const { return m_patterns.empty(); }

    // The answer for one path (absolute under the root, or relative to it). The empty path
    // matches nothing.
    IgnoreMatch match(std::string_view path, EntryKind kind) const;

    // Asks `match` for the path and, while the answer is none, for each parent folder in turn
    // (as a folder) up to the root; returns the first answer that is not none.
    IgnoreMatch match_or_ancestors(std::string_view path, EntryKind kind) const;

private:
    friend class IgnoreRulesBuilder;
    struct Compiled;
    IgnoreRules(std::string root, std::vector<IgnorePattern> patterns,
                std::unique_ptr<Compiled> compiled);

    std::string m_root;
    std::vector<IgnorePattern> m_patterns;
    std::unique_ptr<Compiled> m_compiled;
};

// Collects lines for one folder's rule set. Not thread-safe; use from one thread.
class IgnoreRulesBuilder {
public:
    IgnoreRulesBuilder(std::string root, LetterCase letter_case);
    IgnoreRulesBuilder(IgnoreRulesBuilder&&) noexcept;
    ~IgnoreRulesBuilder();

    // Adds one line. A blank or comment line adds nothing and succeeds. A bad line fails with
    // the parser's sentence (or "Ignore pattern cannot be compiled: " + RE2's text) and is left
    // out; lines added before and after it are unaffected.
    Result<void> add_line(std::string_view line);

    // Adds every line of an ignore file's text: split at "\n", one trailing "\r" removed, a
    // leading UTF-8 byte-order mark skipped. Every good line is added; the result lists one
    // failure per bad line as origin + ":" + line number + ": " + the line's sentence.
    std::vector<std::string> add_text(std::string_view text, std::string_view origin);

    // Compiles the set. Fails with "Ignore rules are too large to compile." when RE2 runs out
    // of its memory budget. The builder is spent afterwards.
    Result<IgnoreRules> build() &&;

private:
    std::string m_root;
    LetterCase m_letter_case;
    std::vector<IgnorePattern> m_patterns;
};

}  // namespace quillet
