// A project's own .gitignore and .ignore files as the inspector sees them: one rule set per
// folder, chained nearest folder first, each link shared by every folder below it so a deep walk
// never copies the rules above it. All reads of one operation share a byte budget, so a hostile
// project cannot make one scan, path check or document read take in more than 512 KiB of rules.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "indexing/ignore_rules.h"

namespace quillet {

inline constexpr size_t PROJECT_IGNORE_FILE_MAX_BYTES = 65536;
inline constexpr size_t PROJECT_IGNORE_BUDGET_BYTES = 524288;

// The bytes of ignore files one operation may still read. Start a fresh one per scan, per path
// check and per document read.
struct IgnoreReadBudget {
    size_t remaining = PROJECT_IGNORE_BUDGET_BYTES;
};

// The ignore rules that apply in one folder: an immutable list of rule sets, nearest folder
// first. Copies share the links; an empty chain holds no rules. Any thread may read it.
class IgnoreChain {
public:
    IgnoreChain() = default;

    bool empty() const { return m_nearest == nullptr; }
    // How many folders contribute a rule set.
    size_t length() const;

    // The verdict of the nearest link that has one for the absolute `location` (a re-include
    // stops the search); None when no link matches. Each link sees the path relative to its own
    // folder, with letter case significant.
    IgnoreMatch match(std::string_view location, EntryKind kind) const;

    // True when the chain's verdict for `location` is Ignore.
    bool ignores(std::string_view location, EntryKind kind) const {
        return match(location, kind) == IgnoreMatch::Ignore;
    }

private:
    struct Link {
        IgnoreRules rules;
        std::shared_ptr<const Link> parent;
    };
    friend Result<IgnoreChain> load_project_ignore_rules_at(int folder_fd,
                                                            const std::string& folder,
                                                            const IgnoreChain& parent,
                                                            IgnoreReadBudget& budget);
    explicit IgnoreChain(std::shared_ptr<const Link> nearest) : m_nearest(std::move(nearest)) {}

    std::shared_ptr<const Link> m_nearest;
};

// The chain for the open folder `folder_fd` (an O_PATH descriptor will do) whose absolute location
// is `folder`: its .gitignore lines, then its .ignore lines, in front of `parent`; the rules are
// rooted at `folder`. Each file is read within 64 KiB or what is left of `budget`, whichever is
// smaller, and its length is taken off the budget. A missing file is skipped; any other read
// fault, or a file longer than its share, fails with "Project ignore rules could not be read
// within inspection limits.". A line the pattern syntax refuses fails with the syntax's own
// sentence, a compile failure with the compiler's. A folder whose files hold no rules gives
// `parent` unchanged. Blocking; thread-safe.
Result<IgnoreChain> load_project_ignore_rules_at(int folder_fd, const std::string& folder,
                                                 const IgnoreChain& parent,
                                                 IgnoreReadBudget& budget);

}  // namespace quillet
