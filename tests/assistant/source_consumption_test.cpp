// Consuming prepared sources at send with a recording store step: what the store receives,
// byte for byte in a global chat, and what stays registered when a step fails.
#include "assistant/source_consumption.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json_codec.h"

namespace quillet::testing {
namespace {

using assistant::PreparedSource;
using std::chrono::seconds;

constexpr const char* UNKNOWN = "A source has expired or was already sent. Attach it again.";
constexpr const char* FOREIGN =
    "A source belongs to another project or has expired. Attach it again.";
constexpr const char* TOO_MANY_FILES =
    "The combined attachments exceed 500 files or 512 KiB of extracted context. Select fewer "
    "files; nothing has been sent.";

json::JsonValue evidence(const std::string& path, const std::string& content) {
    return json::JsonValue::object({
        {"content", json::JsonValue::string(content)},
        {"format", json::JsonValue::string("text")},
        {"formatting", json::JsonValue::null()},
        {"path", json::JsonValue::string(path)},
        {"warnings", json::JsonValue::array()},
    });
}

class SourceConsumption : public ::testing::Test {
protected:
    void add(const std::string& id, const std::string& project, const std::string& path,
             std::vector<std::string> files, std::vector<std::string> warnings = {}) {
        PreparedSource source;
        source.id = id;
        source.path = path;
        source.directory = files.size() > 1;
        source.file_count = files.size();
        source.warnings = std::move(warnings);
        source.project_id = project;
        source.project_label = project == "p1" ? "Alpha" : "Beta";
        for (const auto& file : files)
            source.evidence.push_back(evidence(file, "text of " + file));
        source.files = std::move(files);
        source.created = m_now;
        (*m_prepared.lock())->insert_or_assign(id, std::move(source));
    }
    Result<int> consume(const std::optional<std::string>& project,
                        const std::vector<std::string>& ids) {
        return assistant::consume_source_selections(
            m_registries, project, ids, m_context,
            [this](const assistant::SentMessageContext& context,
                   std::vector<json::JsonValue> evidence,
                   std::vector<SourceMetadata> metadata) -> Result<int> {
                EXPECT_EQ(&context, &m_context);
                ++m_calls;
                m_evidence = json::write_json(evidence);
                m_metadata = serialize_source_metadata_list(metadata);
                if (m_store_fails)
                    return fail(std::string("A reply is still pending in this chat."));
                return 7;
            });
    }
    size_t registered() { return (*m_prepared.lock())->size(); }

    assistant::MonotonicInstant m_now{seconds(100)};
    Guarded<assistant::SourceApprovals> m_approvals;
    Guarded<assistant::PreparedSources> m_prepared;
    assistant::SourceRegistries m_registries{m_approvals, m_prepared, [this] { return m_now; }};
    assistant::SentMessageContext m_context{nullptr, "c1", "p1", "hello"};
    int m_calls = 0;
    bool m_store_fails = false;
    std::string m_evidence, m_metadata;
};

TEST_F(SourceConsumption, StoresOnceAndRemovesOnlyAfterASuccessfulStore) {
    add("folder", "p1", "docs", {"docs/a.md", "docs/b.md"}, {"Skipped linked path: docs/l"});
    add("file", "p1", "docs/a.md", {"docs/a.md"});
    m_store_fails = true;
    EXPECT_EQ(consume("p1", {"folder", "file", "folder"}).error(),
              "A reply is still pending in this chat.");
    EXPECT_EQ(registered(), 2u);
    m_store_fails = false;
    auto stored = consume("p1", {"folder", "file", "folder"});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(*stored, 7);
    EXPECT_EQ(
        m_metadata,
        R"([{"path":"docs","directory":true,"fileCount":2,"warnings":["Skipped linked path: docs/l"]},{"path":"docs/a.md","directory":false,"fileCount":1}])");
    EXPECT_EQ(
        m_evidence,
        R"([{"content":"text of docs/a.md","format":"text","formatting":null,"path":"docs/a.md","warnings":[]},{"content":"text of docs/b.md","format":"text","formatting":null,"path":"docs/b.md","warnings":[]}])");
    EXPECT_EQ(registered(), 0u);
    EXPECT_EQ(consume("p1", {"file"}).error(), UNKNOWN);

    EXPECT_TRUE(consume("p1", {}));  // no ids: stored with empty lists
    EXPECT_EQ(m_metadata, "[]");
    EXPECT_EQ(m_calls, 3);
}

TEST_F(SourceConsumption, RefusalsStoreNothingAndKeepEverySource) {
    add("mine", "p1", "a.md", {"a.md"});
    add("theirs", "p2", "b.md", {"b.md"});
    std::vector<std::string> many(65, "mine");
    struct Case {
        std::vector<std::string> ids;
        std::string error;
    };
    for (const Case& c : std::vector<Case>{
             {many, "Include at most 64 source selections per request."},
             {{"mine", "missing"}, UNKNOWN},
             {{"mine", "theirs"}, FOREIGN},
         }) {
        EXPECT_EQ(consume("p1", c.ids).error(), c.error) << c.ids.size();
    }
    m_now += seconds(1'800);
    EXPECT_EQ(consume(std::nullopt, {"mine"}).error(), FOREIGN);
    EXPECT_EQ(m_calls, 0);
    EXPECT_EQ(registered(), 2u);
    m_now -= seconds(1);
    EXPECT_TRUE(consume("p1", std::vector<std::string>(64, "mine")));
}

TEST_F(SourceConsumption, GlobalChatCombinesProjectsWithLabelsAndProjectIds) {
    add("one", "p1", "notes", {"notes/a.md"});
    add("two", "p2", "notes/a.md", {"notes/a.md"});
    add("root", "p2", "", {"x.md"});
    auto stored = consume(std::nullopt, {"one", "two", "root"});
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(
        m_metadata,
        R"([{"path":"Alpha / notes","directory":false,"fileCount":1},{"path":"Beta / notes/a.md","directory":false,"fileCount":1},{"path":"Beta","directory":false,"fileCount":1}])");
    EXPECT_EQ(
        m_evidence,
        R"([{"content":"text of notes/a.md","format":"text","formatting":null,"path":"notes/a.md","project":"Alpha","projectId":"p1","warnings":[]},)"
        R"({"content":"text of notes/a.md","format":"text","formatting":null,"path":"notes/a.md","project":"Beta","projectId":"p2","warnings":[]},)"
        R"({"content":"text of x.md","format":"text","formatting":null,"path":"x.md","project":"Beta","projectId":"p2","warnings":[]}])");
}

TEST_F(SourceConsumption, CombinedLimits) {
    std::vector<std::string> files;
    for (int i = 0; i < 501; ++i)
        files.push_back("f" + std::to_string(i) + ".md");
    add("wide", "p1", "wide", {files.begin(), files.begin() + 500});
    add("last", "p1", files[500], {files[500]});
    EXPECT_TRUE(assistant::combine_source_selections(**m_prepared.lock(), m_now, "p1", {"wide"}));
    EXPECT_EQ(consume("p1", {"wide", "last"}).error(), TOO_MANY_FILES);

    // Evidence of big and warned together is exactly 512 KiB; with last instead it is over.
    size_t frame = json::write_json(evidence("big.md", "")).size();
    size_t warned_bytes = json::write_json(evidence("w.md", "text of w.md")).size();
    ASSERT_GT(json::write_json(evidence(files[500], "text of " + files[500])).size(), warned_bytes);
    add("big", "p1", "big.md", {"big.md"});
    (**m_prepared.lock())
        .at("big")
        .evidence[0]
        .set("content", json::JsonValue::string(std::string(524'288 - frame - warned_bytes, 'x')));
    add("warned", "p1", "w.md", {"w.md"}, {"w.md: a warning"});
    EXPECT_EQ(consume("p1", {"big", "last"}).error(), TOO_MANY_FILES);
    EXPECT_EQ(consume("p1", {"big", "warned"}).error(),
              "The attachments and their coverage warnings exceed 512 KiB. Select fewer files or "
              "smaller subfolders; nothing has been sent.");
    EXPECT_EQ(registered(), 4u);
}

}  // namespace
}  // namespace quillet::testing
