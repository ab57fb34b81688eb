// Extraction of collected sources: every readable file turned into one evidence object, each
// file read and scanned once however many selections list it, the exclusion rules checked again
// against what the user approved, and the 512 KiB limits applied per call and per source. Also
// the gate of visual Word parsing, which reuses collection for a single document.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/source_collection.h"
#include "base/json_value.h"
#include "base/result.h"
#include "records/library.h"
#include "records/source_metadata.h"
#include "workspace/workspace_state.h"

namespace quillet::assistant {

// Readings of a monotonic clock; ages are whole seconds between two readings. Tests inject
// their own clock, production uses steady_clock.
using MonotonicInstant = std::chrono::steady_clock::time_point;
using MonotonicClock = std::function<MonotonicInstant()>;

// steady_clock::now, as a MonotonicClock.
MonotonicClock steady_monotonic_clock();

// Whole seconds from `since` to `now` (0 when `now` is earlier).
int64_t age_in_seconds(MonotonicInstant since, MonotonicInstant now);

// Most bytes of extracted content in one call, and of one prepared source.
inline constexpr size_t MAX_PREPARED_CONTEXT_BYTES = 524'288;

// One prepared source as the registries keep it until a send consumes it.
struct PreparedSource {
    std::string id;  // a new record id
    std::string path;
    bool directory = false;
    uint64_t file_count = 0;
    std::vector<std::string> files;
    std::vector<std::string> warnings;
    std::string project_id;
    std::string project_label;
    // One object per file, members sorted by name wherever the text is written.
    std::vector<json::JsonValue> evidence;
    MonotonicInstant created{};
    // Bytes of text this entry holds, fixed when it is built.
    size_t held_size = 0;
};

// The record a message keeps of this source (path, directory, file count, warnings).
SourceMetadata source_metadata_of(const PreparedSource& source);

// The project label shown to the assistant: the alias as stored when it holds a character that
// is not white space, else the name.
std::string project_label(const Project& project);

struct ExtractedSources {
    std::vector<PreparedSource> sources;  // one per collected selection, in order
    // Files whose extraction may hold a credential, in extraction order, each once.
    std::vector<std::string> credential_paths;
};

// Extracts every file of `collected` once, in selection and file order. With ExclusionRules::Apply
// each file is classified again, and one excluded for a reason not listed at collection fails
// with "Exclusion rules changed while preparing sources. Attach the selection again.". Fails
// with "The selection exceeds 512 KiB of extracted context. Select smaller subfolders; no
// content was truncated or sent." once the content of the files extracted passes 512 KiB, and
// with "The extracted source and its coverage warnings exceed 512 KiB. Select a smaller
// subfolder; no source content or warnings were truncated." for a source whose metadata and
// evidence pass it; otherwise with load_project's, the exclusion rules' or the extraction's
// sentence. Each source's creation instant is read from `clock` when it is complete.
// Blocking; the caller holds assistant_lock.
Result<ExtractedSources> extract_sources(WorkspaceState& workspace, std::string_view project_id,
                                         CollectedSelection collected, ExclusionRules rules,
                                         const MonotonicClock& clock);

// The bytes (at most 8 MiB) of the .docx file `path` that a visual parse may render. Fails with
// "Visual Word parsing supports .docx files.", with "This file is excluded from AI access.
// Change its exclusion rule or enable Full access before visual parsing." or "This document
// contains a possible credential. Remove it or explicitly enable Full access before sending page
// images to the selected model." unless the project has full access, or with the sentence of
// the access mode, collection, path resolution, the bounded read or the Word extraction.
// Blocking; takes no lock of its own.
Result<std::string> check_visual_word_eligibility(WorkspaceState& workspace,
                                                  std::string_view project_id,
                                                  std::string_view path);

}  // namespace quillet::assistant
