// Reading one candidate file into an evidence excerpt.
#include "inspector/overview_evidence.h"

#include "base/json_codec.h"
#include "base/text.h"
#include "inspector/inspection_paths.h"
#include "inspector/inspector_privacy.h"
#include "inspector/read_text_file.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

// The excerpt and its truncated flag, or nothing when the file must be withheld.
struct Excerpt {
    std::string content;
    // Also set for every manifest summary and in source mode, where the content is not the file's
    // full text even if no limit was reached.
    bool truncated = false;
};

// `redacted` is an output that may already be set when a later step withholds the file, so it
// means something only together with a returned excerpt.
std::optional<Excerpt> excerpt_of(WorkspaceState& workspace, std::string_view project_id,
                                  const std::string& root, std::string_view relative_path,
                                  size_t limit, SourceMode mode, bool& redacted) {
    Result<ProjectEntry> entry = open_inspection_entry(workspace, project_id, root, relative_path);
    if (!entry)
        return std::nullopt;
    auto read =
        read_text_file_limited_at(entry->folder.get(), entry->name, EVIDENCE_READ_MAX_BYTES);
    if (!read)
        return std::nullopt;
    // Runs on all the text that was read, before any shortening, so a credential in a part that
    // would be cut away still withholds the file.
    std::optional<SanitizedText> sanitized = sanitize_for_ai(read->text);
    if (!sanitized)
        return std::nullopt;
    redacted = sanitized->redacted;
    std::string text = std::move(sanitized->text);
    if (read->truncated) {
        // No half line: everything from the last line break on is dropped.
        size_t last_break = text.rfind('\n');
        // "ab\ncd" becomes "ab". A truncated text with no line break at all becomes empty;
        // ordinary text then counts as blank and is withheld by the caller.
        text.resize(last_break == std::string::npos ? 0 : last_break);
    }

    // A copy, lower-cased for ASCII letters only, so that "Package.JSON" is looked up as
    // "package.json".
    std::string name = std::string(relative_last_name(relative_path));
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (is_json_manifest_name(name)) {
        std::optional<std::string> summary = summarize_json_manifest(text, limit);
        if (!summary)
            return std::nullopt;
        // The summary holds decoded string values, which the raw text's test may not have seen.
        std::optional<SanitizedText> checked = sanitize_for_ai(*summary);
        if (!checked)
            return std::nullopt;
        // Keeps a replacement made in the raw text even when the summary itself needed none.
        redacted = redacted || checked->redacted;
        return Excerpt{std::move(checked->text), true};
    }
    // The length is compared before compacting, so a text of 120 bytes under a limit of 100 is
    // marked truncated even if its compacted form would fit.
    bool truncated = read->truncated || text.size() > limit || mode == SourceMode::On;
    return Excerpt{compact_excerpt(text, limit, mode), truncated};
}

}  // namespace

std::optional<EvidenceDocument> build_overview_evidence(
    WorkspaceState& workspace, std::string_view project_id, const std::string& root,
    std::string_view relative_path, size_t limit, SourceMode mode, InspectorCoverage& coverage) {
    bool redacted = false;
    std::optional<Excerpt> excerpt =
        excerpt_of(workspace, project_id, root, relative_path, limit, mode, redacted);
    // A refused file and a blank excerpt end alike: one count, no document, and no error for the
    // caller to handle.
    if (!excerpt || trim_unicode_whitespace(excerpt->content).empty()) {
        ++coverage.withheld_documents;
        return std::nullopt;
    }
    // Reached only by excerpts that are returned, so one file is never counted as both withheld
    // and redacted.
    if (redacted)
        ++coverage.redacted_documents;
    return EvidenceDocument{std::string(relative_path), std::move(excerpt->content),
                            excerpt->truncated};
}

std::string evidence_json(const ProjectEvidence& evidence) {
    return json::write_json(evidence);
}

}  // namespace quillet
