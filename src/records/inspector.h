// Records of the project inspector: the scan request, the evidence sent to a model, the context
// shown for review before anything is sent, and a draft or the failure of one. Only ScanOptions
// is read (a command argument); the others are written, and ProjectEvidence's compact JSON is
// the body of the draft request's user message, so its key order matters to the budget.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_codec.h"
#include "records/enums.h"

namespace quillet {

// The `options` argument of a context preparation. Every key is required; the inspector checks
// the budget (4 to 96 KiB) and the path lengths before it scans.
struct ScanOptions {
    ScanLevel level = ScanLevel::Outline;
    uint64_t input_kib = 0;
    std::string focus;            // project-relative folder; empty for the whole project
    std::string additional_file;  // one more file the user lets the scan read; empty for none
    std::vector<std::string> exclude_patterns;

    bool operator==(const ScanOptions&) const = default;
};

// Counts of what a scan saw and left out.
struct InspectorCoverage {
    uint64_t visited = 0;
    uint64_t excluded = 0;
    uint64_t withheld_documents = 0;
    uint64_t redacted_documents = 0;
    uint64_t omitted_documents = 0;
    uint64_t omitted_paths = 0;
    bool traversal_limited = false;

    bool operator==(const InspectorCoverage&) const = default;
};

// One excerpt sent to the model; `truncated` when it was compacted to fit the budget.
struct EvidenceDocument {
    std::string path;
    std::string content;
    bool truncated = false;

    bool operator==(const EvidenceDocument&) const = default;
};

// The evidence sent to the model; `focus` is absent when the scan covers the whole project.
struct ProjectEvidence {
    std::optional<std::string> focus;
    std::vector<std::string> tree;
    std::vector<EvidenceDocument> documents;
    InspectorCoverage coverage;

    bool operator==(const ProjectEvidence&) const = default;
};

// One excerpt shown for review; `approved` marks the additional file the user let in.
struct ReviewDocument {
    std::string path;
    std::string content;
    bool truncated = false;
    bool approved = false;

    bool operator==(const ReviewDocument&) const = default;
};

// A prepared context, shown before it is sent. `output_tokens` is absent when the request asks
// for no limit and the provider sets it.
struct InspectorContextView {
    std::string id;
    std::string destination;
    uint64_t input_bytes = 0;
    uint64_t budget_bytes = 0;
    std::optional<uint32_t> output_tokens;
    std::string prompt;
    std::string system_prompt;
    std::vector<std::string> tree;
    std::vector<ReviewDocument> documents;
    InspectorCoverage coverage;

    bool operator==(const InspectorContextView&) const = default;
};

// A draft of PROJECT.md. `revision` is the revision of the PROJECT.md the scan saw (absent when
// there was none); `write_blocked` is the sentence that forbids saving, absent when allowed.
struct OverviewDraft {
    std::string content;
    std::optional<std::string> revision;
    std::optional<std::string> write_blocked;

    bool operator==(const OverviewDraft&) const = default;
};

// What the provider sent back with a failed draft, for the user to inspect.
struct CompletionDiagnostics {
    uint16_t status = 0;
    std::optional<std::string> finish_reason;
    std::optional<uint64_t> completion_tokens;
    uint32_t token_limit = 0;
    std::string body_excerpt;  // at most 16 KiB, key redacted, cut on a character boundary
    bool truncated = false;

    bool operator==(const CompletionDiagnostics&) const = default;
};

// A failed draft: one sentence, and the provider's reply when there is one to show.
struct CompletionFailure {
    std::string message;
    std::optional<CompletionDiagnostics> response;

    bool operator==(const CompletionFailure&) const = default;
};

// The failure form of the draft command's result: an object whose only key is `error`, so the
// front end can tell it from an OverviewDraft by that key.
struct DraftFailureReply {
    CompletionFailure error;

    bool operator==(const DraftFailureReply&) const = default;
};

}  // namespace quillet

namespace quillet::json {

template <>
struct RecordTraits<ScanOptions> {
    static constexpr std::string_view NAME = "ScanOptions";
    static constexpr auto FIELDS = std::make_tuple(
        required("level", &ScanOptions::level), required("inputKib", &ScanOptions::input_kib),
        required("focus", &ScanOptions::focus),
        required("additionalFile", &ScanOptions::additional_file),
        required("excludePatterns", &ScanOptions::exclude_patterns));
};

template <>
struct RecordTraits<InspectorCoverage> {
    static constexpr std::string_view NAME = "InspectorCoverage";
    static constexpr auto FIELDS =
        std::make_tuple(required("visited", &InspectorCoverage::visited),
                        required("excluded", &InspectorCoverage::excluded),
                        required("withheldDocuments", &InspectorCoverage::withheld_documents),
                        required("redactedDocuments", &InspectorCoverage::redacted_documents),
                        required("omittedDocuments", &InspectorCoverage::omitted_documents),
                        required("omittedPaths", &InspectorCoverage::omitted_paths),
                        required("traversalLimited", &InspectorCoverage::traversal_limited));
};

template <>
struct RecordTraits<EvidenceDocument> {
    static constexpr std::string_view NAME = "EvidenceDocument";
    static constexpr auto FIELDS = std::make_tuple(
        required("path", &EvidenceDocument::path), required("content", &EvidenceDocument::content),
        required("truncated", &EvidenceDocument::truncated));
};

template <>
struct RecordTraits<ProjectEvidence> {
    static constexpr std::string_view NAME = "ProjectEvidence";
    static constexpr auto FIELDS = std::make_tuple(
        optional("focus", &ProjectEvidence::focus), required("tree", &ProjectEvidence::tree),
        required("documents", &ProjectEvidence::documents),
        required("coverage", &ProjectEvidence::coverage));
};

template <>
struct RecordTraits<ReviewDocument> {
    static constexpr std::string_view NAME = "ReviewDocument";
    static constexpr auto FIELDS = std::make_tuple(
        required("path", &ReviewDocument::path), required("content", &ReviewDocument::content),
        required("truncated", &ReviewDocument::truncated),
        required("approved", &ReviewDocument::approved));
};

template <>
struct RecordTraits<InspectorContextView> {
    static constexpr std::string_view NAME = "InspectorContextView";
    static constexpr auto FIELDS =
        std::make_tuple(required("id", &InspectorContextView::id),
                        required("destination", &InspectorContextView::destination),
                        required("inputBytes", &InspectorContextView::input_bytes),
                        required("budgetBytes", &InspectorContextView::budget_bytes),
                        optional("outputTokens", &InspectorContextView::output_tokens),
                        required("prompt", &InspectorContextView::prompt),
                        required("systemPrompt", &InspectorContextView::system_prompt),
                        required("tree", &InspectorContextView::tree),
                        required("documents", &InspectorContextView::documents),
                        required("coverage", &InspectorContextView::coverage));
};

template <>
struct RecordTraits<OverviewDraft> {
    static constexpr std::string_view NAME = "OverviewDraft";
    static constexpr auto FIELDS =
        std::make_tuple(required("content", &OverviewDraft::content),
                        optional("revision", &OverviewDraft::revision),
                        optional("writeBlocked", &OverviewDraft::write_blocked));
};

template <>
struct RecordTraits<CompletionDiagnostics> {
    static constexpr std::string_view NAME = "CompletionDiagnostics";
    static constexpr auto FIELDS =
        std::make_tuple(required("status", &CompletionDiagnostics::status),
                        optional("finishReason", &CompletionDiagnostics::finish_reason),
                        optional("completionTokens", &CompletionDiagnostics::completion_tokens),
                        required("tokenLimit", &CompletionDiagnostics::token_limit),
                        required("bodyExcerpt", &CompletionDiagnostics::body_excerpt),
                        required("truncated", &CompletionDiagnostics::truncated));
};

template <>
struct RecordTraits<CompletionFailure> {
    static constexpr std::string_view NAME = "CompletionFailure";
    static constexpr auto FIELDS =
        std::make_tuple(required("message", &CompletionFailure::message),
                        optional("response", &CompletionFailure::response));
};

template <>
struct RecordTraits<DraftFailureReply> {
    static constexpr std::string_view NAME = "DraftFailureReply";
    static constexpr auto FIELDS = std::make_tuple(required("error", &DraftFailureReply::error));
};

}  // namespace quillet::json
