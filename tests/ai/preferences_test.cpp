/*
 * Tests how AI preferences are read from and written to preferences.json, using real files under a
 * temporary root. The fixture names an AI folder two levels below that root without creating it,
 * so a test first decides whether the folder, the file or some obstacle is there. It then calls
 * read_preferences_file or write_preferences_file and checks the result, the error text or what is
 * left on disk. The failure tests for writing hold the code to one rule: a save either replaces
 * the file completely or leaves what was there untouched.
 */
#include "ai/preferences.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/clock.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

class PreferencesFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern has to be a modifiable
        // string, and afterwards it holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "quillet-preferences-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // Only the path is set here. The missing-file test depends on the folder not existing yet.
        m_ai_folder = m_root / "state" / "ai";
    }
    void TearDown() override { fs::remove_all(m_root); }

    fs::path preferences_path() const { return m_ai_folder / "preferences.json"; }

    void put(std::string_view content) {
        fs::create_directories(m_ai_folder);
        // The unnamed stream is closed at the end of this statement, so the content is on disk
        // before the code under test opens the file.
        std::ofstream(preferences_path(), std::ios::binary) << content;
    }

    std::string contents() const {
        std::ifstream file(preferences_path(), std::ios::binary);
        std::stringstream text;
        // A missing file and an empty one both come out as an empty string, so a test that needs
        // the difference must check for existence itself.
        text << file.rdbuf();
        return text.str();
    }

    // Names in the AI folder other than preferences.json (left-over temporary files).
    std::vector<std::string> strays() const {
        // The folder must exist by now, because directory_iterator throws on a missing one.
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_ai_folder))
            if (entry.path().filename() != "preferences.json")
                names.push_back(entry.path().filename().string());
        return names;
    }

    // Both maps get an entry, so a round trip that lost either would show. The JSON for this value
    // must also stay longer than eight bytes, or the file-size test would no longer fail.
    static AiPreferences sample() {
        AiPreferences preferences;
        preferences.preferred_models[Provider::Ollama] = {"llama3"};
        preferences.selections[AiMode::Assistant] = ModelChoice{Provider::Ollama, "llama3"};
        return preferences;
    }

    fs::path m_root;
    fs::path m_ai_folder;
};

TEST_F(PreferencesFile, MissingFileReadsAsDefaultsAndCreatesNothing) {
    auto preferences = read_preferences_file(m_ai_folder.string());
    ASSERT_TRUE(preferences) << preferences.error();
    EXPECT_EQ(*preferences, AiPreferences{});
    EXPECT_FALSE(fs::exists(m_ai_folder));
}

TEST_F(PreferencesFile, WriteCreatesTheFolderAndReadsBack) {
    ASSERT_TRUE(write_preferences_file(m_ai_folder.string(), sample()));
    EXPECT_EQ(contents(), write_ai_preferences_json(sample()));
    // The text ends at the closing brace, without a final newline.
    EXPECT_EQ(contents().back(), '}');
    auto back = read_preferences_file(m_ai_folder.string());
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, sample());
    EXPECT_TRUE(strays().empty());

    // A second save replaces the content and keeps the file's permission bits.
    fs::permissions(preferences_path(), fs::perms(0640));
    ASSERT_TRUE(write_preferences_file(m_ai_folder.string(), AiPreferences{}));
    EXPECT_EQ(contents(), write_ai_preferences_json(AiPreferences{}));
    // Replacing a file by renaming a new one over it would bring the new file's mode along, so the
    // old bits survive only if the save carries them over.
    EXPECT_EQ(fs::status(preferences_path()).permissions(), fs::perms(0640));
    EXPECT_TRUE(strays().empty());
}

TEST_F(PreferencesFile, MalformedContentIsRefusedWithTheReadPrefix) {
    // In order: no content, an object cut short, an unknown mode name, a second value after the
    // first, and a repeated key.
    for (std::string_view content : {"", "{", R"({"selections":{"chat":{"provider":"local"}}})",
                                     "{} {}", R"({"selections":{},"selections":{}})"}) {
        put(content);
        auto preferences = read_preferences_file(m_ai_folder.string());
        ASSERT_FALSE(preferences) << content;
        EXPECT_TRUE(preferences.error().starts_with("Could not read AI preferences: "))
            << preferences.error();
        EXPECT_GT(preferences.error().size(), std::strlen("Could not read AI preferences: "));
    }
}

TEST_F(PreferencesFile, ReadRefusalCarriesTheReaderPosition) {
    put("{\n  \"selections\": {\n    \"chat\": {\"provider\": \"local\"}\n  }\n}");
    auto preferences = read_preferences_file(m_ai_folder.string());
    ASSERT_FALSE(preferences);
    EXPECT_EQ(preferences.error(),
              "Could not read AI preferences: unknown variant `chat`, expected one of `inspector`, "
              "`assistant`, `globalAssistant`, `wordParser` at line 3 column 33");
}

TEST_F(PreferencesFile, UnreadableFileIsRefusedWithTheOpenPrefix) {
    // A folder under the file's name fails for every user, whereas removed permission bits would
    // not stop root.
    fs::create_directories(preferences_path());
    auto preferences = read_preferences_file(m_ai_folder.string());
    ASSERT_FALSE(preferences);
    EXPECT_EQ(preferences.error(), "Could not open AI preferences: Is a directory (os error 21)");
}

TEST_F(PreferencesFile, FailedRenameKeepsNoTemporaryFile) {
    // A non-empty folder where the file belongs cannot be replaced by a rename.
    fs::create_directories(preferences_path() / "keep");
    auto written = write_preferences_file(m_ai_folder.string(), sample());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(),
              "Could not save AI preferences: failed to persist temporary file: Is a directory "
              "(os error 21)");
    EXPECT_TRUE(fs::is_directory(preferences_path() / "keep"));
    EXPECT_TRUE(strays().empty());
}

TEST_F(PreferencesFile, FailedWriteKeepsTheOldFileAndNoTemporaryFile) {
    put("{}");
    // A file-size limit below the content's size makes the write itself fail (EFBIG once the
    // signal that would end the process is ignored).
    struct rlimit old_limit;
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again, so
    // lowering that too would make the restore below fail.
    struct rlimit small_limit = {8, old_limit.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small_limit), 0);
    auto written = write_preferences_file(m_ai_folder.string(), sample());
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // The limit and the signal handler belong to the whole process, so both are put back before
    // the first assertion that could leave the test early.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(written);
    // Unlike the rename failure, this one is reported as the bare system text without a prefix.
    EXPECT_EQ(written.error(), "File too large (os error 27)");
    EXPECT_EQ(contents(), "{}");
    EXPECT_TRUE(strays().empty());
}

TEST_F(PreferencesFile, FolderThatCannotBeCreatedFailsWithTheSystemText) {
    fs::create_directories(m_root / "state");
    // A plain file takes the AI folder's place, so the path to `deeper` runs through something
    // that is not a folder.
    std::ofstream(m_root / "state" / "ai") << "a file, not a folder";
    auto written = write_preferences_file((m_ai_folder / "deeper").string(), sample());
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), "Not a directory (os error 20)");
}

TEST_F(PreferencesFile, TakenTemporaryNameIsNeverOpenedOrRemoved) {
    put("{}");
    // Every draw gives the same name, so the exclusive create keeps failing on the squatter.
    ScopedRandomOverride zeros([](void* buffer, size_t length) { std::memset(buffer, 0, length); });
    std::ofstream(m_ai_folder / ".tmpaaaaaa") << "not ours";
    auto written = write_preferences_file(m_ai_folder.string(), sample());
    ASSERT_FALSE(written);
    // The retries have to end: a writer that kept drawing until a name was free would hang here.
    EXPECT_EQ(written.error(), "File exists (os error 17)");
    EXPECT_EQ(contents(), "{}");
    std::ifstream squatter(m_ai_folder / ".tmpaaaaaa");
    std::string text;
    std::getline(squatter, text);
    EXPECT_EQ(text, "not ours");
}

}  // namespace
}  // namespace quillet
