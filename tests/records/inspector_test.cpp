/*
 * Checks the JSON forms of the scan options, the inspector's records and the Word parse session.
 * Scan options are tested as input only: text is parsed to a JSON value, then converted, and both
 * good and malformed arguments take that path. The other records are tested as output only, by
 * building them in code and comparing the written text character for character. Renaming a key,
 * moving a field or dropping a null therefore fails a test here. Many records are filled by
 * position, so the order of their members matters to these tests as well.
 */
#include <gtest/gtest.h>

#include "base/json_value.h"
#include "records/inspector.h"
#include "records/results.h"
#include "records/word.h"

namespace quillet {
namespace {

// Works in two steps, and a failure in either comes back as the same kind of Result: bad syntax
// stops at parse_json with its error passed on, while a wrong shape or type is reported by
// read_json_value.
Result<ScanOptions> options_from_argument(std::string_view text) {
    auto value = json::parse_json(text);
    if (!value)
        return fail(value.error());
    return json::read_json_value<ScanOptions>(*value);
}

TEST(ScanOptions, ReadsTheObjectAndFiveElementArrayForms) {
    // The three texts below are different spellings of this one value. The second shuffles the
    // keys, adds an unknown `extra` and gives the level as `{"deep":null}` instead of a plain
    // string; the third is the array form, matched by position.
    const ScanOptions expected{ScanLevel::Deep, 32, "src", "", {"*.log", "build/"}};
    for (std::string_view text : {
             R"({"level":"deep","inputKib":32,"focus":"src","additionalFile":"",)"
             R"("excludePatterns":["*.log","build/"]})",
             R"({"excludePatterns":["*.log","build/"],"additionalFile":"","focus":"src",)"
             R"("inputKib":32,"level":{"deep":null},"extra":[1,{"a":null}]})",
             R"(["deep",32,"src","",["*.log","build/"]])",
         }) {
        auto options = options_from_argument(text);
        ASSERT_TRUE(options) << text << ": " << options.error();
        EXPECT_EQ(*options, expected) << text;
    }
    // Budget and length rules belong to the inspector, not to the reader.
    auto large = options_from_argument(R"(["outline",4096,"","",[]])");
    ASSERT_TRUE(large) << large.error();
    // 4096 comes through unchanged, so code that uses these options can't rely on the reader to
    // have limited the size.
    EXPECT_EQ(large->input_kib, 4096u);
}

TEST(ScanOptions, RefusesMalformedArguments) {
    // `message_parts` lists fragments the error must contain, in no set order. An empty list
    // checks only that the text is refused and leaves the wording free.
    struct Case {
        std::string_view text;
        std::vector<std::string_view> message_parts;
    };
    // Level names are case-sensitive: `Deep` is refused, and the message must show the bad name
    // along with the three accepted ones. `focus` must be a string, so null is an error and an
    // empty string is the way to leave it blank. The array form fails with four elements and also
    // with six, even when the extra one is null.
    const std::vector<Case> cases = {
        {R"({"level":"deep","inputKib":32,"focus":"","excludePatterns":[]})", {"additionalFile"}},
        {R"(["deep",32,"","",])", {}},
        {R"(["deep",32,"",""])", {"struct ScanOptions with 5 elements"}},
        {R"(["deep",32,"","",[],null])", {}},
        {R"({"level":"Deep","inputKib":32,"focus":"","additionalFile":"","excludePatterns":[]})",
         {"Deep", "outline", "standard", "deep"}},
        {R"({"level":"deep","inputKib":-1,"focus":"","additionalFile":"","excludePatterns":[]})",
         {"integer `-1`, expected u64"}},
        {R"({"level":"deep","inputKib":32.5,"focus":"","additionalFile":"",)"
         R"("excludePatterns":[]})",
         {"floating point `32.5`, expected u64"}},
        {R"({"level":"deep","inputKib":32,"focus":null,"additionalFile":"",)"
         R"("excludePatterns":[]})",
         {"invalid type: null, expected a string"}},
        {R"({"level":"deep","inputKib":32,"focus":"","additionalFile":"",)"
         R"("excludePatterns":"*.log"})",
         {"expected a sequence"}},
        {R"("deep")", {"struct ScanOptions"}},
    };
    for (const Case& c : cases) {
        auto options = options_from_argument(c.text);
        // Must come before the loop, which calls error(); that is meaningful only on a failed
        // Result.
        ASSERT_FALSE(options) << c.text;
        for (std::string_view part : c.message_parts)
            EXPECT_NE(options.error().find(part), std::string::npos)
                << c.text << " -> " << options.error() << " lacks " << part;
    }
}

InspectorCoverage sample_coverage() {
    // Filled by position. The six counters all differ, so two swapped keys or members would show
    // up in the expected texts: 120 is `visited`, 14 `excluded`, and 1 to 4 the withheld, redacted
    // and omitted counts.
    return InspectorCoverage{120, 14, 1, 2, 3, 4, true};
}

TEST(InspectorRecords, ContextViewWritesAnUnsetOutputLimitAsNull) {
    // `output_tokens` is left unset on purpose: the first check expects the key to be present with
    // null, not left out.
    InspectorContextView view;
    view.id = "6f1c2b7e-3d4a-4b5c-8d9e-0a1b2c3d4e5f";
    view.destination = "http://127.0.0.1:1234/v1 · qwen3";
    view.input_bytes = 2048;
    view.budget_bytes = 32768;
    // The prompt holds a real line break, while the raw string below holds a backslash and an `n`,
    // so the check also covers escaping.
    view.prompt = "Project evidence in JSON:\n{}";
    view.system_prompt = "Draft a PROJECT.md overview";
    view.tree = {"README.md", "src"};
    view.documents = {ReviewDocument{"README.md", "# Atlas", false, false},
                      ReviewDocument{"notes/plan.md", "Plan", true, true}};
    view.coverage = sample_coverage();
    const std::string expected_tail =
        R"("prompt":"Project evidence in JSON:\n{}","systemPrompt":"Draft a PROJECT.md overview",)"
        R"("tree":["README.md","src"],"documents":[{"path":"README.md","content":"# Atlas",)"
        R"("truncated":false,"approved":false},{"path":"notes/plan.md","content":"Plan",)"
        R"("truncated":true,"approved":true}],"coverage":{"visited":120,"excluded":14,)"
        R"("withheldDocuments":1,"redactedDocuments":2,"omittedDocuments":3,"omittedPaths":4,)"
        R"("traversalLimited":true}})";
    EXPECT_EQ(json::write_json(view),
              R"({"id":"6f1c2b7e-3d4a-4b5c-8d9e-0a1b2c3d4e5f",)"
              R"("destination":"http://127.0.0.1:1234/v1 · qwen3","inputBytes":2048,)"
              R"("budgetBytes":32768,"outputTokens":null,)" +
                  expected_tail);
    view.output_tokens = 50000;
    // Only the changed part is searched for; including the next key shows that the number replaces
    // null in the same place.
    EXPECT_NE(json::write_json(view).find(R"("outputTokens":50000,"prompt")"), std::string::npos);
}

TEST(InspectorRecords, EvidenceIsWrittenCompactly) {
    // Evidence documents have three fields, without the `approved` flag that the context view's
    // documents carry.
    ProjectEvidence whole{std::nullopt,
                          {"README.md"},
                          {EvidenceDocument{"README.md", "# Atlas\nA map tool.", false}},
                          sample_coverage()};
    EXPECT_EQ(json::write_json(whole),
              R"({"focus":null,"tree":["README.md"],"documents":[{"path":"README.md",)"
              R"("content":"# Atlas\nA map tool.","truncated":false}],"coverage":{"visited":120,)"
              R"("excluded":14,"withheldDocuments":1,"redactedDocuments":2,"omittedDocuments":3,)"
              R"("omittedPaths":4,"traversalLimited":true}})");
    // Empty lists are written as `[]` and a default coverage as zeros and false, so no key
    // disappears when there is nothing to report.
    ProjectEvidence focused{"src", {}, {}, InspectorCoverage{}};
    EXPECT_EQ(json::write_json(focused),
              R"({"focus":"src","tree":[],"documents":[],"coverage":{"visited":0,"excluded":0,)"
              R"("withheldDocuments":0,"redactedDocuments":0,"omittedDocuments":0,)"
              R"("omittedPaths":0,"traversalLimited":false}})");
}

TEST(InspectorRecords, DraftAndItsFailureForm) {
    // Both optional fields are unset here and both set in the next check, which covers their null
    // and string forms.
    EXPECT_EQ(json::write_json(OverviewDraft{"# Atlas\n", std::nullopt, std::nullopt}),
              R"({"content":"# Atlas\n","revision":null,"writeBlocked":null})");
    EXPECT_EQ(json::write_json(OverviewDraft{
                  "# Atlas\n", std::string(64, 'c'),
                  "The existing PROJECT.md is excluded. Inspector replacement is disabled."}),
              R"({"content":"# Atlas\n","revision":")" + std::string(64, 'c') +
                  R"(","writeBlocked":"The existing PROJECT.md is excluded. Inspector )"
                  R"(replacement is disabled."})");

    // The excerpt is itself JSON, so its quotes must come out escaped inside the string. Both
    // token numbers are 50000 here and would hide a swap; the 502 case below tells them apart with
    // null and 8000.
    CompletionDiagnostics diagnostics{200, "length", 50000, 50000, "{\"choices\":[]}", false};
    DraftFailureReply reply{CompletionFailure{
        "The provider reached its output limit before finishing the draft.", diagnostics}};
    EXPECT_EQ(json::write_json(reply),
              R"({"error":{"message":"The provider reached its output limit before finishing )"
              R"(the draft.","response":{"status":200,"finishReason":"length",)"
              R"("completionTokens":50000,"tokenLimit":50000,"bodyExcerpt":"{\"choices\":[]}",)"
              R"("truncated":false}}})");
    // Without diagnostics `response` is written as null, so the reply keeps the same two keys.
    EXPECT_EQ(json::write_json(DraftFailureReply{CompletionFailure{"No reply.", std::nullopt}}),
              R"({"error":{"message":"No reply.","response":null}})");
    EXPECT_EQ(
        json::write_json(CompletionDiagnostics{502, std::nullopt, std::nullopt, 8000, "", false}),
        R"({"status":502,"finishReason":null,"completionTokens":null,"tokenLimit":8000,)"
        R"("bodyExcerpt":"","truncated":false})");
}

TEST(WordParseSession, WritesPagesInNumericOrder) {
    WordParseSession session{"0b7d2a4c-1e5f-4a6b-9c8d-7e6f5a4b3c2d", "JVBERi0=", "LibreOffice", {}};
    EXPECT_EQ(json::write_json(session),
              R"({"id":"0b7d2a4c-1e5f-4a6b-9c8d-7e6f5a4b3c2d","pdf":"JVBERi0=",)"
              R"("renderer":"LibreOffice","completedPages":{}})");
    // Page 10 is added before page 2, yet 2 must be written first. Keys become JSON strings on
    // output, and sorting them as text would put "10" before "2", so the order has to come from
    // the numbers.
    session.completed_pages[10] = "# Ten";
    session.completed_pages[2] = "Two\n";
    EXPECT_EQ(json::write_json(session),
              R"({"id":"0b7d2a4c-1e5f-4a6b-9c8d-7e6f5a4b3c2d","pdf":"JVBERi0=",)"
              R"("renderer":"LibreOffice","completedPages":{"2":"Two\n","10":"# Ten"}})");
}

}  // namespace
}  // namespace quillet
