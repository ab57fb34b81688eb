/*
 * Loads .gitignore and .ignore files from real temporary folders and checks which paths the
 * resulting chain ignores or takes back. Chains are built from the outer folder inwards, because
 * loading a folder takes the chain of its parent as input. All loads of a test draw on the same
 * byte budget, so what one folder reads leaves less for the next. A fault in a rule file makes the
 * load return an error instead of a chain with some rules left out.
 */
#include "inspector/ignore_chain.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/fs.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

// The same message is expected for an oversized file, bytes that are not text, a folder or link in
// place of the file, and a spent budget, so it does not tell these causes apart.
constexpr std::string_view UNREADABLE =
    "Project ignore rules could not be read within inspection limits.";

// Ignore-file text of exactly `size` bytes (at least 8) whose one rule is "*.tmp".
std::string ignore_file_of_size(size_t size) {
    std::string text = "*.tmp\n";
    // Comment lines of 64 bytes add size without adding rules. For 65536 bytes, the rule and 1023
    // such lines make 6 + 65472 = 65478, and the last comment fills the remaining 58.
    while (text.size() + 64 <= size)
        text += "#" + std::string(62, 'x') + "\n";
    text += "#" + std::string(size - text.size() - 1, 'x');
    return text;
}

class IgnoreChainTest : public ::testing::Test {
protected:
    std::string at(const std::string& relative = "") const {
        // Joining an empty relative path would add a trailing slash, so the root is returned as it
        // is.
        return relative.empty() ? m_folder.path().string() : (m_folder.path() / relative).string();
    }
    void write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::create_directories(std::filesystem::path(at(relative)).parent_path());
        testing::write_bytes(at(relative), bytes);
    }
    Result<IgnoreChain> load(const std::string& folder, const IgnoreChain& parent = {}) {
        // O_PATH gives a handle that only marks the folder's place and cannot read from it;
        // O_DIRECTORY makes the open fail on anything but a folder.
        UniqueFd opened(::open(at(folder).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!opened.valid())
            return fail("cannot open " + folder);
        return load_project_ignore_rules_at(opened.get(), at(folder), parent, m_budget);
    }
    // Loads with no parent chain, so the outcome depends on this folder's own files and on the
    // budget left by earlier loads.
    std::string error_of(const std::string& folder) {
        auto chain = load(folder);
        return chain ? "loaded" : chain.error();
    }

    testing::TempFolder m_folder;
    // Googletest builds a new fixture for each test, so the budget starts full there and then
    // shrinks over all loads of that test.
    IgnoreReadBudget m_budget;
};

TEST_F(IgnoreChainTest, AFolderWithoutRulesAddsNoLink) {
    auto top = load("");
    ASSERT_TRUE(top) << top.error();
    EXPECT_TRUE(top->empty());
    EXPECT_EQ(top->match(at("a.md"), EntryKind::File), IgnoreMatch::None);

    write(".gitignore", "# only a comment\n\n");
    write("sub/.ignore", "*.log\n");
    write("sub/deeper/.gitignore", "");
    auto root = load("");
    ASSERT_TRUE(root) << root.error();
    EXPECT_TRUE(root->empty());
    auto sub = load("sub", *root);
    ASSERT_TRUE(sub) << sub.error();
    auto deeper = load("sub/deeper", *sub);
    ASSERT_TRUE(deeper) << deeper.error();
    // Only sub adds a link: the comment-only file above it and the empty file below it hold no
    // rules. Its "*.log" still reaches files in the deeper folder.
    EXPECT_EQ(deeper->length(), 1u);
    EXPECT_TRUE(deeper->ignores(at("sub/deeper/x.log"), EntryKind::File));
    // The comment-only file costs its 18 bytes although it adds no link, "*.log\n" costs 6, and
    // the empty file costs nothing.
    EXPECT_EQ(m_budget.remaining, PROJECT_IGNORE_BUDGET_BYTES - 18 - 6);
}

TEST_F(IgnoreChainTest, TheNearestVerdictDecides) {
    write(".gitignore", "*.md\r\n# drafts stay\r\nSamples/\n/top.txt\nbuild/\n");
    write(".ignore", "!keep.md\n");
    write("docs/.gitignore", "!notes.md\nbuild\n");
    auto root = load("");
    ASSERT_TRUE(root) << root.error();
    auto docs = load("docs", *root);
    ASSERT_TRUE(docs) << docs.error();
    // The two rule files of the root share one link, so three files give a length of 2.
    EXPECT_EQ(docs->length(), 2u);
    struct Case {
        const IgnoreChain* chain;
        std::string path;
        EntryKind kind;
        IgnoreMatch expected;
    };
    // The docs chain asks its own rules first: "!notes.md" overrides the root's "*.md", while
    // other.md has no rule in docs and falls back to the root. The file docs/build is ignored by
    // the plain "build" in docs, as the root's "build/" covers folders only.
    const Case cases[] = {
        {&*root, "a.md", EntryKind::File, IgnoreMatch::Ignore},
        {&*root, "keep.md", EntryKind::File, IgnoreMatch::Reinclude},  // .ignore after .gitignore
        {&*root, "Samples", EntryKind::Folder, IgnoreMatch::Ignore},
        {&*root, "samples", EntryKind::Folder, IgnoreMatch::None},  // letter case counts
        {&*root, "Samples", EntryKind::File, IgnoreMatch::None},    // folders only
        {&*root, "top.txt", EntryKind::File, IgnoreMatch::Ignore},
        {&*root, "docs/top.txt", EntryKind::File, IgnoreMatch::None},  // anchored
        {&*docs, "docs/notes.md", EntryKind::File, IgnoreMatch::Reinclude},
        {&*docs, "docs/other.md", EntryKind::File, IgnoreMatch::Ignore},
        {&*docs, "docs/build", EntryKind::File, IgnoreMatch::Ignore},
        {&*docs, "docs/plain.txt", EntryKind::File, IgnoreMatch::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.chain->match(at(c.path), c.kind), c.expected) << c.path;
}

TEST_F(IgnoreChainTest, AnyFaultFailsTheWholeLoad) {
    // The literal is split because "d" is a hex digit and would otherwise be read as part of the
    // \xBF escape.
    write("bom/.gitignore",
          "\xEF\xBB\xBF"
          "drafts/\n");
    auto bom = load("bom");
    ASSERT_TRUE(bom) << bom.error();
    EXPECT_TRUE(bom->ignores(at("bom/drafts"), EntryKind::Folder));

    // The limit for one file includes 65536 itself; a single byte more fails the load.
    write("exact/.gitignore", ignore_file_of_size(65536));
    EXPECT_EQ(error_of("exact"), "loaded");
    write("over/.ignore", ignore_file_of_size(65537));
    EXPECT_EQ(error_of("over"), UNREADABLE);

    // The length is given because a string built from the bare literal would end at the NUL byte.
    write("nul/.ignore", std::string("a\0b\n", 4));
    EXPECT_EQ(error_of("nul"), UNREADABLE);
    write("latin1/.gitignore", "caf\xE9\n");
    EXPECT_EQ(error_of("latin1"), UNREADABLE);
    std::filesystem::create_directories(at("folder/.gitignore"));
    EXPECT_EQ(error_of("folder"), UNREADABLE);
    write("elsewhere", "*.md\n");
    std::filesystem::create_directories(at("linked"));
    // The link's target is a readable file with a valid rule, so the link itself is the reason for
    // the refusal.
    std::filesystem::create_symlink(at("elsewhere"), at("linked/.gitignore"));
    EXPECT_EQ(error_of("linked"), UNREADABLE);

    // A line the engine refuses fails the load, even though good lines surround it.
    write("bad/.gitignore", "*.md\nsecret\\\n*.txt\n");
    EXPECT_EQ(error_of("bad"), "Ignore pattern ends with a lone backslash.");
}

TEST_F(IgnoreChainTest, OneBudgetServesEveryFolderOfAnOperation) {
    // Eight 60 KiB files fit into 512 KiB; the ninth finds only 32 KiB left.
    std::string folder;
    IgnoreChain chain;
    for (int depth = 1; depth <= 9; ++depth) {
        folder += (folder.empty() ? "" : "/") + std::string("d") + std::to_string(depth);
        write(folder + "/.gitignore", ignore_file_of_size(61440));
        auto next = load(folder, chain);
        if (depth < 9) {
            ASSERT_TRUE(next) << depth << ": " << next.error();
            chain = std::move(*next);
        } else {
            // A file of 61440 bytes is within the limit for one file, so this failure comes from
            // the budget alone: 524288 - 491520 = 32768 bytes are left.
            ASSERT_FALSE(next);
            EXPECT_EQ(next.error(), UNREADABLE);
        }
    }
    EXPECT_EQ(chain.length(), 8u);
    // The refused ninth file takes nothing from the budget.
    EXPECT_EQ(m_budget.remaining, PROJECT_IGNORE_BUDGET_BYTES - 8 * 61440);
}

}  // namespace
}  // namespace quillet
