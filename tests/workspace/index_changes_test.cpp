// The record of index changes: which recorded changes lead from one index state to another.
#include "workspace/index_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace quillet::testing {
namespace {

IndexFingerprint state(const std::string& name) {
    return IndexFingerprint{.names_structure = name};
}

IndexChange change(const std::string& from, const std::optional<std::string>& to,
                   const std::string& project) {
    IndexChange recorded;
    recorded.before = state(from);
    if (to)
        recorded.after = state(*to);
    recorded.scope = IndexChangeScope::WholeProject;
    recorded.project_id = project;
    return recorded;
}

TEST(IndexChangeLog, OnlyAnUnbrokenRunOfChangesLeadsFromOneStateToAnother) {
    IndexChangeLog log;
    log.record(change("a", "b", "p1"));
    log.record(change("b", "c", "p2"));
    log.record(change("c", std::nullopt, "p3"));  // another writer committed around it
    log.record(change("d", "e", "p4"));
    log.record(change("e", "e", "p5"));  // a commit that left the fingerprint as it was
    struct Case {
        const char* from;
        const char* to;
        std::optional<std::vector<std::string>> projects;  // of the changes, in order
    };
    const Case CASES[] = {
        {"a", "a", std::vector<std::string>{}},
        {"a", "b", std::vector<std::string>{"p1"}},
        {"a", "c", std::vector<std::string>{"p1", "p2"}},
        {"b", "c", std::vector<std::string>{"p2"}},
        {"d", "e", std::vector<std::string>{"p4", "p5"}},
        {"a", "d", std::nullopt},  // the state after p3 is not known
        {"a", "e", std::nullopt},
        {"c", "e", std::nullopt},
        {"b", "a", std::nullopt},  // no way back
        {"x", "b", std::nullopt},  // a state never recorded
    };
    for (const Case& c : CASES) {
        auto run = log.between(state(c.from), state(c.to));
        ASSERT_EQ(run.has_value(), c.projects.has_value()) << c.from << " to " << c.to;
        if (!run)
            continue;
        std::vector<std::string> projects;
        for (const auto& found : *run)
            projects.push_back(found.project_id);
        EXPECT_EQ(projects, *c.projects) << c.from << " to " << c.to;
    }
}

TEST(IndexChangeLog, TheOldestChangesGoFirstWhenTheLogIsFull) {
    IndexChangeLog log;
    for (size_t i = 0; i <= IndexChangeLog::ENTRIES; ++i)
        log.record(change(std::to_string(i), std::to_string(i + 1), "p"));
    EXPECT_FALSE(log.between(state("0"), state("1")));
    auto kept = log.between(state("1"), state(std::to_string(IndexChangeLog::ENTRIES + 1)));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), IndexChangeLog::ENTRIES);
}

}  // namespace
}  // namespace quillet::testing
