// A chat's stored attachments read back as request entries: message order, byte-ordered
// members, strict JSON and the 512 KiB refusal.
#include "chat/chat_sources.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_writer.h"
#include "support/workspace_fixture.h"

namespace quillet::testing {
namespace {

class ChatSources : public WorkspaceFixture {
protected:
    void SetUp() override {
        WorkspaceFixture::SetUp();
        exec(
            "INSERT INTO chats(id,project_id,title,updated_at) VALUES('c1',NULL,'Chat',1);"
            "INSERT INTO chats(id,project_id,title,updated_at) VALUES('c2',NULL,'Other',1);");
    }

    void message(const std::string& id, const std::string& status = "complete",
                 const std::string& chat = "c1") {
        exec("INSERT INTO chat_messages(id,chat_id,role,content,status,created_at) VALUES('" + id +
             "','" + chat + "','user','question','" + status + "',1)");
    }
    void attach(const std::string& message_id, const std::string& metadata,
                const std::string& evidence) {
        auto database = lock_database(workspace());
        ASSERT_TRUE(database);
        auto done = (*database)->run(
            "INSERT INTO chat_message_sources(message_id,metadata,evidence) VALUES(?1,?2,?3)",
            message_id, metadata, evidence);
        ASSERT_TRUE(done) << done.error();
    }
    // The entries as one compact JSON array, or "error: " + the sentence.
    std::string sources() {
        auto database = lock_database(workspace());
        EXPECT_TRUE(database);
        auto entries = load_chat_sources(database->db(), "c1");
        if (!entries)
            return "error: " + entries.error();
        json::JsonWriter writer;
        writer.value(json::JsonValue::array(std::move(*entries)));
        return writer.take();
    }
};

TEST_F(ChatSources, EveryAttachmentInMessageOrderWithMembersInByteOrder) {
    EXPECT_EQ(sources(), "[]");
    message("m-b");
    message("failed-reply", "failed");
    message("m-a", "stopped");
    message("elsewhere", "complete", "c2");
    attach("m-a", "[]", " [ ] ");
    attach("m-b", R"([{"path":"a.md","fileCount":1,"directory":false}])",
           R"([{"warnings":["w"],"path":"a.md","text":"é\n"}])");
    attach("elsewhere", "[]", "[]");
    EXPECT_EQ(sources(),
              R"([{"files":[{"path":"a.md","text":"é\n","warnings":["w"]}],)"
              R"("selections":[{"directory":false,"fileCount":1,"path":"a.md"}],)"
              R"("userMessageId":"m-b"},{"files":[],"selections":[],"userMessageId":"m-a"}])");
}

TEST_F(ChatSources, TheBudgetCountsEvidenceAndMetadataOfEveryRow) {
    message("m1");
    message("m2");
    attach("m1", "[]", "[]");
    attach("m2", "[]", "");
    // "[]" three times and the four bytes around the padding: 524,288 bytes in all, then one more.
    for (size_t extra : {size_t{0}, size_t{1}}) {
        exec("UPDATE chat_message_sources SET evidence='[\"" +
             std::string(CHAT_SOURCES_BUDGET - 10 + extra, 'x') + "\"]' WHERE message_id='m2'");
        std::string read = sources();
        if (extra == 0)
            EXPECT_TRUE(read.starts_with("[{\"files\":[]")) << read.substr(0, 80);
        else
            EXPECT_EQ(read, "error: " + std::string(CHAT_SOURCES_TOO_LARGE));
    }
}

TEST_F(ChatSources, AStoredTextMustBeExactlyOneJsonValue) {
    message("m1");
    for (const char* bad : {"[] []", "[", "", "[1,]"}) {
        exec("DELETE FROM chat_message_sources");
        attach("m1", "[]", bad);
        std::string read = sources();
        EXPECT_TRUE(read.starts_with("error: ") &&
                    read.find("at line 1 column") != std::string::npos)
            << bad << " -> " << read;
    }
}

// In a chat without project each selection's path opens with its project's label, found among the
// labels the entry's files carry; the label and the rest of the path are redacted apart, so the
// path after a redacted label is kept, and each file's label is redacted with them.
TEST(ChatSourceLabels, TheLabelAndTheRestOfEachPathAreRedactedApart) {
    const std::string slack = "xoxp-4455667788-Qm3vTz9w";
    struct Case {
        std::vector<std::string> labels;  // the `project` of each file of the entry
        std::string path;
        std::vector<std::string> sent_labels;
        std::string sent_path;
    };
    const Case cases[] = {
        {{"Demo " + slack},
         "Demo " + slack + " / Docs/brief.md",
         {"Demo [redacted]"},
         "Demo [redacted] / Docs/brief.md"},
        {{"Demo " + slack}, "Demo " + slack, {"Demo [redacted]"}, "Demo [redacted]"},
        // The longest label that heads the path is its label: a label may hold " / " itself.
        {{"Ops", "Ops / " + slack},
         "Ops / " + slack + " / a.md",
         {"Ops", "Ops / [redacted]"},
         "Ops / [redacted] / a.md"},
        // What follows the label is redacted on its own: a credential-like piece of the file's
        // path goes too, and so does a longer label than any file of the entry carries (a
        // selection whose file went with an earlier selection of the same entry).
        {{"Plain"}, "Plain / keys/token=abc123.md", {"Plain"}, "Plain / keys/[redacted]"},
        {{"Demo"}, "Demo / " + slack + " / docs/brief.md", {"Demo"}, "Demo / [redacted]"},
        {{"Demo"}, "Demo / docs/brief.md", {"Demo"}, "Demo / docs/brief.md"},
        // A label that is only the start of a longer name does not head the path, and a path
        // with no label of its entry (a folder without files) is redacted whole.
        {{"Demo"}, "Demo " + slack + " / a.md", {"Demo"}, "Demo [redacted]"},
        {{}, "Demo " + slack + " / Empty", {}, "Demo [redacted]"},
    };
    for (const Case& c : cases) {
        json::JsonValue files = json::JsonValue::array();
        for (const std::string& label : c.labels)
            files.items().push_back(
                json::JsonValue::object({{"path", json::JsonValue::string("a.md")},
                                         {"project", json::JsonValue::string(label)}}));
        std::vector<json::JsonValue> entries{json::JsonValue::object({
            {"files", std::move(files)},
            {"selections", json::JsonValue::array({json::JsonValue::object(
                               {{"path", json::JsonValue::string(c.path)}})})},
        })};
        redact_source_labels(entries, SecretRedaction::Redact);
        std::vector<std::string> sent_labels;
        for (const json::JsonValue& file : entries[0].find("files")->items())
            sent_labels.push_back(file.find("project")->as_string());
        EXPECT_EQ(sent_labels, c.sent_labels) << c.path;
        EXPECT_EQ(entries[0].find("selections")->items()[0].find("path")->as_string(), c.sent_path);
    }
}

}  // namespace
}  // namespace quillet::testing
