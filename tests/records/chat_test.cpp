/*
 * Pins the exact JSON written for chat messages, chat views and change payloads, and the spellings
 * from which an access mode is read. Two conventions meet here: empty source and action lists are
 * left out of a message, whereas a missing project id or action field is written as null. Access
 * modes are parsed to a JSON value first and then read from it; the other records are written but
 * not read back.
 */
#include <gtest/gtest.h>

#include "base/json_value.h"
#include "records/chat.h"

namespace quillet {
namespace {

// Builds a pending action whose message id, `m2`, matches the reply that carries it below. The
// error is left unset, so it appears as null in the expected text.
FileAction proposed_write(std::string id, std::optional<std::string> before) {
    FileAction action;
    action.id = std::move(id);
    action.project_id = "p1";
    action.chat_id = "c1";
    action.message_id = "m2";
    action.path = "notes/todo.md";
    action.status = "pending";
    action.content = "- [ ] ship\n";
    action.before_content = before;
    // Tests presence, not content: an empty before text would still set a revision. Without a
    // before text, both beforeContent and expectedRevision are written as null.
    if (before)
        action.expected_revision = std::string(64, 'e');
    action.reason = "Write access asks before each change.";
    action.created_at = 1700000000200;
    return action;
}

TEST(ChatMessage, LeavesOutEmptySourcesAndActions) {
    ChatMessage user{"m1", "user", "Summarise the notes.", "complete", 1700000000100, {}, {}};
    EXPECT_EQ(json::write_json(user),
              R"({"id":"m1","role":"user","content":"Summarise the notes.","status":"complete",)"
              R"("createdAt":1700000000100})");

    // One source is enough to bring the `sources` key in after createdAt, while the still empty
    // actions stay out. The source's own empty last member is left out in the same way.
    user.sources = {SourceMetadata{"notes", true, 3, {}}};
    EXPECT_EQ(json::write_json(user),
              R"({"id":"m1","role":"user","content":"Summarise the notes.","status":"complete",)"
              R"("createdAt":1700000000100,"sources":[{"path":"notes","directory":true,)"
              R"("fileCount":3}]})");

    // The two actions cover both branches of proposed_write: `a1` has no before text and writes
    // two nulls, `a2` has `old\n` and writes it with its 64-character revision.
    ChatMessage reply{"m2",
                      "assistant",
                      "Two changes proposed.",
                      "complete",
                      1700000000200,
                      {},
                      {proposed_write("a1", std::nullopt), proposed_write("a2", "old\n")}};
    EXPECT_EQ(json::write_json(reply),
              R"({"id":"m2","role":"assistant","content":"Two changes proposed.",)"
              R"("status":"complete","createdAt":1700000000200,"actions":[{"id":"a1",)"
              R"("projectId":"p1","chatId":"c1","messageId":"m2","path":"notes/todo.md",)"
              R"("status":"pending","content":"- [ ] ship\n","beforeContent":null,)"
              R"("expectedRevision":null,"reason":"Write access asks before each change.",)"
              R"("error":null,"createdAt":1700000000200},{"id":"a2","projectId":"p1",)"
              R"("chatId":"c1","messageId":"m2","path":"notes/todo.md","status":"pending",)"
              R"("content":"- [ ] ship\n","beforeContent":"old\n","expectedRevision":")" +
                  std::string(64, 'e') +
                  R"(","reason":"Write access asks before each change.","error":null,)"
                  R"("createdAt":1700000000200}]})");
}

// A chat without a project keeps the projectId key with null. The pending reply shows that empty
// content is written as `""`, unlike the empty lists, which vanish.
TEST(ChatView, WritesAGlobalChatWithANullProject) {
    ChatView view{
        ChatSummary{"c9", std::nullopt, "Library questions", 1700000000300, true, false, true},
        {ChatMessage{"m1", "user", "Hi", "complete", 1700000000250, {}, {}},
         ChatMessage{"m2", "assistant", "", "pending", 1700000000300, {}, {}}}};
    EXPECT_EQ(json::write_json(view),
              R"({"chat":{"id":"c9","projectId":null,"title":"Library questions",)"
              R"("updatedAt":1700000000300,"pending":true,"archived":false,"active":true},)"
              R"("messages":[{"id":"m1","role":"user","content":"Hi","status":"complete",)"
              R"("createdAt":1700000000250},{"id":"m2","role":"assistant","content":"",)"
              R"("status":"pending","createdAt":1700000000300}]})");
    EXPECT_EQ(json::write_json(std::vector<ChatSummary>{}), "[]");
}

TEST(AssistantRecords, AccessModeAndChangePayload) {
    struct Case {
        std::string_view argument;
        std::optional<AccessMode> expected;
    };
    // Names match exactly, including case, so `ReadOnly` and `readonly` both fail. A single-key
    // object holding null, `{"write":null}`, counts as the plain name. A nullopt expectation means
    // the reader must refuse the value.
    for (const Case& c : std::vector<Case>{{R"("readOnly")", AccessMode::ReadOnly},
                                           {R"("full")", AccessMode::Full},
                                           {R"({"write":null})", AccessMode::Write},
                                           {R"("ReadOnly")", std::nullopt},
                                           {R"("readonly")", std::nullopt},
                                           {R"(1)", std::nullopt}}) {
        auto value = json::parse_json(c.argument);
        // Even the arguments that are to be refused must parse as JSON, so the refusal below comes
        // from the mode reader and not from the parser.
        ASSERT_TRUE(value) << value.error();
        auto mode = json::read_json_value<AccessMode>(*value);
        if (c.expected) {
            ASSERT_TRUE(mode) << c.argument << ": " << mode.error();
            EXPECT_EQ(*mode, *c.expected);
        } else {
            ASSERT_FALSE(mode) << c.argument;
        }
    }
    // The loop checks only that this spelling is refused; here the full message is fixed, with the
    // accepted names in order. The parse result is dereferenced directly because the loop has
    // already parsed the same literal.
    auto refused = json::read_json_value<AccessMode>(*json::parse_json(R"("ReadOnly")"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "unknown variant `ReadOnly`, expected one of `readOnly`, `write`, `full`");

    EXPECT_EQ(json::write_json(AssistantAccess{AccessMode::ReadOnly}), R"({"mode":"readOnly"})");
    EXPECT_EQ(json::write_json(AssistantChangedPayload{std::nullopt, "c9"}),
              R"({"projectId":null,"chatId":"c9"})");
    EXPECT_EQ(json::write_json(AssistantChangedPayload{"p1", "c1"}),
              R"({"projectId":"p1","chatId":"c1"})");
}

}  // namespace
}  // namespace quillet
