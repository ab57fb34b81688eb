// The registries of permission requests and prepared sources on real project folders and an
// injected clock: when permission is asked, the limits and expiry of both registries, answering,
// and the excluded-then-credentials road with a denial at each step.
#include "assistant/source_registries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/access_modes.h"
#include "assistant/source_consumption.h"
#include "assistant/source_fixture.h"
#include "base/clock.h"

namespace quillet::testing {
namespace {

using assistant::PreparedSource;
using std::chrono::seconds;

constexpr const char* PRIVATE_KEY =
    "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAzq7yQ2vX9\n-----END RSA PRIVATE KEY-----\n";
constexpr const char* APPROVALS_FULL =
    "Too many sources are waiting for permission. Close unused permission dialogs or select "
    "smaller folders, then try again.";
constexpr const char* PREPARED_FULL =
    "Too many prepared sources. Remove unused attachments or restart the app.";
constexpr const char* UNKNOWN_APPROVAL =
    "This source permission request has expired or was already answered. Include the sources "
    "again.";

class SourceRegistries : public SourceFixture {
protected:
    void SetUp() override {
        SourceFixture::SetUp();
        std::filesystem::create_directory(m_project.base() / "other");
        add_project("p2", m_source, "other");
    }

    Result<SourcePreparation> prepare(const std::vector<std::string>& paths,
                                      const std::string& project = "p1") {
        return assistant::prepare_sources(m_registries, workspace(), project, paths);
    }
    Result<SourcePreparation> answer(const std::string& id, bool allow,
                                     const std::string& project = "p1") {
        return assistant::answer_source_approval(m_registries, workspace(), project, id, allow);
    }
    void set_mode(AccessMode mode) {
        auto stored = store_assistant_access(workspace(), "p1", mode);
        ASSERT_TRUE(stored) << stored.error();
    }
    size_t prepared_count() { return (*m_prepared.lock())->size(); }
    size_t pending_count() { return (*m_approvals.lock())->size(); }

    // A prepared source of project p1 holding `size` bytes, created now.
    PreparedSource synthetic(size_t size) {
        PreparedSource source;
        source.id = new_record_id();
        source.project_id = "p1";
        source.created = m_now;
        source.held_size = size;
        return source;
    }

    assistant::MonotonicInstant m_now{seconds(5000)};
    Guarded<assistant::SourceApprovals> m_approvals;
    Guarded<assistant::PreparedSources> m_prepared;
    assistant::SourceRegistries m_registries{m_approvals, m_prepared, [this] { return m_now; }};
};

TEST_F(SourceRegistries, PermissionIsAskedForExclusionsUnlessFullAccess) {
    m_project.file("docs/notes.md", "notes");
    m_project.file("docs/.env", "MODE=1");
    for (AccessMode mode : {AccessMode::ReadOnly, AccessMode::Write}) {
        set_mode(mode);
        auto prepared = prepare({"docs"});
        ASSERT_TRUE(prepared) << prepared.error();
        EXPECT_EQ(serialize_source_preparation(*prepared),
                  R"({"status":"approvalRequired","approval":{"id":")" + prepared->approval.id +
                      R"(","kind":"excluded","paths":["docs/.env"],"totalPaths":1}})");
    }
    set_mode(AccessMode::Full);
    m_project.file("docs/deploy.md", PRIVATE_KEY);
    auto full = prepare({"docs", "docs/notes.md"});
    ASSERT_TRUE(full) << full.error();
    ASSERT_EQ(full->status, SourcePreparationStatus::Ready);
    ASSERT_EQ(full->sources.size(), 2u);
    EXPECT_EQ(full->sources[0].files,
              (std::vector<std::string>{"docs/.env", "docs/deploy.md", "docs/notes.md"}));
    EXPECT_EQ(prepared_count(), 2u);
    EXPECT_EQ(pending_count(), 2u);  // the two earlier requests
}

TEST_F(SourceRegistries, ApprovalRegistryLimitsAndExpiry) {
    m_project.file(".env", "MODE=1");
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(prepare({".env"}));
    EXPECT_EQ(prepare({".env"}).error(), APPROVALS_FULL);
    m_now += seconds(599);
    EXPECT_EQ(prepare({".env"}).error(), APPROVALS_FULL);
    m_now += seconds(1);  // the eight are 600 s old: filing drops them first
    EXPECT_TRUE(prepare({".env"}));
    EXPECT_EQ(pending_count(), 1u);

    // Bytes: the held sizes with the new one, against 8 MiB.
    (*m_approvals.lock())->clear();
    auto file = [&](size_t size) {
        std::vector<PreparedSource> sources{synthetic(size)};
        return assistant::register_source_approval(
            m_registries, "p1", SourceApprovalKind::Credentials, std::move(sources), {"a"});
    };
    EXPECT_TRUE(file(8'388'600));
    EXPECT_TRUE(file(8));
    EXPECT_EQ(file(1).error(), APPROVALS_FULL);

    std::vector<std::string> paths;
    for (int i = 0; i < 250; ++i)
        paths.push_back("p" + std::to_string(i));
    (*m_approvals.lock())->clear();
    auto shown = assistant::register_source_approval(
        m_registries, "p1", SourceApprovalKind::Excluded, assistant::CollectedSelection{}, paths);
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_EQ(shown->paths.size(), 200u);
    EXPECT_EQ(shown->paths.back(), "p199");
    EXPECT_EQ(shown->total_paths, 250u);
}

TEST_F(SourceRegistries, PreparedRegistryLimitsAndExpiry) {
    auto file = [&](size_t count, size_t size) {
        std::vector<PreparedSource> sources;
        for (size_t i = 0; i < count; ++i)
            sources.push_back(synthetic(size));
        return assistant::register_prepared_sources(m_registries, std::move(sources));
    };
    ASSERT_TRUE(file(255, 1));
    EXPECT_EQ(file(2, 1).error(), PREPARED_FULL);  // counted with the new entries
    EXPECT_EQ(prepared_count(), 255u);
    ASSERT_TRUE(file(1, 1));
    EXPECT_EQ(file(1, 1).error(), PREPARED_FULL);  // the 257th
    m_now += seconds(1'800);
    auto views = file(1, 16'777'216);
    ASSERT_TRUE(views) << views.error();
    EXPECT_EQ(prepared_count(), 1u);
    EXPECT_EQ(file(1, 1).error(), PREPARED_FULL);
}

TEST_F(SourceRegistries, AnswersAreTakenOnceAndOnlyInTheirProject) {
    m_project.file(".env", "MODE=1");
    std::string first = prepare({".env"})->approval.id;
    EXPECT_EQ(answer(first, true, "p2").error(),
              "This source permission request belongs to another project.");
    auto allowed = answer(first, true);
    ASSERT_TRUE(allowed) << allowed.error();
    EXPECT_EQ(allowed->status, SourcePreparationStatus::Ready);
    EXPECT_EQ(answer(first, true).error(), UNKNOWN_APPROVAL);
    EXPECT_EQ(answer("no-such-id", false).error(), UNKNOWN_APPROVAL);

    std::string late = prepare({".env"})->approval.id;
    m_now += seconds(600);
    EXPECT_EQ(answer(late, true).error(),
              "This source permission request has expired. Include the sources again.");
    EXPECT_EQ(answer(late, true).error(), UNKNOWN_APPROVAL);
    EXPECT_EQ(prepared_count(), 1u);
}

TEST_F(SourceRegistries, ExcludedThenCredentialsWithADenialAtEachStep) {
    m_project.file("ops/.env", "MODE=1");
    m_project.file("ops/deploy.md", PRIVATE_KEY);
    // Denied at the first step.
    std::string excluded = prepare({"ops"})->approval.id;
    EXPECT_EQ(answer(excluded, false)->status, SourcePreparationStatus::Cancelled);
    // Allowed, then denied at the second.
    excluded = prepare({"ops"})->approval.id;
    auto credentials = answer(excluded, true);
    ASSERT_TRUE(credentials) << credentials.error();
    ASSERT_EQ(credentials->status, SourcePreparationStatus::ApprovalRequired);
    EXPECT_EQ(credentials->approval.kind, SourceApprovalKind::Credentials);
    EXPECT_EQ(credentials->approval.paths, std::vector<std::string>{"ops/deploy.md"});
    EXPECT_NE(credentials->approval.id, excluded);
    EXPECT_EQ(answer(credentials->approval.id, false)->status, SourcePreparationStatus::Cancelled);
    EXPECT_EQ(prepared_count(), 0u);
    EXPECT_EQ(pending_count(), 0u);

    // Allowed twice; the source waited 500 s and keeps its extraction instant.
    excluded = prepare({"ops"})->approval.id;
    std::string second = answer(excluded, true)->approval.id;
    assistant::MonotonicInstant extracted = m_now;
    m_now += seconds(500);
    auto ready = answer(second, true);
    ASSERT_TRUE(ready) << ready.error();
    ASSERT_EQ(ready->sources.size(), 1u);
    EXPECT_EQ(ready->sources[0].files, (std::vector<std::string>{"ops/.env", "ops/deploy.md"}));
    std::vector<std::string> ids{ready->sources[0].id};
    auto held = m_prepared.lock();
    ASSERT_TRUE(held);
    EXPECT_EQ((**held).at(ids[0]).created, extracted);
    EXPECT_TRUE(assistant::combine_source_selections(**held, m_now + seconds(1'299), "p1", ids));
    EXPECT_EQ(
        assistant::combine_source_selections(**held, m_now + seconds(1'300), "p1", ids).error(),
        "A source belongs to another project or has expired. Attach it again.");
}

TEST_F(SourceRegistries, RulesAddedBeforeTheAnswerRefuseTheExtraction) {
    m_project.file("docs/.env", "MODE=1");
    m_project.file("docs/a.md", "a");
    m_project.file("docs/b.md", "b");
    std::string id = prepare({"docs"})->approval.id;
    m_project.file(".gitignore", "b.md\n");
    EXPECT_EQ(answer(id, true).error(),
              "Exclusion rules changed while preparing sources. Attach the selection again.");
    EXPECT_EQ(answer(id, true).error(), UNKNOWN_APPROVAL);  // consumed by the failed answer
    EXPECT_EQ(prepared_count(), 0u);
}

TEST_F(SourceRegistries, DiscardRemovesOnlyThisProjectsSources) {
    m_project.file("a.md", "a");
    auto ready = prepare({"a.md"});
    ASSERT_TRUE(ready) << ready.error();
    std::vector<std::string> ids{ready->sources[0].id, "unknown"};
    for (const char* project : {"p2", "p1"}) {
        auto done = assistant::discard_assistant_sources(m_prepared, project, ids);
        EXPECT_TRUE(done) << done.error();
        EXPECT_EQ(prepared_count(), project == std::string("p2") ? 1u : 0u);
    }
    EXPECT_TRUE(assistant::discard_assistant_sources(m_prepared, "p1", {}));
}

TEST_F(SourceRegistries, VisualWordResultsAreFiledLikeExtractedSources) {
    m_project.file("Report.docx", "not parsed here");
    m_project.file(".private/plan.docx", "x");
    auto attach = [&](const char* path, const std::string& markdown) {
        return assistant::attach_visual_word_result(m_registries, workspace(), "p1", path, markdown,
                                                    {"page 2: blurred"});
    };
    // The one-element evidence array is measured: [{"content":"…","format":…}].
    const size_t frame =
        std::string(
            R"([{"content":"","format":"docx-visual-markdown","path":"Report.docx","warnings":["page 2: blurred"]}])")
            .size();
    // Plain prose: one long run of a letter would read as an opaque credential.
    auto prose = [](size_t size) {
        std::string text;
        while (text.size() < size)
            text += "Quarterly figures rose. ";
        return text.substr(0, size);
    };
    auto exact = attach("Report.docx", prose(524'288 - frame));
    ASSERT_TRUE(exact) << exact.error();
    ASSERT_EQ(exact->status, SourcePreparationStatus::Ready);
    EXPECT_EQ(
        json::write_json(exact->sources),
        R"([{"id":")" + exact->sources[0].id +
            R"(","path":"Report.docx","directory":false,"fileCount":1,"files":["Report.docx"],"warnings":["page 2: blurred"]}])");
    EXPECT_EQ(attach("Report.docx", prose(524'289 - frame)).error(),
              "The parsed document exceeds the 512 KiB attachment limit. Save it as Markdown and "
              "include smaller sections.");
    EXPECT_EQ(attach(".private/plan.docx", "x").error(),
              "This Word file is excluded from AI sources. Change its exclusion rule or explicitly "
              "enable Full access before attaching the visual result.");
    auto secret = attach("Report.docx", PRIVATE_KEY);
    ASSERT_TRUE(secret) << secret.error();
    EXPECT_EQ(secret->approval.kind, SourceApprovalKind::Credentials);
    set_mode(AccessMode::Full);
    EXPECT_EQ(attach(".private/plan.docx", PRIVATE_KEY)->status, SourcePreparationStatus::Ready);
}

}  // namespace
}  // namespace quillet::testing
