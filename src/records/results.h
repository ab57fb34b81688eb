// Result records that commands return to the front end and nothing reads back: a file's content,
// folder listings, search hits, Git information and detected tools. Each is written by the
// compact record writer with its keys in the order declared here.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_codec.h"
#include "records/enums.h"

namespace quillet {

// A project file as the editor sees it. `revision` is content_revision of the file's bytes.
struct FileContent {
    std::string path;  // project-relative, "/" separators
    std::string content;
    std::string revision;

    bool operator==(const FileContent&) const = default;
};

// One entry of a folder listing. `ai_excluded` is true exactly when a reason is present; the
// `aiExclusionReason` key is left out of the JSON when there is none.
struct DirectoryEntry {
    std::string name;
    std::string path;  // project-relative, "/" separators
    bool directory = false;
    uint64_t size = 0;
    int64_t modified_at = 0;  // milliseconds since the epoch; 0 when unknown or earlier
    bool ai_excluded = false;
    std::optional<std::string> ai_exclusion_reason;

    bool operator==(const DirectoryEntry&) const = default;
};

// One hit of a name, folder or content search; `excerpt` is empty except for content hits.
struct SearchHit {
    std::string project_id;
    std::string project_name;
    std::string path;
    std::string name;
    std::string excerpt;
    bool directory = false;
    uint32_t depth = 0;
    MatchKind match_kind = MatchKind::Exact;

    bool operator==(const SearchHit&) const = default;
};

struct GitCommit {
    std::string hash;
    std::string author;
    std::string date;
    std::string subject;

    bool operator==(const GitCommit&) const = default;
};

// The Git view of one project: whether Git ran, the branch, status lines and recent commits,
// and a sentence for the user (or empty).
struct GitInfo {
    bool available = false;
    bool is_repo = false;
    std::string branch;
    std::vector<std::string> changes;
    std::vector<GitCommit> commits;  // newest first
    std::string message;

    bool operator==(const GitInfo&) const = default;
};

// Whether one supported tool's desktop application and command-line tool were found.
struct DetectedTool {
    bool desktop = false;
    bool cli = false;

    bool operator==(const DetectedTool&) const = default;
};

// The result of tool detection, keyed by tool id ("claude", "codex", "cursor"); the map's byte
// order of keys is the order in which they are written.
using DetectedTools = std::map<std::string, DetectedTool>;

}  // namespace quillet

namespace quillet::json {

template <>
struct RecordTraits<FileContent> {
    static constexpr std::string_view NAME = "FileContent";
    static constexpr auto FIELDS = std::make_tuple(required("path", &FileContent::path),
                                                   required("content", &FileContent::content),
                                                   required("revision", &FileContent::revision));
};

template <>
struct RecordTraits<DirectoryEntry> {
    static constexpr std::string_view NAME = "DirectoryEntry";
    static constexpr auto FIELDS = std::make_tuple(
        required("name", &DirectoryEntry::name), required("path", &DirectoryEntry::path),
        required("directory", &DirectoryEntry::directory), required("size", &DirectoryEntry::size),
        required("modifiedAt", &DirectoryEntry::modified_at),
        required("aiExcluded", &DirectoryEntry::ai_excluded),
        omitted_when_empty("aiExclusionReason", &DirectoryEntry::ai_exclusion_reason));
};

template <>
struct RecordTraits<SearchHit> {
    static constexpr std::string_view NAME = "SearchHit";
    static constexpr auto FIELDS = std::make_tuple(
        required("projectId", &SearchHit::project_id),
        required("projectName", &SearchHit::project_name), required("path", &SearchHit::path),
        required("name", &SearchHit::name), required("excerpt", &SearchHit::excerpt),
        required("directory", &SearchHit::directory), required("depth", &SearchHit::depth),
        required("matchKind", &SearchHit::match_kind));
};

template <>
struct RecordTraits<GitCommit> {
    static constexpr std::string_view NAME = "GitCommit";
    static constexpr auto FIELDS = std::make_tuple(
        required("hash", &GitCommit::hash), required("author", &GitCommit::author),
        required("date", &GitCommit::date), required("subject", &GitCommit::subject));
};

template <>
struct RecordTraits<GitInfo> {
    static constexpr std::string_view NAME = "GitInfo";
    static constexpr auto FIELDS = std::make_tuple(
        required("available", &GitInfo::available), required("isRepo", &GitInfo::is_repo),
        required("branch", &GitInfo::branch), required("changes", &GitInfo::changes),
        required("commits", &GitInfo::commits), required("message", &GitInfo::message));
};

template <>
struct RecordTraits<DetectedTool> {
    static constexpr std::string_view NAME = "DetectedTool";
    static constexpr auto FIELDS = std::make_tuple(required("desktop", &DetectedTool::desktop),
                                                   required("cli", &DetectedTool::cli));
};

}  // namespace quillet::json
