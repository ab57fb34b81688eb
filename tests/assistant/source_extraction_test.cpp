// Extraction of collected sources on real project folders: one extraction per path text, the
// evidence objects byte for byte, the credential scan, the exclusion re-check and the 512 KiB
// limits; and the gate of visual Word parsing.
#include "assistant/source_extraction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/access_modes.h"
#include "assistant/source_fixture.h"
#include "base/json_codec.h"
#include "word/docx_package.h"

namespace quillet::testing {
namespace {

using assistant::CollectedSelection;
using assistant::ExclusionRules;

constexpr const char* PRIVATE_KEY =
    "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEAzq7yQ2vX9\n-----END RSA PRIVATE KEY-----\n";

class SourceExtraction : public SourceFixture {
protected:
    CollectedSelection collected(const std::vector<std::string>& paths,
                                 ExclusionRules rules = ExclusionRules::Apply) {
        auto selection = assistant::collect_source_files(workspace(), "p1", paths, rules);
        EXPECT_TRUE(selection) << selection.error();
        return selection ? *selection : CollectedSelection{};
    }
    Result<assistant::ExtractedSources> extract(CollectedSelection selection,
                                                ExclusionRules rules = ExclusionRules::Apply) {
        return assistant::extract_sources(workspace(), "p1", std::move(selection), rules,
                                          [this] { return m_now; });
    }
    void set_mode(AccessMode mode) {
        auto stored = store_assistant_access(workspace(), "p1", mode);
        ASSERT_TRUE(stored) << stored.error();
    }

    assistant::MonotonicInstant m_now{std::chrono::seconds(1000)};
};

TEST_F(SourceExtraction, SharedFilesAreExtractedOnceAndCarriedByBoth) {
    m_project.file("a/b.md", "hello \"b\"");
    m_project.file("a/deploy.md", PRIVATE_KEY);
    exec("UPDATE projects SET json=json_set(json,'$.alias','  Alpha ') WHERE id='p1'");
    auto extracted = extract(collected({"a", "a/deploy.md", "a/b.md"}));
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(extracted->credential_paths, std::vector<std::string>{"a/deploy.md"});
    ASSERT_EQ(extracted->sources.size(), 3u);
    const auto& folder = extracted->sources[0];
    EXPECT_EQ(folder.files, (std::vector<std::string>{"a/b.md", "a/deploy.md"}));
    EXPECT_EQ(folder.project_label, "  Alpha ");
    EXPECT_EQ(folder.created, m_now);
    EXPECT_EQ(folder.id.size(), 36u);
    const std::string b_evidence =
        R"({"content":"hello \"b\"","format":"text","formatting":null,"path":"a/b.md","warnings":[]})";
    ASSERT_EQ(folder.evidence.size(), 2u);
    EXPECT_EQ(json::write_json(folder.evidence[0]), b_evidence);
    EXPECT_EQ(json::write_json(extracted->sources[2].evidence[0]), b_evidence);
    EXPECT_EQ(extracted->sources[2].held_size,
              b_evidence.size() +
                  std::string(R"({"path":"a/b.md","directory":false,"fileCount":1})").size());
    EXPECT_NE(extracted->sources[0].id, extracted->sources[2].id);

    exec("UPDATE projects SET json=json_set(json,'$.alias',' ') WHERE id='p1'");
    auto named = extract(collected({"a/b.md"}));
    ASSERT_TRUE(named) << named.error();
    EXPECT_EQ(named->sources[0].project_label, "project");
}

TEST_F(SourceExtraction, ExclusionsAreCheckedAgainstWhatWasCollected) {
    m_project.file("docs/a.md", "a");
    m_project.file("docs/b.md", "b");
    m_project.file(".env", "MODE=1");
    CollectedSelection before = collected({"docs", ".env"});
    ASSERT_EQ(before.excluded_paths, std::vector<std::string>{".env"});
    // An exclusion found at collection passes; one added since does not.
    EXPECT_TRUE(extract(before));
    m_project.file(".gitignore", "b.md\n");
    EXPECT_EQ(extract(before).error(),
              "Exclusion rules changed while preparing sources. Attach the selection again.");
    EXPECT_TRUE(extract(before, ExclusionRules::Off));
}

TEST_F(SourceExtraction, ContentLimitsPerCallAndPerSource) {
    m_project.file("one/a.txt", std::string(300'000, 'a'));
    m_project.file("two/b.txt", std::string(300'000, 'b'));
    m_project.file("whole.txt", std::string(524'288, 'w'));
    auto call = extract(collected({"one", "two"}));
    EXPECT_EQ(call.error(),
              "The selection exceeds 512 KiB of extracted context. Select smaller subfolders; no "
              "content was truncated or sent.");
    // The content alone is within the call's limit; with its evidence and metadata it is not.
    auto source = extract(collected({"whole.txt"}));
    EXPECT_EQ(source.error(),
              "The extracted source and its coverage warnings exceed 512 KiB. Select a smaller "
              "subfolder; no source content or warnings were truncated.");
    m_project.file("whole.txt", std::string(524'000, 'w'));
    EXPECT_TRUE(extract(collected({"whole.txt"})));
}

TEST_F(SourceExtraction, VisualWordGate) {
    std::string clean = DocxPackage().body(paragraph("Quarterly figures")).bytes();
    m_project.file("Report.DOCX", clean);
    m_project.file("report.doc", clean);
    m_project.file("leak.docx", DocxPackage().body(paragraph(PRIVATE_KEY)).bytes());
    m_project.file(".drafts/plan.docx", clean);
    // Keys in quotes, and a key whose "_" the Markdown escapes.
    m_project.file("quoted.docx",
                   DocxPackage().body(paragraph(R"("password": "Hx7pQ2vLm9rT")")).bytes());
    m_project.file("keyed.docx",
                   DocxPackage().body(paragraph(R"({"api_key":"Zk81nQ4wPbY3"})")).bytes());
    // A picture's description, which the Markdown and the run's text hold escaped.
    m_project.file(
        "pictured.docx",
        DocxPackage().body(picture_paragraph("api_key = &quot;Zk81nQ4wPbY3&quot;")).bytes());
    auto bytes = assistant::check_visual_word_eligibility(workspace(), "p1", "Report.DOCX");
    ASSERT_TRUE(bytes) << bytes.error();
    EXPECT_EQ(*bytes, clean);

    const std::string excluded =
        "This file is excluded from AI access. Change its exclusion rule or enable Full access "
        "before visual parsing.";
    const std::string credential =
        "This document contains a possible credential. Remove it or explicitly enable Full "
        "access before sending page images to the selected model.";
    struct Case {
        const char* path;
        std::string read_only;  // "" when accepted
        std::string full;
    };
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : std::vector<Case>{
                 {"report.doc", "Visual Word parsing supports .docx files.",
                  "Visual Word parsing supports .docx files."},
                 {".drafts/plan.docx", excluded, ""},
                 {"leak.docx", credential, ""},
                 {"quoted.docx", credential, ""},
                 {"keyed.docx", credential, ""},
                 {"pictured.docx", credential, ""},
             }) {
            auto result = assistant::check_visual_word_eligibility(workspace(), "p1", c.path);
            const std::string& expected = pass == 0 ? c.read_only : c.full;
            EXPECT_EQ(result ? std::string() : result.error(), expected) << c.path << pass;
        }
        set_mode(AccessMode::Full);
    }
}

}  // namespace
}  // namespace quillet::testing
