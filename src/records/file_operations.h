// Records of the two-step copy, move and delete exchange, and the confirmation token that ties an
// execution to the preview the user saw. The token is the SHA-256 of an exact compact JSON text,
// so every byte written here is part of the contract: the planner rebuilds the text at execution
// and acts only when the token comes out identical.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/json_codec.h"
#include "records/enums.h"

namespace quillet {

// The `request` argument of the file-operation commands. `destination` is the project-relative
// target folder of a copy or move; a delete ignores it (it still takes part in the token).
struct FileOperationRequest {
    FileOperationKind kind = FileOperationKind::Copy;
    std::vector<std::string> paths;
    std::optional<std::string> destination;

    bool operator==(const FileOperationRequest&) const = default;
};

// One planned or completed top-level operation; `destination` is absent for a delete.
struct FileOperationItem {
    std::string source;
    std::optional<std::string> destination;

    bool operator==(const FileOperationItem&) const = default;
};

// One entry that is protected where it is now and would not be protected at its new path.
struct ProtectionChange {
    std::string source;
    std::string destination;
    std::string reason;

    bool operator==(const ProtectionChange&) const = default;
};

// The result of previewing an operation; `confirmation_token` is 64 lowercase hex digits.
struct FileOperationPreview {
    std::vector<FileOperationItem> items;
    std::vector<ProtectionChange> protection_changes;
    uint64_t protected_count = 0;
    std::string confirmation_token;

    bool operator==(const FileOperationPreview&) const = default;
};

// The result of executing an operation: the items carried out, and the failure sentence of the
// item that stopped it (absent when every item succeeded).
struct FileOperationResult {
    std::vector<FileOperationItem> completed;
    std::optional<std::string> error;

    bool operator==(const FileOperationResult&) const = default;
};

// Nanoseconds since 1970-01-01 UTC. 128 bits wide because the token text carries the time in
// full; 64 bits would run out in the year 2554 and change the text's meaning silently.
__extension__ using UnixNanos = unsigned __int128;

// One entry that an operation touches, as the planner counted it.
struct CountedEntry {
    std::string path;  // project-relative, "/" separators
    bool directory = false;
    uint64_t size = 0;
    UnixNanos modified_nanos = 0;

    bool operator==(const CountedEntry&) const = default;
};

// The text that the confirmation token hashes: a compact JSON array of the project id, the
// request, the preview with its token replaced by the empty string (whatever `preview` holds),
// and one [path, directory, size, nanoseconds] array per counted entry in counting order.
// Pure; cannot fail.
std::string confirmation_token_text(std::string_view project_id,
                                    const FileOperationRequest& request,
                                    const FileOperationPreview& preview,
                                    const std::vector<CountedEntry>& entries);

// content_revision of confirmation_token_text: 64 lowercase hexadecimal digits.
std::string confirmation_token(std::string_view project_id, const FileOperationRequest& request,
                               const FileOperationPreview& preview,
                               const std::vector<CountedEntry>& entries);

}  // namespace quillet

namespace quillet::json {

// Refuses unknown keys, and its array form needs all three elements (a null destination included).
template <>
struct RecordTraits<FileOperationRequest> {
    static constexpr std::string_view NAME = "FileOperationRequest";
    static constexpr UnknownKeys UNKNOWN = UnknownKeys::Refuse;
    static constexpr size_t MIN_ARRAY_LENGTH = 3;
    static constexpr auto FIELDS =
        std::make_tuple(required("kind", &FileOperationRequest::kind),
                        required("paths", &FileOperationRequest::paths),
                        optional("destination", &FileOperationRequest::destination));
};

template <>
struct RecordTraits<FileOperationItem> {
    static constexpr std::string_view NAME = "FileOperationItem";
    static constexpr auto FIELDS =
        std::make_tuple(required("source", &FileOperationItem::source),
                        optional("destination", &FileOperationItem::destination));
};

template <>
struct RecordTraits<ProtectionChange> {
    static constexpr std::string_view NAME = "ProtectionChange";
    static constexpr auto FIELDS =
        std::make_tuple(required("source", &ProtectionChange::source),
                        required("destination", &ProtectionChange::destination),
                        required("reason", &ProtectionChange::reason));
};

template <>
struct RecordTraits<FileOperationPreview> {
    static constexpr std::string_view NAME = "FileOperationPreview";
    static constexpr auto FIELDS =
        std::make_tuple(required("items", &FileOperationPreview::items),
                        required("protectionChanges", &FileOperationPreview::protection_changes),
                        required("protectedCount", &FileOperationPreview::protected_count),
                        required("confirmationToken", &FileOperationPreview::confirmation_token));
};

template <>
struct RecordTraits<FileOperationResult> {
    static constexpr std::string_view NAME = "FileOperationResult";
    static constexpr auto FIELDS =
        std::make_tuple(required("completed", &FileOperationResult::completed),
                        optional("error", &FileOperationResult::error));
};

}  // namespace quillet::json
