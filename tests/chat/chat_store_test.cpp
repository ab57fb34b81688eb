// The chat store below the commands: titles, the prompt rule, the attached-context budget of a
// send and which writes take assistant_lock, on a real workspace database.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_codec.h"
#include "chat/chat_store.h"
#include "support/workspace_fixture.h"

namespace quillet::testing {
namespace {

TEST(ChatTitle, JoinsWordsAndCutsAtSixtyFourScalars) {
    const std::string sixty_four(64, 'a');
    const std::string accented = std::string(63, 'b') + "\xC3\xA9";  // 64 scalars, 65 bytes
    struct Case {
        std::string content;
        std::string title;
    };
    for (const Case& c : std::vector<Case>{
             {" \t one  \n\n two\r\n\u3000three \u00A0", "one two three"},
             {sixty_four, sixty_four},
             {sixty_four + "z", sixty_four + "\xE2\x80\xA6"},
             {accented, accented},
             {accented + "c", accented + "\xE2\x80\xA6"},
             // The cut counts the joined text: 63 letters, one space, then more.
             {std::string(63, 'c') + "   d", std::string(63, 'c') + " \xE2\x80\xA6"},
             {" \n\t ", ""},
         }) {
        EXPECT_EQ(chat_title(c.content), c.title) << c.content;
    }
}

TEST(ChatPrompt, TrimsThenCountsBytesAndRefusesNul) {
    const std::string limit(20'000, 'x');
    struct Case {
        std::string prompt;
        std::string outcome;  // the stored text, or the refusal
        bool ok;
    };
    for (const Case& c : std::vector<Case>{
             {" \u2003\n", "Write a message first.", false},
             {"\n  " + limit + "\t\u3000", limit, true},
             {limit + "y", "Enter text up to 20,000 bytes.", false},
             {std::string("a\0b", 3), "Enter text up to 20,000 bytes.", false},
             {std::string("a\0", 2), "Enter text up to 20,000 bytes.", false},
         }) {
        Result<std::string> checked = check_chat_prompt(c.prompt);
        ASSERT_EQ(checked.has_value(), c.ok) << c.outcome;
        EXPECT_EQ(c.ok ? *checked : checked.error(), c.outcome);
    }
}

using ChatStore = WorkspaceFixture;

// The chat already holds `stored` bytes of attachments; a send adds one evidence object and one
// metadata entry whose compact texts together take `added` bytes.
TEST_F(ChatStore, AttachedContextBudgetCountsStoredAndNewTexts) {
    exec("INSERT INTO chats(id,project_id,title,updated_at) VALUES('g',NULL,'New conversation',1)");
    exec(
        "INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) "
        "VALUES('u0','g','user','old','complete',1)");
    std::vector<SourceMetadata> metadata{{"notes.md", false, 1, {}}};
    std::vector<json::JsonValue> evidence{
        json::JsonValue::object({{"content", json::JsonValue::string(std::string(1000, 'e'))}})};
    const int64_t added = static_cast<int64_t>(json::write_json(evidence).size() +
                                               serialize_source_metadata_list(metadata).size());
    const int64_t stored_metadata = 2;  // "[]"
    for (int64_t total : {int64_t{524'288}, int64_t{524'289}}) {
        exec("DELETE FROM chat_message_sources");
        exec("DELETE FROM chat_messages WHERE id<>'u0'");
        const int64_t stored_evidence = total - added - stored_metadata;
        exec("INSERT INTO chat_message_sources(message_id,metadata,evidence) VALUES('u0','[]','" +
             std::string(static_cast<size_t>(stored_evidence), 's') + "')");
        Result<SentMessage> sent =
            store_sent_message(workspace(), "g", std::nullopt, "hi", evidence, metadata);
        if (total == 524'288) {
            ASSERT_TRUE(sent.has_value()) << sent.error();
            EXPECT_EQ(query("SELECT count(*) FROM chat_message_sources"), "2");
            EXPECT_EQ(sent->view.messages.at(1).sources, metadata);
        } else {
            ASSERT_FALSE(sent.has_value());
            EXPECT_EQ(sent.error(), ATTACHED_CONTEXT_TOO_LARGE);
            EXPECT_EQ(query("SELECT count(*) FROM chat_messages"), "1");
        }
    }
    // Metadata without evidence adds nothing to the sum (and is stored all the same).
    exec("DELETE FROM chat_messages WHERE id<>'u0'");
    Result<SentMessage> without_evidence =
        store_sent_message(workspace(), "g", std::nullopt, "hi", {}, metadata);
    EXPECT_TRUE(without_evidence.has_value());
}

// Of the writes of one chat, only archiving and deleting a message take assistant_lock (so that
// no file action of the chat is being decided meanwhile): with the lock poisoned those two refuse
// and change nothing, while the others, which never take it, still work.
TEST_F(ChatStore, OnlyArchivingAndDeletingAMessageTakeTheAssistantLock) {
    exec("INSERT INTO chats(id,project_id,title,updated_at) VALUES('g',NULL,'New conversation',1)");
    exec(
        "INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) "
        "VALUES('u0','g','user','old','complete',1)");
    {
        Result<PoisonGuard> held = lock_assistant(workspace());
        ASSERT_TRUE(held.has_value());
        held->mark_failed();
    }
    const std::string poisoned = "poisoned lock: another task failed inside";
    Result<ChatSummary> archived = store_chat_archived(workspace(), "g", std::nullopt, true);
    EXPECT_EQ(archived ? "archived" : archived.error(), poisoned);
    Result<void> deleted = remove_chat_message(workspace(), "g", std::nullopt, "u0");
    EXPECT_EQ(deleted ? "deleted" : deleted.error(), poisoned);
    EXPECT_EQ(query("SELECT archived||':'||(SELECT count(*) FROM chat_messages) FROM chats"),
              "0:1");

    EXPECT_TRUE(select_chat(workspace(), "g", std::nullopt).has_value());
    EXPECT_TRUE(store_sent_message(workspace(), "g", std::nullopt, "hi", {}, {}).has_value());
    EXPECT_TRUE(stop_chat_response(workspace(), "g", std::nullopt).has_value());
    EXPECT_TRUE(remove_chat(workspace(), "g", std::nullopt).has_value());
    EXPECT_EQ(query("SELECT count(*) FROM chats"), "0");
}

}  // namespace
}  // namespace quillet::testing
