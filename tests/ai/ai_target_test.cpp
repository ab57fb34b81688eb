/*
 * Checks how a provider's command-line agent is found on disk, and how a stored selection plus
 * settings becomes either a target or a failure sentence. The tests build fake program files in a
 * temporary folder and hand the search a ProcessEnvironment value, so the PATH and home of the
 * real process play no part. The discovery tests call the search functions directly. The
 * AiTargetTest fixture first stores a choice in m_store and then resolves it, so what an earlier
 * select wrote stays in force until the next one in the same test.
 */
#include "ai/ai_target.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "ai/cli_discovery.h"
#include "ai/preferences.h"
#include "support/temp_folder.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;
using quillet::testing::TempFolder;
using quillet::testing::write_bytes;

// Creates the parent folders as well, so callers can name a deep path at once. The time is in
// whole seconds since the epoch, and 0 means the time of writing is kept.
void touch(const fs::path& file, time_t modified = 0) {
    fs::create_directories(file.parent_path());
    write_bytes(file, "#!/bin/sh\n");
    if (modified != 0) {
        // The first entry is the access time and the second the modification time; both get the
        // same value.
        struct timespec times[2] = {{modified, 0}, {modified, 0}};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
}

// Works on a folder as well as a file, because it changes only the times and writes no content,
// unlike touch.
void set_modified(const fs::path& path, time_t modified) {
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A Cursor version folder with the files a usable version needs.
void cursor_version(const fs::path& folder, time_t modified, bool complete = true) {
    touch(folder / "node");
    touch(folder / "index.js");
    // An incomplete version still has node and index.js and lacks just cursor-agent.
    if (complete)
        touch(folder / "cursor-agent");
    // This has to come last: creating an entry in a folder updates the folder's own modification
    // time, so a time set earlier would be lost.
    set_modified(folder, modified);
}

TEST(CliDiscovery, SearchesPathThenThePerUserPlaces) {
    TempFolder root;
    const fs::path first = root.path() / "first";
    const fs::path second = root.path() / "second";
    touch(first / "claude");
    touch(second / "claude");
    touch(second / "codex");
    fs::create_directories(root.path() / "folder-named/cursor-agent");  // a folder never counts
    // Besides the three real folders, PATH holds a relative entry and, between the two colons, an
    // empty one. The search has to step over both and go on.
    ProcessEnvironment environment{
        {"PATH", "relative/bin::" + first.string() + ":" + second.string() + ":" +
                     (root.path() / "folder-named").string()},
        {"HOME", (root.path() / "home").string()}};
    // Both folders hold claude, so the order of PATH decides.
    EXPECT_EQ(search_provider_cli(Provider::Claude, environment),
              (CliLocation{(first / "claude").string(), std::nullopt}));
    // The first folder has no codex, and the search carries on to the second.
    EXPECT_EQ(search_provider_cli(Provider::Codex, environment),
              (CliLocation{(second / "codex").string(), std::nullopt}));
    EXPECT_EQ(search_provider_cli(Provider::Cursor, environment), std::nullopt);
    EXPECT_EQ(search_provider_cli(Provider::OpenAi, environment), std::nullopt);

    // A relative PATH entry is skipped even when it holds the agent.
    fs::create_directories(root.path() / "cwd/bin");
    touch(root.path() / "cwd/bin/cursor-agent");
    // The test's working folder is put back before the temporary folder goes, so that later tests
    // in this process (and the programs they start) do not run in a removed folder.
    const fs::path previous = fs::current_path();
    // From this folder the entry "bin" does lead to the cursor-agent made above, so an empty
    // result can only come from the entry being relative.
    fs::current_path(root.path() / "cwd");
    EXPECT_EQ(search_provider_cli(Provider::Cursor, {{"PATH", "bin"}}), std::nullopt);
    fs::current_path(previous);

    // Per-user places: claude under ~/.local/bin, cursor under the XDG data folder.
    touch(root.path() / "home/.local/bin/claude");
    cursor_version(root.path() / "data/cursor-agent/versions/1", 100);
    // The added "x" makes PATH name a folder that does not exist, which leaves the per-user places
    // as the only source of a match.
    ProcessEnvironment per_user{{"PATH", first.string() + "x"},
                                {"HOME", (root.path() / "home").string()},
                                {"XDG_DATA_HOME", (root.path() / "data").string()}};
    EXPECT_EQ(search_provider_cli(Provider::Claude, per_user)->exe,
              (root.path() / "home/.local/bin/claude").string());
    auto cursor = search_provider_cli(Provider::Cursor, per_user);
    ASSERT_TRUE(cursor);
    // A version folder is reported as its node program plus the script to run, not as the
    // cursor-agent file that makes it complete.
    EXPECT_EQ(cursor->exe, (root.path() / "data/cursor-agent/versions/1/node").string());
    EXPECT_EQ(cursor->script, (root.path() / "data/cursor-agent/versions/1/index.js").string());
    // Without XDG_DATA_HOME the default ~/.local/share is searched, and codex has no such place.
    per_user.remove("XDG_DATA_HOME");
    EXPECT_EQ(search_provider_cli(Provider::Cursor, per_user), std::nullopt);
    EXPECT_EQ(search_provider_cli(Provider::Codex, per_user), std::nullopt);
}

TEST(CliDiscovery, TakesTheNewestCompleteVersion) {
    TempFolder root;
    const fs::path versions = root.path() / "versions";
    // The times run 1000 and 2000 for the complete versions, 3000 for the incomplete one and 4000
    // for a plain file. Only "middle" is both complete and newest. By name "old" would sort last,
    // so choosing by name would fail here.
    cursor_version(versions / "old", 1000);
    cursor_version(versions / "middle", 2000);
    cursor_version(versions / "newest-incomplete", 3000, false);
    touch(versions / "a-file", 4000);
    auto found = newest_version_dir(versions.string());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->exe, (versions / "middle/node").string());
    EXPECT_EQ(found->script, (versions / "middle/index.js").string());
    // A versions folder that does not exist gives no result instead of an error.
    EXPECT_EQ(newest_version_dir((root.path() / "missing").string()), std::nullopt);

    // The command of an npm installation runs node with the script first.
    ProcessEnvironment environment{{"PATH", root.path().string()}};
    // The PATH folder has no cursor-agent file itself, only a versions folder, and the search
    // still goes through it to the newest complete version.
    auto command = find_provider_cli(Provider::Cursor, environment);
    ASSERT_TRUE(command);
    EXPECT_EQ(command->program, (versions / "middle/node").string());
    EXPECT_EQ(command->arguments,
              std::vector<std::string>{(versions / "middle/index.js").string()});
}

TEST(CliDiscovery, FindsTheCursorDesktopProgram) {
    TempFolder root;
    const fs::path bin = root.path() / "opt/cursor/resources/app/bin";
    fs::create_directories(bin);
    // The folder exists but holds no program yet, so there is no candidate.
    EXPECT_EQ(cursor_app_candidates(bin.string()), std::nullopt);
    touch(root.path() / "opt/cursor/cursor");
    // Three steps up from resources/app/bin is opt/cursor. The path comes back with its ".." parts
    // unresolved, so the expected string keeps them too.
    EXPECT_EQ(cursor_app_candidates(bin.string()), (bin / "../../../cursor").string());
    touch(bin / "cursor");
    // With both programs present, the one inside the bin folder wins.
    EXPECT_EQ(cursor_app_candidates(bin.string()), (bin / "cursor").string());
    EXPECT_EQ(cursor_app_candidates("relative"), std::nullopt);
}

// m_root must stay the first member, since the initialisers of m_store and m_environment build
// their paths from it.
class AiTargetTest : public ::testing::Test {
protected:
    // A failed ASSERT in here leaves only this helper; the calling test records the failure but
    // runs on.
    void select(AiMode mode, Provider provider, std::optional<std::string> model) {
        ASSERT_TRUE(store_ai_selection(m_store, mode, {provider, std::move(model)}));
    }

    // Normalising first fills the provider list, so that there is an entry to replace. The strings
    // are moved into the matching entry, which relies on one entry per provider.
    Settings settings_with(EndpointProvider provider, bool enabled, std::string base_url,
                           std::string model) {
        Settings settings = default_settings();
        normalize_ai_endpoint_list(settings);
        for (auto& entry : settings.ai_providers) {
            if (entry.provider == provider)
                entry = {provider, enabled, std::move(base_url), std::move(model), false};
        }
        return settings;
    }

    TempFolder m_root;
    AiStore m_store{(m_root.path() / "ai").string()};
    ProcessEnvironment m_environment{{"PATH", (m_root.path() / "bin").string()}};
};

TEST_F(AiTargetTest, ResolvesEveryCaseOfTheTable) {
    // The only folder on PATH gets codex and no cursor-agent, so one environment serves both the
    // codex cases and "cursor missing".
    touch(m_root.path() / "bin/codex");
    constexpr const char* CONFIGURE = "Configure an AI endpoint and model in Settings first.";
    struct Case {
        const char* name;
        std::optional<ModelChoice> choice;
        Settings settings;
        std::string expected;  // the label, or the failure
    };
    const Settings defaults = default_settings();
    Settings no_entries = default_settings();  // an empty list is completed by normalisation
    no_entries.ai_providers.clear();
    // The order matters, because all cases share one store. The two without a choice must come
    // first, while nothing is selected; after any select they would resolve the choice of the case
    // before.
    const Case cases[] = {
        {"defaults", std::nullopt, defaults, CONFIGURE},
        {"entry model", std::nullopt,
         settings_with(EndpointProvider::Local, true, "http://127.0.0.1:1234/v1", "qwen"),
         "http://127.0.0.1:1234/v1 \u00B7 qwen"},
        {"choice model wins", ModelChoice{Provider::Local, "llama"},
         settings_with(EndpointProvider::Local, true, "http://127.0.0.1:1234/v1", "qwen"),
         "http://127.0.0.1:1234/v1 \u00B7 llama"},
        {"disabled", ModelChoice{Provider::Groq, "m"},
         settings_with(EndpointProvider::Groq, false, "https://api.groq.com/openai/v1", "m"),
         "Enable Groq in Settings first."},
        {"custom without address", ModelChoice{Provider::Custom, "m"},
         settings_with(EndpointProvider::Custom, true, "", ""), CONFIGURE},
        {"remote http", ModelChoice{Provider::Custom, "m"},
         settings_with(EndpointProvider::Custom, true, "http://10.0.0.2/v1", ""),
         "Use HTTPS for a remote AI endpoint, or HTTP for localhost."},
        {"claude", ModelChoice{Provider::Claude, std::nullopt}, defaults,
         "Choose an in-app AI provider in the model picker."},
        {"cursor missing", ModelChoice{Provider::Cursor, "m"}, defaults,
         "Install the Cursor CLI, then refresh AI connections."},
        {"codex default model", ModelChoice{Provider::Codex, std::nullopt}, defaults,
         "ChatGPT Codex \u00B7 provider default"},
        {"codex model", ModelChoice{Provider::Codex, "gpt"}, no_entries,
         "ChatGPT Codex \u00B7 gpt"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.name);
        if (test_case.choice)
            select(AiMode::Assistant, test_case.choice->provider, test_case.choice->model);
        auto target =
            resolve_ai_target(m_store, test_case.settings, AiMode::Assistant, m_environment);
        EXPECT_EQ(target ? ai_target_label(*target) : target.error(), test_case.expected);
    }
}

TEST_F(AiTargetTest, KeepsTheCallersSettingsBesidesTheActiveEndpoint) {
    Settings settings =
        settings_with(EndpointProvider::Ollama, true, "http://localhost:11434/v1", "llava");
    // These two values belong to the caller and not to the endpoint entry, so they have to come
    // through unchanged.
    settings.ai_has_key = true;
    settings.inspector.output_tokens = 1234;
    // The choice names no model, so "llava" below has to come from the provider's entry.
    select(AiMode::Inspector, Provider::Ollama, std::nullopt);
    auto target = resolve_ai_target(m_store, settings, AiMode::Inspector, m_environment);
    ASSERT_TRUE(target) << target.error();
    EXPECT_FALSE(target->cli);
    EXPECT_EQ(target->settings.ai_provider, EndpointProvider::Ollama);
    EXPECT_EQ(target->settings.ai_base_url, "http://localhost:11434/v1");
    EXPECT_EQ(target->settings.ai_model, "llava");
    EXPECT_TRUE(target->settings.ai_has_key);
    EXPECT_EQ(target->settings.inspector.output_tokens, 1234u);
    EXPECT_EQ(target->settings.ai_providers, settings.ai_providers);
}

TEST_F(AiTargetTest, TheWordParserNeedsAnEndpoint) {
    touch(m_root.path() / "bin/cursor-agent");
    select(AiMode::WordParser, Provider::Cursor, std::nullopt);
    // The agent is found here, so the refusal is about its kind: a command-line agent is no
    // endpoint.
    EXPECT_EQ(resolve_word_parser_endpoint(m_store, default_settings(), m_environment).error(),
              "Visual Word parsing requires a vision model at an OpenAI-compatible endpoint. "
              "Choose a local or API provider in the Word parser.");
    // With an empty environment the same choice fails earlier, because the missing program is
    // reported before the need for an endpoint.
    EXPECT_EQ(resolve_word_parser_endpoint(m_store, default_settings(), {}).error(),
              "Install the Cursor CLI, then refresh AI connections.");
    select(AiMode::WordParser, Provider::Local, "vision");
    auto endpoint = resolve_word_parser_endpoint(m_store, default_settings(), m_environment);
    ASSERT_TRUE(endpoint) << endpoint.error();
    EXPECT_EQ(endpoint->ai_model, "vision");
    auto located = locate_provider_cli(Provider::Cursor, m_store.dir, "m", m_environment);
    ASSERT_TRUE(located);
    EXPECT_EQ(located->home, m_store.dir + "/cursor");
    // Locating the agent only works out the path of its home folder and does not create it.
    EXPECT_FALSE(fs::exists(located->home));
}

}  // namespace
}  // namespace quillet
