// index_defaults through the production table.
#include <gtest/gtest.h>

#include "commands/command_call.h"
#include "records/index_settings.h"

namespace quillet::commands {
namespace {

// Calls index_defaults with four argument texts, among them an array and null, and expects the
// same serialized presets each time, so the arguments have no effect on the reply.
TEST(IndexDefaults, AnswersAtOnceWithTheBuiltInSettingsWhateverTheArguments) {
    for (const char* arguments : {"{}", R"({"state":1,"profiles":[]})", "[]", "null"}) {
        auto future = testing::start_call(command_table(), {}, "index_defaults", arguments);
        ASSERT_TRUE(future);
        // A zero wait only polls, so a reply still being worked out on another thread fails here
        // instead of being waited for.
        ASSERT_EQ(future->wait_for(std::chrono::seconds(0)), std::future_status::ready);
        CommandReply reply = future->get();
        ASSERT_TRUE(reply.ok()) << reply.text;
        EXPECT_EQ(reply.text, json::write_json(builtin_exclusion_presets()));
        EXPECT_TRUE(
            reply.text.starts_with(R"({"followGitignore":true,"profiles":[{"id":"vcs-os",)"))
            << reply.text;
        EXPECT_TRUE(reply.text.ends_with(R"(],"folderPatterns":[],"filePatterns":[]})"))
            << reply.text;
    }
}

}  // namespace
}  // namespace quillet::commands
