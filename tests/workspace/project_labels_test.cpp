// Label patches and touching a project: byte limits measured before trimming, trimming of
// Unicode white space, tag clean-up, colours, and a refused patch that writes nothing.
#include "workspace/project_labels.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/clock.h"
#include "support/workspace_fixture.h"
#include "workspace/project_rows.h"

namespace quillet {
namespace {

// Gives each test one connected source, `s1`, with one project, `p1`, whose path is the source
// folder plus `alpha`. Tests change labels through `update_project` and compare either the
// returned project, a fresh load or the raw row.
class ProjectLabelsTest : public testing::WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        m_source = add_source("s1", "/data/projects");
        add_project("p1", m_source, "alpha");
    }

    // Reads the raw JSON column instead of a loaded project, so comparing two results shows a
    // change in any stored field, not just the ones a test names.
    std::string stored() { return query("SELECT json FROM projects WHERE id='p1'"); }

    Source m_source;
};

TEST_F(ProjectLabelsTest, AliasAndClientLimitsAndTrimming) {
    struct Case {
        std::string alias;
        std::string expected;  // stored alias, or the failure sentence
        bool fails;
    };
    // 300 bytes pass and 301 fail. The third row has 298 letters and 3 spaces, 301 in total, and
    // is refused although trimming would leave 298. An alias made only of white space, including a
    // no-break space, is accepted and stored as empty, so blank input clears the alias.
    const Case cases[] = {
        {std::string(300, 'a'), std::string(300, 'a'), false},
        {std::string(301, 'a'), "Alias is too long.", true},
        {std::string(298, 'a') + "   ", "Alias is too long.", true},
        {"  Site \u3000", "Site", false},
        {"   ", "", false},
        {"\u00A0\t\n", "", false},
        // Regression: an alias holding U+0000 was stored.
        {std::string("a\0b", 3), "Alias is too long.", true},
    };
    // All rows act on the same project, so each accepted alias replaces the one stored by an
    // earlier row.
    for (const auto& test_case : cases) {
        ProjectPatch patch;
        patch.alias = test_case.alias;
        auto updated = update_project(workspace(), ProjectId{"p1"}, patch);
        if (test_case.fails) {
            ASSERT_FALSE(updated);
            EXPECT_EQ(updated.error(), test_case.expected);
        } else {
            ASSERT_TRUE(updated) << updated.error();
            EXPECT_EQ(updated->alias, test_case.expected);
            // Loads the project again to show that the returned value and the stored value agree.
            EXPECT_EQ(load_project(workspace(), "p1")->alias, test_case.expected);
        }
    }
    ProjectPatch client;
    client.client = std::string(301, 'c');
    auto refused = update_project(workspace(), ProjectId{"p1"}, client);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Client is too long.");
    // Regression: a client or a tag holding U+0000 was stored.
    client.client = std::string("a\0b", 3);
    refused = update_project(workspace(), ProjectId{"p1"}, client);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Client is too long.");
    ProjectPatch tags;
    // The length argument keeps the zero byte in the string. Built from the literal alone, the tag
    // would end before it and be a plain `t`.
    tags.tags = std::vector<std::string>{"ok", std::string("t\0", 2)};
    refused = update_project(workspace(), ProjectId{"p1"}, tags);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Use at most 50 short tags.");
    // Client text follows the same trimming as the alias, and a blank value clears what the
    // previous update stored.
    client.client = " Acme ";
    EXPECT_EQ(update_project(workspace(), ProjectId{"p1"}, client)->client, "Acme");
    client.client = " ";
    EXPECT_EQ(update_project(workspace(), ProjectId{"p1"}, client)->client, "");
}

TEST_F(ProjectLabelsTest, TagsAreTrimmedBlankOnesDroppedDuplicatesKept) {
    ProjectPatch patch;
    // `"a "` is trimmed to `a` and stays beside the first `a`, while the blank tag disappears, so
    // four tags become three in their original order.
    patch.tags = std::vector<std::string>{"a", "  ", "a ", "b"};
    auto updated = update_project(workspace(), ProjectId{"p1"}, patch);
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->tags, (std::vector<std::string>{"a", "a", "b"}));

    // Sits exactly on both limits, 50 tags of 100 bytes each, and is accepted.
    patch.tags = std::vector<std::string>(50, std::string(100, 't'));
    EXPECT_TRUE(update_project(workspace(), ProjectId{"p1"}, patch));

    // Limits apply to the tags as sent. 51 blank tags are refused although each would be dropped,
    // and 99 letters with 2 spaces count as 101 although trimming would leave 99.
    const std::vector<std::vector<std::string>> refused = {
        std::vector<std::string>(51, " "),
        {"ok", std::string(101, 't')},
        {std::string(99, 't') + "  "},
    };
    for (const auto& tags : refused) {
        patch.tags = tags;
        auto result = update_project(workspace(), ProjectId{"p1"}, patch);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Use at most 50 short tags.");
    }
}

TEST_F(ProjectLabelsTest, ColoursMustBeSixHexDigitsAndAreStoredAsSent) {
    // Upper, lower and mixed case all pass, and the value comes back with its case unchanged.
    for (const char* colour : {"#A7B4D5", "#a7b4d5", "#0aF9c3"}) {
        ProjectPatch patch;
        patch.color = colour;
        auto updated = update_project(workspace(), ProjectId{"p1"}, patch);
        ASSERT_TRUE(updated) << colour;
        EXPECT_EQ(updated->color, colour);
    }
    // `a7b4d5f` has the right length of seven but no leading `#`, and `#g7b4d5` has the right
    // shape but a letter outside the hexadecimal range. Checking the length alone would let both
    // through. Short forms and trailing spaces are refused too, and so is an empty colour, unlike
    // an empty alias.
    for (const char* colour :
         {"#a7b4d", "#a7b4d5 ", "", "#abc", "#a7b4d5ff", "red", "a7b4d5f", "#g7b4d5"}) {
        ProjectPatch patch;
        patch.color = colour;
        auto updated = update_project(workspace(), ProjectId{"p1"}, patch);
        ASSERT_FALSE(updated) << colour;
        EXPECT_EQ(updated.error(), "Choose a valid hexadecimal colour.");
    }
}

TEST_F(ProjectLabelsTest, ARefusedPatchWritesNothingAndAnEmptyPatchRewritesUnchanged) {
    std::string before = stored();
    ProjectPatch patch;
    // Alias and pinned are valid on their own and only the five-digit colour is wrong. The
    // unchanged row shows that no field is written unless the whole patch passes.
    patch.alias = "Valid";
    patch.pinned = true;
    patch.color = "#12345";
    auto refused = update_project(workspace(), ProjectId{"p1"}, patch);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Choose a valid hexadecimal colour.");
    EXPECT_EQ(stored(), before);

    // A patch with no fields set still succeeds, and the stored JSON must stay identical to the
    // text read at the start.
    auto unchanged = update_project(workspace(), ProjectId{"p1"}, ProjectPatch{});
    ASSERT_TRUE(unchanged) << unchanged.error();
    EXPECT_EQ(stored(), before);

    ProjectPatch flags;
    flags.pinned = true;
    flags.hidden = true;
    auto updated = update_project(workspace(), ProjectId{"p1"}, flags);
    ASSERT_TRUE(updated);
    EXPECT_TRUE(updated->pinned);
    EXPECT_TRUE(updated->hidden);
    // Fields that the patch leaves unset, such as name and path, keep their values.
    EXPECT_EQ(updated->name, "alpha");
    EXPECT_EQ(updated->path, "/data/projects/alpha");
}

TEST_F(ProjectLabelsTest, TouchStampsLastOpenedWhileTheSourceIsConnected) {
    // Fixes the clock for the rest of this scope, so the exact stamp can be compared.
    ScopedClockOverride clock([] { return int64_t{1'700'000'000'123}; });
    auto touched = touch_project(workspace(), ProjectId{"p1"});
    ASSERT_TRUE(touched) << touched.error();
    EXPECT_EQ(touched->last_opened, 1'700'000'000'123);
    EXPECT_EQ(load_project(workspace(), "p1")->last_opened, 1'700'000'000'123);

    // While the source is disconnected, touching and updating both report the project as not
    // found, even for an empty patch. Connecting it again makes the same project usable, so its
    // row was kept.
    set_connected("s1", false);
    for (bool touch : {true, false}) {
        auto result = touch ? touch_project(workspace(), ProjectId{"p1"})
                            : update_project(workspace(), ProjectId{"p1"}, ProjectPatch{});
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "Project not found. Refresh your library.");
    }
    set_connected("s1", true);
    EXPECT_TRUE(touch_project(workspace(), ProjectId{"p1"}));
}

TEST_F(ProjectLabelsTest, ConcurrentUpdatesOfOneProjectKeepEachOthersChanges) {
    // Each thread changes a different field of the same project 50 times and touches it after
    // every update. If reading and writing back were not one step under a lock, a thread could
    // write back an old copy and undo the other's latest change.
    auto update_many = [this](bool alias) {
        for (int i = 0; i < 50; ++i) {
            ProjectPatch patch;
            (alias ? patch.alias : patch.client) = (alias ? "a" : "c") + std::to_string(i);
            ASSERT_TRUE(update_project(workspace(), ProjectId{"p1"}, patch));
            ASSERT_TRUE(touch_project(workspace(), ProjectId{"p1"}));
        }
    };
    std::thread aliases(update_many, true);
    std::thread clients(update_many, false);
    // Both threads must finish before the project is loaded. Each counts from 0 to 49, so the last
    // values are `a49` and `c49`, whatever the interleaving.
    aliases.join();
    clients.join();
    auto project = load_project(workspace(), "p1");
    ASSERT_TRUE(project) << project.error();
    EXPECT_EQ(project->alias, "a49");
    EXPECT_EQ(project->client, "c49");
}

TEST_F(ProjectLabelsTest, APoisonedProjectLockRefusesAndWritesNothing) {
    {
        // The inner block releases the guard before `update_project` needs the same lock. The
        // failure mark outlives the guard, which is what the later calls run into.
        auto meta = workspace().project_meta_lock.lock();
        ASSERT_TRUE(meta);
        meta->mark_failed();
    }
    std::string before = stored();
    ProjectPatch patch;
    patch.alias = "x";
    auto result = update_project(workspace(), ProjectId{"p1"}, patch);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "poisoned lock: another task failed inside");
    // Touching goes through the same lock as updating, so it is refused with the same sentence.
    EXPECT_EQ(touch_project(workspace(), ProjectId{"p1"}).error(),
              "poisoned lock: another task failed inside");
    EXPECT_EQ(stored(), before);
}

}  // namespace
}  // namespace quillet
