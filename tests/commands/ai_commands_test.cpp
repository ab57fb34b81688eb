// The AI preference commands through the program's command table, on a real AI folder in a
// temporary folder: JSON in, JSON or the user's sentence out, and the exact bytes of the file.
#include <gtest/gtest.h>

#include <filesystem>

#include "commands/command_bodies.h"
#include "commands/command_call.h"
#include "commands/dispatch.h"
#include "support/temp_folder.h"

namespace quillet::commands {
namespace {

using quillet::testing::read_bytes;
using quillet::testing::write_bytes;

// Runs the commands with an AI store but no workspace: the first argument of AppState is null. The
// store's folder does not exist at the start, so a test can see whether a command created it.
class AiCommandsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_environment.state = std::make_shared<runtime::AppState>(
            nullptr, std::make_shared<AiStore>(m_folder.path() / "state/ai"), "");
    }

    CommandReply run(const std::string& name, const std::string& arguments) {
        return testing::call(command_table(), m_environment, name, arguments);
    }

    std::filesystem::path file() const { return m_folder.path() / "state/ai/preferences.json"; }

    // Declared before the environment, so it is destroyed after it and the folder outlives the
    // store that points into it.
    quillet::testing::TempFolder m_folder;
    CommandEnvironment m_environment;
};

TEST_F(AiCommandsTest, ReadsDefaultsWithoutCreatingAnything) {
    auto reply = run("ai_preferences", "{}");
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_EQ(reply.text, R"({"preferredLocalModels":[],"preferredModels":{},"selections":{}})");
    // Checks the top folder, not just the file: a read must not even prepare the place where a
    // later write would go.
    EXPECT_FALSE(std::filesystem::exists(m_folder.path() / "state"));
}

TEST_F(AiCommandsTest, WritesTheExactFileInEnumerationOrder) {
    // The choice can be sent as a [provider, model] pair, as here, or as an object, as in the next
    // call. A null model is valid and is stored as null.
    ASSERT_TRUE(run("set_ai_selection", R"({"mode":"wordParser","choice":["local",null]})").ok());
    // Saved second but written first, so the file follows the fixed order of the modes and not the
    // order of the calls. The spaces around the model id are kept.
    ASSERT_TRUE(run("set_ai_selection",
                    R"({"mode":"inspector","choice":{"provider":"cursor","model":" m é "}})")
                    .ok());
    // The repeated "a" is dropped and the first occurrence keeps its place, giving a, b.
    ASSERT_TRUE(
        run("save_preferred_local_models", R"({"provider":"ollama","models":["a","b","a"]})").ok());
    // The list for "local" is stored twice, under preferredModels and as preferredLocalModels. The
    // list saved before it for another provider appears only under preferredModels.
    auto reply = run("save_preferred_local_models", R"({"provider":"local","models":["x"]})");
    ASSERT_TRUE(reply.ok()) << reply.text;
    EXPECT_EQ(
        reply.text,
        R"({"preferredLocalModels":["x"],"preferredModels":{"local":["x"],"ollama":["a","b"]},)"
        R"("selections":{"inspector":{"provider":"cursor","model":" m é "},)"
        R"("wordParser":{"provider":"local","model":null}}})");
    // The same data as the reply, but indented by two spaces and with no line feed at the end.
    EXPECT_EQ(
        read_bytes(file()),
        "{\n"
        "  \"preferredLocalModels\": [\n    \"x\"\n  ],\n"
        "  \"preferredModels\": {\n"
        "    \"local\": [\n      \"x\"\n    ],\n"
        "    \"ollama\": [\n      \"a\",\n      \"b\"\n    ]\n"
        "  },\n"
        "  \"selections\": {\n"
        "    \"inspector\": {\n      \"provider\": \"cursor\",\n      \"model\": \" m é \"\n"
        "    },\n"
        "    \"wordParser\": {\n      \"provider\": \"local\",\n      \"model\": null\n    }\n"
        "  }\n"
        "}");
    // Saving an empty list keeps the provider's key with an empty array; it does not remove the
    // entry.
    ASSERT_TRUE(run("save_preferred_local_models", R"({"provider":"ollama","models":[]})").ok());
    EXPECT_NE(read_bytes(file()).find("\"ollama\": []"), std::string::npos);
}

TEST_F(AiCommandsTest, RefusalsLeaveTheFileByteIdentical) {
    // Makes a valid file first, so a refusal has something it could damage.
    ASSERT_TRUE(run("set_ai_selection", R"({"mode":"assistant","choice":["codex",null]})").ok());
    const std::string before = read_bytes(file());
    // The closing bracket is left off on purpose: one case closes the list at 100 ids, another
    // adds one more before closing it.
    std::string hundred = "[";
    for (int i = 0; i < 100; ++i)
        hundred += (i ? ",\"m" : "\"m") + std::to_string(i) + "\"";
    const std::string id_200(200, 'i');
    struct Case {
        const char* command;
        std::string arguments;
        bool accepted;
    };
    // Each command has a single sentence for all its refusals, whether the provider, the id or the
    // count is at fault.
    constexpr const char* CHOOSE = "Choose an available provider and a valid model.";
    constexpr const char* SAVE = "Save up to 100 preferred models with valid model IDs.";
    // Ids of 200 bytes pass and 201 fail; an empty id or a control character fails, while an inner
    // space passes. The list with a second "m0" has 101 entries but 100 different ids and is
    // refused, so the limit is on entries as sent. The provider selected above is refused for a
    // model list, so the two commands accept different providers.
    const Case cases[] = {
        {"set_ai_selection", R"({"mode":"assistant","choice":["claude",null]})", false},
        {"set_ai_selection", R"({"mode":"assistant","choice":["local",""]})", false},
        {"set_ai_selection", R"({"mode":"assistant","choice":["local","a\tb"]})", false},
        {"set_ai_selection", R"({"mode":"assistant","choice":["local","a\u0085b"]})", false},
        {"set_ai_selection",
         R"({"mode":"assistant","choice":["local",")" + std::string(201, 'i') + "\"]}", false},
        {"save_preferred_local_models", R"({"provider":"codex","models":[]})", false},
        {"save_preferred_local_models", R"({"provider":"local","models":)" + hundred + ",\"m0\"]}",
         false},
        {"save_preferred_local_models",
         R"({"provider":"local","models":[")" + std::string(201, 'i') + "\"]}", false},
        {"set_ai_selection", R"({"mode":"assistant","choice":["local",")" + id_200 + "\"]}", true},
        {"save_preferred_local_models", R"({"provider":"custom","models":)" + hundred + "]}", true},
        {"save_preferred_local_models", R"({"provider":"groq","models":["a b"]})", true},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.arguments);
        // Read again for each case because accepted cases change the file; a refusal is compared
        // with the state just before it.
        const std::string current = read_bytes(file());
        auto reply = run(test_case.command, test_case.arguments);
        EXPECT_EQ(reply.ok(), test_case.accepted) << reply.text;
        if (!test_case.accepted) {
            EXPECT_EQ(reply.text,
                      std::string_view(test_case.command) == "set_ai_selection" ? CHOOSE : SAVE);
            EXPECT_EQ(read_bytes(file()), current);
        }
    }
    // Shows that the accepted cases really wrote, so the unchanged bytes above are not the result
    // of a store that never writes.
    EXPECT_NE(read_bytes(file()), before);
}

TEST_F(AiCommandsTest, ReportsAMalformedFileAndNeverReplacesIt) {
    std::filesystem::create_directories(file().parent_path());
    write_bytes(file(), R"({"selections":{"chat":{"provider":"local"}}})");
    // A save has to read the stored preferences first, so it fails with the same message as a
    // plain read. Writing without that check would lose what the user has in the file.
    for (const char* command : {"ai_preferences", "set_ai_selection"}) {
        auto reply = run(command, R"({"mode":"assistant","choice":["local",null]})");
        ASSERT_FALSE(reply.ok());
        EXPECT_TRUE(reply.text.starts_with("Could not read AI preferences: ")) << reply.text;
    }
    EXPECT_EQ(read_bytes(file()), R"({"selections":{"chat":{"provider":"local"}}})");
}

TEST_F(AiCommandsTest, APoisonedLockRefusesEveryCommand) {
    {
        // The guard lives only in this block. It must be released before the commands run, as they
        // need the same lock.
        auto guard = m_environment.state->ai_store->lock.lock();
        ASSERT_TRUE(guard);
        guard->mark_failed();
    }
    // Reading is refused as well as writing: after a failure under the lock, the store's state is
    // not relied on for either.
    for (const auto& [command, arguments] :
         {std::pair{"ai_preferences", "{}"},
          std::pair{"set_ai_selection", R"({"mode":"assistant","choice":["local",null]})"},
          std::pair{"save_preferred_local_models", R"({"provider":"local","models":[]})"}}) {
        auto reply = run(command, arguments);
        ASSERT_FALSE(reply.ok()) << command;
        EXPECT_EQ(reply.text, "poisoned lock: another task failed inside");
    }
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace quillet::commands
