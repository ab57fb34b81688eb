// extract_sources and the visual Word gate. The map of extractions is keyed by the path text as
// collected, so a file listed by two selections is read, counted and scanned once while both
// sources carry its evidence.
#include "assistant/source_extraction.h"

#include <algorithm>
#include <map>
#include <optional>

#include "assistant/access_modes.h"
#include "assistant/ai_exclusion_services.h"
#include "assistant/document_extraction.h"
#include "base/clock.h"
#include "base/json_sort.h"
#include "base/json_value.h"
#include "base/json_writer.h"
#include "base/text.h"
#include "inspector/inspector_privacy.h"
#include "records/enums.h"
#include "word/word_document.h"
#include "workspace/project_file_access.h"
#include "workspace/project_rows.h"

namespace quillet::assistant {

namespace {

constexpr std::string_view RULES_CHANGED =
    "Exclusion rules changed while preparing sources. Attach the selection again.";
constexpr std::string_view CALL_TOO_LARGE =
    "The selection exceeds 512 KiB of extracted context. Select smaller subfolders; no content "
    "was truncated or sent.";
constexpr std::string_view SOURCE_TOO_LARGE =
    "The extracted source and its coverage warnings exceed 512 KiB. Select a smaller subfolder; "
    "no source content or warnings were truncated.";

// One extracted file: its evidence object, that object's compact length and its warnings.
struct Extraction {
    json::JsonValue evidence;
    // Kept so that a file listed by several selections adds to each source's size without being
    // serialised again.
    size_t evidence_bytes = 0;
    // Held without the file's path, which extract_sources puts in front when it copies them into a
    // source.
    std::vector<std::string> warnings;
};

// The plain text of every paragraph of a Word extraction, one per line.
std::string paragraph_texts(const std::vector<json::JsonValue>& paragraphs) {
    std::string texts;
    for (const json::JsonValue& paragraph : paragraphs) {
        // A paragraph without a text string adds nothing, not even an empty line. The line break
        // after each text keeps the last word of one paragraph from running into the first of the
        // next.
        if (const std::string* text = json::string_member(&paragraph, "text")) {
            texts += *text;
            texts += '\n';
        }
    }
    return texts;
}

// Whether a credential may be in what is sent of a file. The JSON form escapes every quote and
// line break, so `"password": "…"` reads `\"password\": \"…\"` there; the text is therefore
// also read as the file holds it. A Word document's Markdown escapes "_" and other marks as
// well, in the paragraphs and in the image descriptions that the runs carry, so the paragraphs'
// plain text and the descriptions as the document holds them are read too.
bool may_hold_credential(std::string_view json_form, std::string_view text,
                         const std::vector<json::JsonValue>* word_paragraphs,
                         const std::vector<std::string>& image_descriptions) {
    // One hit in any reading is enough. The paragraph texts are joined only when the JSON form and
    // the plain content gave no hit.
    return contains_secret(json_form) || contains_secret(text) ||
           (word_paragraphs != nullptr && contains_secret(paragraph_texts(*word_paragraphs))) ||
           std::ranges::any_of(image_descriptions, [](const std::string& description) {
               return contains_secret(description);
           });
}

// Takes the Word paragraphs from the "paragraphs" member of the formatting. An extract that has no
// such array passes a null pointer, which leaves that reading out.
bool may_hold_credential(const SourceExtract& extract) {
    const json::JsonValue* paragraphs =
        json::member(extract.formatting ? &*extract.formatting : nullptr, "paragraphs");
    return may_hold_credential(
        serialize_source_extract(extract), extract.content,
        paragraphs != nullptr && paragraphs->is_array() ? &paragraphs->items() : nullptr,
        extract.image_descriptions);
}

// Builds the object that is both measured and later sent. All five members are present for every
// format, with `formatting` null when the extract has none, and they end up in the order content,
// format, formatting, path, warnings.
json::JsonValue evidence_of(const SourceExtract& extract, std::string_view path) {
    std::vector<json::JsonValue> warnings;
    for (const auto& warning : extract.warnings)
        warnings.push_back(json::JsonValue::string(warning));
    return sort_json_object_keys(json::JsonValue::object({
        {"path", json::JsonValue::string(std::string(path))},
        {"format", json::JsonValue::string(extract.format)},
        {"content", json::JsonValue::string(extract.content)},
        {"formatting", extract.formatting.value_or(json::JsonValue::null())},
        {"warnings", json::JsonValue::array(std::move(warnings))},
    }));
}

// The state of one extract_sources call. It holds references and views to that call's arguments,
// so it must not outlive them.
struct Extractor {
    WorkspaceState& workspace;
    std::string_view project_id;
    std::optional<AiExclusionContext> exclusions;
    // Must stay sorted by bytes, because extraction_of looks entries up by binary search.
    const std::vector<std::string>& approved;  // the excluded entries met at collection
    // A map keeps its elements in place while others are inserted, so the pointers that
    // extraction_of returns stay valid for the rest of the call.
    std::map<std::string, Extraction> extractions;
    // Sum of the raw content lengths of the distinct files, without JSON escapes, formatting or
    // warnings.
    size_t content_bytes = 0;
    std::vector<std::string> credential_paths;

    Result<const Extraction*> extraction_of(const std::string& path) {
        // Runs before the lookup of earlier extractions, so a file listed twice is classified
        // twice though it is read once. With the rules off there is no context and the step is
        // skipped.
        if (exclusions) {
            auto reason = TRY(classify_ai_path(*exclusions, path, EntryKind::File));
            if (reason) {
                // The text must match the form used at collection, path, dash and reason, to be
                // found. Since the reason is part of it, a file approved under one reason and now
                // excluded for another counts as changed.
                std::string entry = path + " — " + std::string(exclusion_reason_text(*reason));
                if (!std::binary_search(approved.begin(), approved.end(), entry))
                    return fail(std::string(RULES_CHANGED));
            }
        }
        if (auto found = extractions.find(path); found != extractions.end())
            return &found->second;
        SourceExtract extract = TRY(extract_document_text(workspace, project_id, path));
        // Reached only on a file's first extraction, which is what keeps each path in the list
        // once. A hit does not stop the call; the caller of extract_sources decides what to do
        // with the paths.
        if (may_hold_credential(extract))
            credential_paths.push_back(path);
        // The file is counted before its evidence is built, so a call over the limit stops here.
        // Contents of 300,000 and 224,288 bytes together reach 524,288 and pass; one more byte
        // fails.
        content_bytes += extract.content.size();
        if (content_bytes > MAX_PREPARED_CONTEXT_BYTES)
            return fail(std::string(CALL_TOO_LARGE));
        Extraction extraction;
        // The evidence copies the warnings, so it has to be built before they are moved out of the
        // extract below.
        extraction.evidence = evidence_of(extract, path);
        extraction.evidence_bytes = json::write_json(extraction.evidence).size();
        extraction.warnings = std::move(extract.warnings);
        return &extractions.emplace(path, std::move(extraction)).first->second;
    }
};

}  // namespace

MonotonicClock steady_monotonic_clock() {
    return [] { return std::chrono::steady_clock::now(); };
}

int64_t age_in_seconds(MonotonicInstant since, MonotonicInstant now) {
    if (now <= since)
        return 0;
    // The cast drops the fraction: 1,799.9 s counts as 1,799, so a lifetime of 1,800 s has not yet
    // been reached.
    return std::chrono::duration_cast<std::chrono::seconds>(now - since).count();
}

SourceMetadata source_metadata_of(const PreparedSource& source) {
    return {source.path, source.directory, source.file_count, source.warnings};
}

std::string project_label(const Project& project) {
    return trim_unicode_whitespace(project.alias).empty() ? project.name : project.alias;
}

Result<ExtractedSources> extract_sources(WorkspaceState& workspace, std::string_view project_id,
                                         CollectedSelection collected, ExclusionRules rules,
                                         const MonotonicClock& clock) {
    Project project = TRY(load_project(workspace, project_id));
    std::string label = project_label(project);
    // The initialisers follow the order of the fields. `approved` is bound to the list inside
    // `collected`, which must therefore stay untouched until the last file is done; the loop moves
    // only from the selections.
    Extractor extractor{workspace, project_id, std::nullopt, collected.excluded_entries, {}, 0, {}};
    // Loaded afresh here rather than taken over from collection, which is how a rule changed in
    // between is noticed. One load serves the whole call, so all files are judged by the same
    // rules.
    if (rules == ExclusionRules::Apply)
        extractor.exclusions =
            TRY(load_ai_exclusions(workspace, project_id, inspector_privacy_services()));

    ExtractedSources result;
    for (CollectedSource& selection : collected.selections) {
        PreparedSource source;
        source.path = std::move(selection.path);
        source.directory = selection.directory;
        // Has to be read before the file list is moved into the source further down.
        source.file_count = selection.files.size();
        source.warnings = std::move(selection.warnings);
        source.project_id = std::string(project_id);
        source.project_label = label;
        size_t size = 0;
        for (const std::string& file : selection.files) {
            const Extraction* extraction = TRY(extractor.extraction_of(file));
            // Added after the warnings of the walk, in file order, each with its file's path in
            // front.
            for (const auto& warning : extraction->warnings)
                source.warnings.push_back(file + ": " + warning);
            // Unlike the content total of the call, this counts a shared file in full for each
            // source listing it: 10,000 bytes of evidence listed by two selections add 10,000 to
            // both.
            size += extraction->evidence_bytes;
            source.evidence.push_back(extraction->evidence);
        }
        source.files = std::move(selection.files);
        source.id = new_record_id();
        // Measured after the loop, because the metadata includes the warnings gathered there. The
        // file paths in `files` are not part of this size.
        size += serialize_source_metadata(source_metadata_of(source)).size();
        if (size > MAX_PREPARED_CONTEXT_BYTES)
            return fail(std::string(SOURCE_TOO_LARGE));
        source.held_size = size;
        // Read after the files are extracted, so the time a slow extraction takes does not shorten
        // the source's lifetime.
        source.created = clock();
        result.sources.push_back(std::move(source));
    }
    result.credential_paths = std::move(extractor.credential_paths);
    return result;
}

Result<std::string> check_visual_word_eligibility(WorkspaceState& workspace,
                                                  std::string_view project_id,
                                                  std::string_view path) {
    // Only the lower-cased copy is tested, so Report.DOCX is accepted; the path itself is used as
    // given from here on.
    std::string lower = unicode_lower(path);
    if (!lower.ends_with(".docx"))
        return fail(std::string("Visual Word parsing supports .docx files."));
    AccessMode mode = TRY(load_assistant_access(workspace, project_id));
    ExclusionRules rules = mode == AccessMode::Full ? ExclusionRules::Off : ExclusionRules::Apply;
    // Collection is run for its checks and its excluded entries; the file list it returns is not
    // used.
    CollectedSelection collected =
        TRY(collect_source_files(workspace, project_id, {std::string(path)}, rules));
    if (rules == ExclusionRules::Apply && !collected.excluded_entries.empty())
        return fail(std::string(
            "This file is excluded from AI access. Change its exclusion rule or enable Full "
            "access before visual parsing."));
    // The copy that is checked is the copy that is rendered, read through the entry walk.
    std::string bytes =
        TRY(read_project_file_limited(workspace, project_id, path, MAX_SOURCE_FILE_BYTES));
    // Parsed whatever the access mode, so a document the Word extraction refuses fails even with
    // full access. The result serves only the credential check; the caller gets the bytes as read.
    word::WordExtraction extraction = TRY(word::extract_word_document(bytes));
    if (rules == ExclusionRules::Apply &&
        may_hold_credential(word_extraction_json(extraction), extraction.markdown,
                            &extraction.paragraphs, extraction.image_descriptions))
        return fail(std::string(
            "This document contains a possible credential. Remove it or explicitly enable Full "
            "access before sending page images to the selected model."));
    return bytes;
}

}  // namespace quillet::assistant
