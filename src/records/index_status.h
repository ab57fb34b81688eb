// What the file index reports: the status of the whole index and the latest pass, and the
// statistics of one project's latest pass or clearing. Both are stored as compact JSON (the kv
// row "index" and the `json` column of `project_indexes`) and every key is required.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json_codec.h"
#include "base/result.h"

namespace quillet {

struct IndexStatus {
    bool running = false;
    uint64_t files = 0;
    uint64_t projects = 0;
    int64_t last_indexed = 0;
    std::string message;

    bool operator==(const IndexStatus&) const = default;
};

// The statuses that the back end writes into `ProjectIndexStats::status`. The field is a plain
// text: the reader accepts any string. "neverIndexed" is never stored; it is made up for a
// project that has no statistics yet.
inline constexpr std::string_view INDEX_STATUS_RUNNING = "running";
inline constexpr std::string_view INDEX_STATUS_INDEXED = "indexed";
inline constexpr std::string_view INDEX_STATUS_ERROR = "error";
inline constexpr std::string_view INDEX_STATUS_CLEARED = "cleared";
inline constexpr std::string_view INDEX_STATUS_NEVER_INDEXED = "neverIndexed";

struct ProjectIndexStats {
    std::string project_id;
    std::string project_name;
    uint64_t files = 0;
    uint64_t folders = 0;
    uint64_t content_files = 0;
    uint64_t excluded_entries = 0;
    uint64_t skipped_files = 0;
    uint64_t truncated_files = 0;
    int64_t last_indexed = 0;
    uint64_t duration_ms = 0;
    std::string status;
    std::string message;

    bool operator==(const ProjectIndexStats&) const = default;
};

// The statistics of a project without a stored record: status "neverIndexed", every number 0
// and an empty message.
inline ProjectIndexStats never_indexed_stats(std::string project_id, std::string project_name) {
    return ProjectIndexStats{
        .project_id = std::move(project_id),
        .project_name = std::move(project_name),
        .status = std::string(INDEX_STATUS_NEVER_INDEXED),
    };
}

// Reads the stored status (the kv row "index"); fails with the reader's text. The workspace
// treats a failure as "no status stored".
inline Result<IndexStatus> parse_index_status_json(std::string_view text) {
    return json::read_json<IndexStatus>(text);
}

// Reads one project's stored statistics (the `json` column of `project_indexes`); fails with
// the reader's text.
inline Result<ProjectIndexStats> parse_project_index_stats_json(std::string_view text) {
    return json::read_json<ProjectIndexStats>(text);
}

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::IndexStatus> {
    using T = quillet::IndexStatus;
    static constexpr std::string_view NAME = "IndexStatus";
    static constexpr auto FIELDS = std::make_tuple(
        required("running", &T::running), required("files", &T::files),
        required("projects", &T::projects), required("lastIndexed", &T::last_indexed),
        required("message", &T::message));
};

template <>
struct quillet::json::RecordTraits<quillet::ProjectIndexStats> {
    using T = quillet::ProjectIndexStats;
    static constexpr std::string_view NAME = "ProjectIndexStats";
    static constexpr auto FIELDS = std::make_tuple(
        required("projectId", &T::project_id), required("projectName", &T::project_name),
        required("files", &T::files), required("folders", &T::folders),
        required("contentFiles", &T::content_files),
        required("excludedEntries", &T::excluded_entries),
        required("skippedFiles", &T::skipped_files),
        required("truncatedFiles", &T::truncated_files), required("lastIndexed", &T::last_indexed),
        required("durationMs", &T::duration_ms), required("status", &T::status),
        required("message", &T::message));
};
