// The fixed texts of a request, the history window of a turn and the file-action receipts with
// their shared byte budget, over real chat rows.
#include "chat/chat_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chat/chat_prompt.h"
#include "chat/chat_sources.h"
#include "support/workspace_fixture.h"

namespace quillet::testing {
namespace {

// The prompt parts are joined with nothing between them, so each must bring its own closing blank
// or two sentences would run together. The byte lengths catch an unintended edit of a text the
// model reads.
TEST(ChatPrompt, FixedTextsKeepTheirByteLengthsAndEndWithABlank) {
    struct Case {
        std::string_view text;
        size_t bytes;
    };
    for (const Case& c : std::vector<Case>{{PROMPT_BASE, 353},
                                           {PROMPT_ACCESS_READ_ONLY, 120},
                                           {PROMPT_ACCESS_WRITE, 129},
                                           {PROMPT_ACCESS_FULL, 122},
                                           {PROMPT_GLOBAL, 124},
                                           {PROMPT_WRITE_INSTRUCTIONS, 1205}}) {
        EXPECT_EQ(c.text.size(), c.bytes) << c.text;
        EXPECT_EQ(c.text.back(), ' ') << c.text;
    }
    EXPECT_EQ(RECEIPTS_HEADER.size(), 78u);
    EXPECT_EQ(RECEIPT_CONTENT_OMITTED.size(), 109u);
    EXPECT_EQ(RECEIPTS_OMITTED_INSTRUCTION.size(), 74u);
    EXPECT_EQ(SOURCES_PREAMBLE.size(), 335u);
    EXPECT_EQ(CHAT_SOURCES_TOO_LARGE.size(), 129u);
    EXPECT_EQ(REQUEST_NO_LONGER_PENDING.size(), 34u);

    // The sums follow from the parts: 353 + 120 + 1205 = 1678 for read-only access, with 129 or
    // 122 in the middle for the other two modes. Without an access mode it is 353 + 124 = 477,
    // with no write instructions.
    EXPECT_EQ(build_system_prompt(AccessMode::ReadOnly).size(), 1678u);
    EXPECT_EQ(build_system_prompt(AccessMode::Write).size(), 1687u);
    EXPECT_EQ(build_system_prompt(AccessMode::Full).size(), 1680u);
    EXPECT_EQ(build_system_prompt(std::nullopt).size(), 477u);
    EXPECT_EQ(build_system_prompt(AccessMode::Write), std::string(PROMPT_BASE) +
                                                          std::string(PROMPT_ACCESS_WRITE) +
                                                          std::string(PROMPT_WRITE_INSTRUCTIONS));
    EXPECT_EQ(build_system_prompt(std::nullopt),
              std::string(PROMPT_BASE) + std::string(PROMPT_GLOBAL));
}

// A receipt as the model reads it, written out by hand: members in byte order, "error" null
// when the action has none.
std::string receipt_text(const std::string& content, const std::string& path,
                         const std::string& status, const std::string& error_json = "null") {
    // The texts are pasted in without escaping, so callers must pass content and paths that need
    // none in JSON. error_json is raw JSON: a real error has to bring its own quotes.
    return "{\"contentGeneratedByAssistant\":\"" + content + "\",\"error\":" + error_json +
           ",\"path\":\"" + path + "\",\"reason\":\"why\",\"status\":\"" + status + "\"}";
}
// The shortened form: the content gives way to a fixed notice, while path, reason and status stay.
// The status is fixed, so this fits applied actions without an error.
std::string omitted_text(const std::string& path) {
    return "{\"contentOmitted\":\"" + std::string(RECEIPT_CONTENT_OMITTED) +
           "\",\"error\":null,\"path\":\"" + path + "\",\"reason\":\"why\",\"status\":\"applied\"}";
}
// Stands in for the actions of a message that no longer fit. Its own bytes are not charged to the
// budget, as the unchanged sums in the cases below show.
const std::string MARKER = "{\"instruction\":\"" + std::string(RECEIPTS_OMITTED_INSTRUCTION) +
                           "\",\"olderActionsOmitted\":true}";

// Sets what a receipt prints except the error, which keeps its default and is expected as null.
FileAction action(const std::string& path, const std::string& content) {
    FileAction made;
    made.path = path;
    made.content = content;
    made.reason = "why";
    made.status = "applied";
    return made;
}

// An action is tried with its full content, then in the shortened form, and if neither fits the
// marker ends the list. The running sum goes in and comes back updated, which is how several
// messages share one budget.
TEST(ChatReceipts, TheBudgetIsSharedAndWholeReceiptsAreLeftOut) {
    // The size of a receipt around empty content, 95 bytes for "a.md". The filler needs no
    // escaping, so each content byte adds exactly one, and exact brings the receipt to the very
    // last byte of the budget.
    const size_t overhead = receipt_text("", "a.md", "applied").size();
    const std::string exact(RECEIPT_BUDGET - overhead, 'x');
    struct Case {
        const char* name;
        // The bytes that receipts of other messages have already used up when this message's turn
        // comes.
        size_t sum_before;
        std::vector<FileAction> actions;
        std::string expected_array;
        size_t sum_after;
    };
    // Three rows end exactly at the budget to pin the comparison as inclusive. In the last, 95 + 3
    // bytes fill the 98 that are left, so the second action meets a full budget and becomes the
    // marker. In the second row, one byte too many charges just the shortened receipt to the sum,
    // not the attempt that failed.
    const std::vector<Case> cases{
        {"exactly the budget keeps the content",
         0,
         {action("a.md", exact)},
         "[" + receipt_text(exact, "a.md", "applied") + "]",
         RECEIPT_BUDGET},
        {"one byte more omits the content",
         0,
         {action("a.md", exact + "y")},
         "[" + omitted_text("a.md") + "]",
         omitted_text("a.md").size()},
        {"a full budget leaves only the marker, whatever follows",
         RECEIPT_BUDGET - 10,
         {action("a.md", ""), action("b.md", "")},
         "[" + MARKER + "]",
         RECEIPT_BUDGET - 10},
        {"a receipt that ends exactly at the budget",
         RECEIPT_BUDGET - receipt_text("", "b", "applied").size(),
         {action("b", "")},
         "[" + receipt_text("", "b", "applied") + "]",
         RECEIPT_BUDGET},
        {"later actions of a message stop at the marker",
         RECEIPT_BUDGET - overhead - 3,
         {action("a.md", "abc"), action("c.md", "")},
         "[" + receipt_text("abc", "a.md", "applied") + "," + MARKER + "]",
         RECEIPT_BUDGET},
    };
    for (const Case& c : cases) {
        std::string content = "stored";
        size_t sum = c.sum_before;
        append_receipts(content, c.actions, sum);
        EXPECT_EQ(content, "stored" + std::string(RECEIPTS_HEADER) + c.expected_array) << c.name;
        EXPECT_EQ(sum, c.sum_after) << c.name;
    }
    // Without actions not even the header is added, and the sum stays as it was.
    std::string unchanged = "no actions";
    size_t sum = 7;
    append_receipts(unchanged, {}, sum);
    EXPECT_EQ(unchanged, "no actions");
    EXPECT_EQ(sum, 7u);
}

class ChatHistory : public WorkspaceFixture {
protected:
    void SetUp() override {
        // The base set-up has to come first, since the rows added below go into the workspace it
        // prepares.
        WorkspaceFixture::SetUp();
        add_project("p1", add_source("s1", "/nowhere/s1"), "project");
        exec("INSERT INTO chats(id,project_id,title,updated_at) VALUES('c1','p1','Chat',1)");
    }

    // All rows get the same created_at, so time cannot order them; the tests rely on the order of
    // insertion. Values are bound, so the content may hold quotes.
    void message(const std::string& id, const std::string& role, const std::string& content,
                 const std::string& status = "complete") {
        auto database = lock_database(workspace());
        ASSERT_TRUE(database);
        auto done = (*database)->run(
            "INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) "
            "VALUES(?1,'c1',?2,?3,?4,1)",
            id, role, content, status);
        ASSERT_TRUE(done) << done.error();
    }
    // The values are pasted into the SQL text, so none may contain a single quote. error_sql is a
    // raw SQL expression: NULL, or a text with its own quotes such as 'disk full'.
    void file_action(const std::string& id, const std::string& message_id, const std::string& path,
                     const std::string& content, const std::string& status,
                     const std::string& error_sql = "NULL") {
        exec(
            "INSERT INTO chat_file_actions(id,project_id,chat_id,message_id,path,status,content,"
            "reason,error,created_at) VALUES('" +
            id + "','p1','c1','" + message_id + "','" + path + "','" + status + "','" + content +
            "','why'," + error_sql + ",1)");
    }
    // Reads the history as it stands before the reply with the given id. A failed read is reported
    // and yields an empty list, so a test that expects an empty one still fails.
    std::vector<HistoryMessage> history(const std::string& pending = "pending") {
        auto database = lock_database(workspace());
        EXPECT_TRUE(database);
        auto read = load_chat_history(database->db(), "c1", pending);
        EXPECT_TRUE(read) << read.error();
        return read.value_or(std::vector<HistoryMessage>{});
    }
};

// The failed and the stopped reply drop out although the questions before them stay, and so do the
// pending reply itself and what was inserted after it.
TEST_F(ChatHistory, OnlyFinishedMessagesBeforeThePendingReplyNewestFirst) {
    message("u1", "user", "first question");
    message("a1", "assistant", "The request failed.", "failed");
    message("u2", "user", "second question");
    message("a2", "assistant", "stopped part", "stopped");
    message("u3", "user", "third question");
    message("pending", "assistant", "", "pending");
    message("later", "user", "sent after the pending reply");
    EXPECT_EQ(history(), (std::vector<HistoryMessage>{{"user", "third question"},
                                                      {"user", "second question"},
                                                      {"user", "first question"}}));
    EXPECT_TRUE(history("u3").empty()) << "a finished message is not a pending one";
    EXPECT_TRUE(history("missing").empty());
    // Once the reply is no longer pending, the same call that gave three messages gives none.
    exec("UPDATE chat_messages SET status='stopped' WHERE id='pending'");
    EXPECT_TRUE(history().empty());
}

TEST_F(ChatHistory, TheWindowKeepsTheNewestMessagesWithinRowsAndBytes) {
    struct Case {
        size_t messages;
        size_t bytes_each;
        size_t oldest_extra;  // added to the oldest message
        size_t expected;
    };
    // 8 x 4,000 = 32,000 bytes all fit; one more byte on the oldest leaves it out alone; 60
    // short messages give the newest 50.
    for (const Case& c : std::vector<Case>{{8, 4000, 0, 8}, {8, 4000, 1, 7}, {60, 10, 0, 50}}) {
        // The rows reuse the ids m0, m1 and so on, and leftovers would also count towards the
        // window.
        exec("DELETE FROM chat_messages");
        // Each message starts with the last digit of its number and is filled with dots to the
        // wanted size, so its first byte tells which one was taken. Just m0, the oldest, gets the
        // additional byte.
        for (size_t i = 0; i < c.messages; ++i)
            message("m" + std::to_string(i), "user",
                    std::to_string(i % 10) +
                        std::string(c.bytes_each - 1 + (i == 0 ? c.oldest_extra : 0), '.'));
        message("pending", "assistant", "", "pending");
        auto taken = history();
        ASSERT_EQ(taken.size(), c.expected) << c.messages << "/" << c.oldest_extra;
        // For 60 messages the newest is m59, starting with 9, and the oldest one kept is m10,
        // starting with 0. With the one byte too many, m1 is the last of the seven.
        EXPECT_EQ(taken.front().content[0], std::to_string((c.messages - 1) % 10)[0]);
        EXPECT_EQ(taken.back().content[0], std::to_string((c.messages - c.expected) % 10)[0]);
    }
    // A newest message over the budget leaves nothing.
    exec("DELETE FROM chat_messages");
    message("u1", "user", "old");
    // The window ends at the first message that does not fit. The older "old" would fit by itself
    // but is not taken, so the history has no gap in the middle.
    message("u2", "user", std::string(HISTORY_CONTENT_BUDGET + 1, 'x'));
    message("pending", "assistant", "", "pending");
    EXPECT_TRUE(history().empty());
}

// The budget is spent in the order the history is read, so the newest reply with actions is served
// first. Running out for one reply does not close the budget: an older, smaller receipt can still
// use what is left.
TEST_F(ChatHistory, AssistantMessagesCarryReceiptsNewestActionsFirst) {
    // Measured with "applied", although the stored status "applying" is reported as "pending".
    // Both reported words have seven letters, so the size is right and exactly 100 bytes remain.
    const size_t overhead = receipt_text("", "new.md", "applied").size();
    message("a0", "assistant", "oldest reply");
    message("u1", "user", "make files");
    message("a1", "assistant", "older reply");
    message("u2", "user", "again");
    message("a2", "assistant", "newer reply");
    message("a3", "assistant", "no actions");
    message("u3", "user", "thanks");
    message("pending", "assistant", "", "pending");
    // The newer reply's receipt leaves 100 bytes: the older reply's first receipt does not fit
    // even shortened, so it gets only the marker, while the small receipt of the oldest still
    // fits.
    file_action("x1", "a2", "new.md", std::string(RECEIPT_BUDGET - 100 - overhead, 'n'),
                "applying");
    // Even the shortened receipt is too big here, because its notice alone takes 109 of the 100
    // bytes left.
    file_action("x2", "a1", "old.md", "old content", "failed", "'disk full'");
    // With a one-letter path and no content this receipt takes 93 bytes, which is why it still
    // fits. A longer path could push it over.
    file_action("x3", "a0", "t", "", "declined");
    auto taken = history();
    ASSERT_EQ(taken.size(), 7u);
    EXPECT_EQ(taken[6].content, "oldest reply" + std::string(RECEIPTS_HEADER) + "[" +
                                    receipt_text("", "t", "declined") + "]");
    // A reply without actions is passed on unchanged, with no header and no cost to the budget.
    EXPECT_EQ(taken[1], (HistoryMessage{"assistant", "no actions"}));
    EXPECT_EQ(taken[2].content, "newer reply" + std::string(RECEIPTS_HEADER) + "[" +
                                    receipt_text(std::string(RECEIPT_BUDGET - 100 - overhead, 'n'),
                                                 "new.md", "pending") +
                                    "]");
    EXPECT_EQ(taken[4].content, "older reply" + std::string(RECEIPTS_HEADER) + "[" + MARKER + "]");

    // With room, the failed action reports its error.
    exec("DELETE FROM chat_file_actions WHERE id='x1'");
    // Removing the large action frees the budget, so the older reply now shows its full content
    // and its error as a JSON string in place of the marker.
    EXPECT_EQ(history()[4].content,
              "older reply" + std::string(RECEIPTS_HEADER) + "[" +
                  receipt_text("old content", "old.md", "failed", "\"disk full\"") + "]");
}

}  // namespace
}  // namespace quillet::testing
