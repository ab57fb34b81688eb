// AI exclusion classification on real project folders: name rules, the order of the four rule
// sources, nested ignore files, the per-context cache and the unsafe-ignore-file failures.
#include "assistant/ai_exclusion.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quillet {
namespace {

namespace fs = std::filesystem;

// The expected sentences are written out in full here, so a change of wording in the classifier
// fails these tests.
const std::string PRIVATE =
    "Private or credential-related path; permission is required to include it.";
const std::string GLOBAL = "Excluded by the global exclusion settings.";
const std::string INSPECTION = "Excluded by AI inspection settings or .inspectorignore.";
const std::string PROJECT_IGNORE = "Excluded by project .gitignore or .ignore rules.";
const std::string UNSAFE = "Ignore rules cannot be safely read. Review the project's ignore files.";
// An allowed path has no reason at all; the classify helper below turns that into an empty string
// so that one comparison covers both outcomes.
const std::string ALLOWED = "";

// Stands in for the privacy module's test: control characters and an e-mail address shape.
bool stand_in_sensitive(std::string_view text) {
    // Taken as unsigned, because with a signed char the bytes of UTF-8 sequences would be negative
    // and count as control characters.
    for (unsigned char byte : text) {
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    // The right-to-left override needs its own search: its UTF-8 bytes are all 0x80 or above, so
    // the loop does not catch it.
    if (text.find("\u202E") != std::string_view::npos)
        return true;
    size_t at = text.find('@');
    return at != std::string_view::npos && at > 0 && text.find('.', at) != std::string_view::npos;
}

// Gives each test a real project folder and helpers to write files, build a context and turn a
// verdict into text. The classifier reads ignore files from disk, so the order of writing files
// and classifying matters in the tests.
class AiExclusionTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time in separate
        // folders.
        m_root = fs::temp_directory_path() /
                 ("quillet-ai-exclusion-" + std::to_string(getpid()) + "-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name());
        // A crashed run skips the clean-up, and a later process may get the same id, so leftovers
        // are cleared first.
        fs::remove_all(m_root);
        fs::create_directories(m_root);
    }
    void TearDown() override { fs::remove_all(m_root); }

    void write(const std::string& relative, const std::string& content) {
        fs::create_directories((m_root / relative).parent_path());
        // The stream is a temporary that closes at the end of the statement, so the content is on
        // disk before the next classification. An existing file is replaced, and binary mode keeps
        // the bytes as given.
        std::ofstream(m_root / relative, std::ios::binary) << content;
    }

    // Builds a context from the given rule sources. The lists default to empty, so a test names
    // only the sources it is about.
    AiExclusionContext context(FollowGitignore follow = FollowGitignore::Yes,
                               std::vector<std::string> folder_patterns = {},
                               std::vector<std::string> file_patterns = {},
                               std::vector<std::string> inspector_lines = {}) {
        IndexSettings indexing;
        indexing.follow_gitignore = follow == FollowGitignore::Yes;
        indexing.folder_patterns = std::move(folder_patterns);
        indexing.file_patterns = std::move(file_patterns);
        IgnoreRulesBuilder inspector(m_root.string(), LetterCase::Insensitive);
        for (const auto& line : inspector_lines)
            EXPECT_TRUE(inspector.add_line(line));
        // Building uses the builder up, hence the move; lines have to be added before this.
        auto inspector_rules = std::move(inspector).build();
        // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return
        // void.
        EXPECT_TRUE(inspector_rules);
        auto built = build_ai_exclusion_context(m_root.string(), indexing,
                                                std::move(*inspector_rules), stand_in_sensitive);
        EXPECT_TRUE(built) << built.error();
        return std::move(*built);
    }

    // The reason text, "" when allowed, or "failure: " + the failure.
    static std::string classify(AiExclusionContext& context, const std::string& path,
                                EntryKind kind = EntryKind::File) {
        // There are three outcomes: a failure, success with a reason, and success without one. The
        // prefix keeps a failure from being mistaken for a reason.
        auto result = classify_ai_path(context, path, kind);
        if (!result)
            return "failure: " + result.error();
        return *result ? std::string(exclusion_reason_text(**result)) : "";
    }

    fs::path m_root;
};

TEST_F(AiExclusionTest, PrivateAndCredentialLikeNames) {
    // With .gitignore not followed and no patterns given, each PRIVATE below comes from the name
    // rules alone.
    auto rules = context(FollowGitignore::No);
    struct Case {
        std::string path;
        EntryKind kind;
        std::string expected;
    };
    // Each component of a path counts, so .github makes the file two levels below it private.
    // Letter case does not matter, as in server.PEM. Near misses show where a rule ends: id_rsa
    // counts at the start of a name but not in my_id_rsa, vault counts as the first part of a name
    // but not in notes.vault.txt, and auth.json must be the whole name. The empty path is the
    // project folder itself and is allowed.
    const Case cases[] = {
        {".github/workflows/ci.yml", EntryKind::File, PRIVATE},
        {"docs/.gitignore", EntryKind::File, PRIVATE},
        {".env", EntryKind::File, PRIVATE},
        {"src/.cache", EntryKind::Folder, PRIVATE},
        {"Secrets.md", EntryKind::File, PRIVATE},
        {"team-passwords.xlsx", EntryKind::File, PRIVATE},
        {"MyCredentials", EntryKind::Folder, PRIVATE},
        {"id_rsa.pub", EntryKind::File, PRIVATE},
        {"id_ed25519", EntryKind::File, PRIVATE},
        {"my_id_rsa", EntryKind::File, ALLOWED},
        {"Vault.notes.txt", EntryKind::File, PRIVATE},
        {"payroll.csv", EntryKind::File, PRIVATE},
        {"notes.vault.txt", EntryKind::File, ALLOWED},
        {"key", EntryKind::File, PRIVATE},
        {"env", EntryKind::File, PRIVATE},
        {"keystore", EntryKind::File, PRIVATE},
        {"config.env.example", EntryKind::File, ALLOWED},
        {"server.PEM", EntryKind::File, PRIVATE},
        {"auth.json", EntryKind::File, PRIVATE},
        {"my-auth.json", EntryKind::File, ALLOWED},
        {"tokens.json", EntryKind::File, PRIVATE},
        {"tokens.yaml", EntryKind::File, ALLOWED},
        {"SECURE/plan.md", EntryKind::File, PRIVATE},
        {"docs/mail-me@example.com.txt", EntryKind::File, PRIVATE},
        {"docs/bad\x01name.txt", EntryKind::File, PRIVATE},
        {"docs/evil\u202Etxt.exe", EntryKind::File, PRIVATE},
        {"docs/readme.md", EntryKind::File, ALLOWED},
        {"", EntryKind::Folder, ALLOWED},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(classify(rules, test_case.path, test_case.kind), test_case.expected)
            << test_case.path;
    }
}

TEST_F(AiExclusionTest, NestedIgnoreFilesDeeperRulesWin) {
    write(".gitignore", "*.log\n");
    write("logs/.gitignore", "!keep.log\n");
    write("logs/keep.log", "k");
    write("logs/other.log", "o");
    auto rules = context();
    // Both files have a rule for this name; the one in logs is deeper and wins. For other.log only
    // the root rule matches, and top.log lies outside the reach of logs/.gitignore.
    EXPECT_EQ(classify(rules, "logs/keep.log"), ALLOWED);
    EXPECT_EQ(classify(rules, "logs/other.log"), PROJECT_IGNORE);
    EXPECT_EQ(classify(rules, "top.log"), PROJECT_IGNORE);
    EXPECT_EQ(classify(rules, "logs", EntryKind::Folder), ALLOWED);
}

TEST_F(AiExclusionTest, IgnoreFileLinesComeBeforeDotIgnoreAndCaseMatters) {
    write(".gitignore", "build/\n*.tmp\n");
    write(".ignore", "!keep.tmp\n");
    auto rules = context();
    // The lines of .ignore come after those of .gitignore in the same folder, so the later
    // !keep.tmp overrides *.tmp.
    EXPECT_EQ(classify(rules, "keep.tmp"), ALLOWED);
    EXPECT_EQ(classify(rules, "x.tmp"), PROJECT_IGNORE);
    EXPECT_EQ(classify(rules, "x.TMP"), ALLOWED);
    // The pattern build/ matches folders only: a file inside is excluded through its parent, while
    // a plain file named build is allowed.
    EXPECT_EQ(classify(rules, "build/out.bin"), PROJECT_IGNORE);
    EXPECT_EQ(classify(rules, "build", EntryKind::File), ALLOWED);
}

TEST_F(AiExclusionTest, GitignoreIsNotReadWhenNotFollowed) {
    fs::create_directories(m_root / ".gitignore");  // unreadable as rules
    // Would exclude everything if it were read, so the allowed result shows that .ignore is
    // skipped together with .gitignore.
    write(".ignore", "*\n");
    auto rules = context(FollowGitignore::No);
    EXPECT_EQ(classify(rules, "notes.md"), ALLOWED);
}

TEST_F(AiExclusionTest, UnsafeIgnoreFilesFailTheClassification) {
    // One byte over the limit of 65536. The content is a single comment line, so only the size can
    // cause the failure.
    write(".gitignore", std::string(65537, '#'));
    auto too_big = context();
    EXPECT_EQ(classify(too_big, "notes.md"), "failure: " + UNSAFE);
    // The private-name test comes before the ignore files are read.
    EXPECT_EQ(classify(too_big, ".env/x"), PRIVATE);
    // A failure is not cached: the next classification reads again.
    write(".gitignore", std::string(65535, '#') + "\n");
    // The same context now succeeds, with a file of 65535 + 1 = 65536 bytes.
    EXPECT_EQ(classify(too_big, "notes.md"), ALLOWED);

    fs::remove(m_root / ".gitignore");
    // The target holds valid rules that would exclude notes.md, so a failure below can only come
    // from the link.
    write("real-rules", "*.md\n");
    fs::create_symlink(m_root / "real-rules", m_root / ".gitignore");
    // A new context is needed, because the last one has kept the rules from its successful read.
    auto linked = context();
    EXPECT_EQ(classify(linked, "notes.md"), "failure: " + UNSAFE);

    fs::remove(m_root / ".gitignore");
    fs::create_directories(m_root / ".gitignore");
    auto folder = context();
    EXPECT_EQ(classify(folder, "notes.md"), "failure: " + UNSAFE);
}

TEST_F(AiExclusionTest, ExactlySixtyFourKibibytesIsRead) {
    std::string text = "*.md\n";
    // Pads the 5 bytes of the first line with 65531 more, to exactly 65536. The first line is a
    // working rule, so the result shows that the file was used and not just tolerated.
    text += std::string(65536 - text.size(), '#');
    write(".gitignore", text);
    auto rules = context();
    EXPECT_EQ(classify(rules, "notes.md"), PROJECT_IGNORE);
}

TEST_F(AiExclusionTest, BadIgnoreContentFailsWithItsText) {
    // The bad pattern is on the second line, which the expected message names as :2:.
    write("a/.gitignore", "ok\n[[:nope:]]\n");
    // The byte 0xFF never occurs in valid UTF-8.
    write("b/.gitignore", "\xFF\n");
    auto rules = context();
    EXPECT_EQ(classify(rules, "a/x"), "failure: " + (m_root / "a/.gitignore").string() +
                                          ":2: Unknown character class [:nope:].");
    EXPECT_EQ(classify(rules, "b/x"),
              "failure: " + (m_root / "b/.gitignore").string() + " is not valid UTF-8.");
    // Only paths that need the broken folder fail.
    EXPECT_EQ(classify(rules, "c/x"), ALLOWED);
}

TEST_F(AiExclusionTest, IgnoreFilesAreReadOncePerContext) {
    write(".gitignore", "*.md\n");
    auto rules = context();
    EXPECT_EQ(classify(rules, "a.md"), PROJECT_IGNORE);
    write(".gitignore", "");
    // A different path from the first one, so it is the rules that were kept and not just a
    // verdict for a.md. Only a new context sees the emptied file.
    EXPECT_EQ(classify(rules, "b.md"), PROJECT_IGNORE);
    auto fresh = context();
    EXPECT_EQ(classify(fresh, "b.md"), ALLOWED);
}

TEST_F(AiExclusionTest, RuleSourcesInOrderPerComponent) {
    write(".gitignore", "drafts/\n");
    // One pattern set per source: folder names and file names from the global settings, then the
    // inspector lines. Together with the drafts/ rule each reason except the private one has its
    // own trigger.
    auto rules =
        context(FollowGitignore::Yes, {"node_modules", "logs"}, {"*.bak"}, {"reports/", "*.tmp"});
    struct Case {
        std::string path;
        EntryKind kind;
        std::string expected;
    };
    // The path is walked from the top and the first component with a reason decides: logs settles
    // logs/secret.txt as GLOBAL, while in secret/drafts the private name comes first. Folder
    // patterns do not match a file of that name. Global and inspector patterns ignore letter case,
    // as a.BAK and Reports/q1.md show.
    const Case cases[] = {
        {"node_modules", EntryKind::Folder, GLOBAL},
        {"web/node_modules/pkg/index.js", EntryKind::File, GLOBAL},
        {"node_modules", EntryKind::File, ALLOWED},
        // The excluded folder decides before the private name below it.
        {"logs/secret.txt", EntryKind::File, GLOBAL},
        {"a.BAK", EntryKind::File, GLOBAL},
        {"Reports/q1.md", EntryKind::File, INSPECTION},
        {"x.tmp", EntryKind::File, INSPECTION},
        {"drafts/one.md", EntryKind::File, PROJECT_IGNORE},
        {"secret/drafts", EntryKind::Folder, PRIVATE},
        {"src/main.cpp", EntryKind::File, ALLOWED},
    };
    for (const auto& test_case : cases) {
        EXPECT_EQ(classify(rules, test_case.path, test_case.kind), test_case.expected)
            << test_case.path;
    }
}

TEST_F(AiExclusionTest, ContextFailsWithTheExclusionListSentence) {
    IndexSettings indexing;
    // A pattern with a drive letter is not relative to the project. It makes the whole context
    // fail rather than being skipped, so no classification can run with part of the list.
    indexing.file_patterns = {"C:/secrets"};
    auto inspector = IgnoreRulesBuilder(m_root.string(), LetterCase::Insensitive).build();
    ASSERT_TRUE(inspector);
    auto built = build_ai_exclusion_context(m_root.string(), indexing, std::move(*inspector),
                                            stand_in_sensitive);
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(),
              "Invalid exclusion pattern C:/secrets. Use project-relative / paths or globs.");
}

TEST_F(AiExclusionTest, DefaultListsApplyToTheAssistant) {
    auto inspector = IgnoreRulesBuilder(m_root.string(), LetterCase::Insensitive).build();
    ASSERT_TRUE(inspector);
    auto built = build_ai_exclusion_context(m_root.string(), builtin_exclusion_presets(),
                                            std::move(*inspector), stand_in_sensitive);
    ASSERT_TRUE(built) << built.error();
    EXPECT_EQ(classify(*built, "web/node_modules/react/index.js"), GLOBAL);
    EXPECT_EQ(classify(*built, "Main.class"), GLOBAL);
    // The built-in lists do not exclude a folder merely for being called target.
    EXPECT_EQ(classify(*built, "target/main.rs"), ALLOWED);
}

TEST_F(AiExclusionTest, ClassifierForListingsGivesReasonTextsAndFailures) {
    write(".gitignore", "*.log\n");
    write("sub/.gitignore", "[[:nope:]]\n");
    // The context is a temporary, so the classifier has to keep it for the calls that follow.
    AiPathClassifier classify_entry = make_ai_path_classifier(context());
    auto allowed = classify_entry("notes.md", false);
    ASSERT_TRUE(allowed);
    // Allowed means a successful result without a text; a failure is an unsuccessful result.
    // Callers have to check both levels.
    EXPECT_FALSE(allowed->has_value());
    auto ignored = classify_entry("run.log", false);
    ASSERT_TRUE(ignored);
    EXPECT_EQ(ignored->value_or(""), PROJECT_IGNORE);
    // The second argument is true for a folder and false for a file.
    auto folder = classify_entry(".cache", true);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->value_or(""), PRIVATE);
    // The broken file in sub is needed only now; the earlier entries in the project folder were
    // classified without it.
    auto failed = classify_entry("sub/x", false);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              (m_root / "sub/.gitignore").string() + ":1: Unknown character class [:nope:].");
}

}  // namespace
}  // namespace quillet
