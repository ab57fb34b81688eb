// The JSON forms of prepared sources, permission requests and the three preparation outcomes.
#include "records/assistant_sources.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

// The payload key after the status depends on the outcome: `sources` for ready, `approval` for
// approvalRequired, and none for cancelled.
TEST(AssistantSourceRecords, PreparationVariantsWriteTheirStatusFirst) {
    AssistantSource source{"s1", "docs", true, 1, {"docs/a.md"}, {}};
    SourceApproval approval{"a1", SourceApprovalKind::Credentials, {".env"}, 3};
    struct Case {
        SourcePreparation preparation;
        const char* json;
    };
    // Ready with no sources still writes an empty list, which keeps it distinct from cancelled,
    // where the status stands alone.
    for (
        const Case& c : {
            Case{
                SourcePreparation::ready({source}),
                R"({"status":"ready","sources":[{"id":"s1","path":"docs","directory":true,"fileCount":1,"files":["docs/a.md"],"warnings":[]}]})"},
            Case{SourcePreparation::ready({}), R"({"status":"ready","sources":[]})"},
            Case{
                SourcePreparation::approval_required(approval),
                R"({"status":"approvalRequired","approval":{"id":"a1","kind":"credentials","paths":[".env"],"totalPaths":3}})"},
            Case{SourcePreparation::cancelled(), R"({"status":"cancelled"})"},
        }) {
        // Both ways of writing must give the same bytes, so a change to one of them has to be made
        // in the other.
        EXPECT_EQ(serialize_source_preparation(c.preparation), c.json);
        EXPECT_EQ(json::write_json(c.preparation), c.json);
    }
}

}  // namespace
}  // namespace quillet
