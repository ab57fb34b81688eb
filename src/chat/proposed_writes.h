// Proposed file writes of an assistant reply: the record, the reading of one write's arguments
// (a tool call's or one element of a project-actions block) and the validation that every set
// of writes passes before anything is recorded. Pure functions; nothing here touches a file.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "base/json_value.h"
#include "base/result.h"

namespace quillet {

// One proposed write: the complete new UTF-8 text of one project file.
struct ProposedWrite {
    std::string path;  // after validation: project-relative, "/" separators, no leading "/"
    std::string content;

    bool operator==(const ProposedWrite&) const = default;
};

// A reply as it is stored: the assistant's text and its validated writes, in reply order.
struct ParsedReply {
    std::string text;
    std::vector<ProposedWrite> writes;  // 0 to MAX_PROPOSED_WRITES

    bool operator==(const ParsedReply&) const = default;
};

// Whether the turn may propose file writes.
enum class FileActions { Disabled, Allowed };

inline constexpr size_t MAX_PROPOSED_WRITES = 8;
inline constexpr size_t MAX_PROPOSED_PATH_BYTES = 4096;
inline constexpr size_t MAX_PROPOSED_FILE_BYTES = 2'097'152;
inline constexpr size_t MAX_PROPOSED_TOTAL_BYTES = 1'048'576;

// The write of one arguments object holding exactly the string members "path" and "content",
// both unchanged (empty strings pass). Fails with "The AI returned invalid file-action
// arguments. Expected path and content strings; no file changes were applied." (not an object),
// "The AI returned unsupported file-action arguments. Only path and content are accepted; no
// file changes were applied." (other members), or the missing-string sentences of the path and
// of the content, in that order. Any thread.
Result<ProposedWrite> parse_write_arguments(const json::JsonValue& arguments);

// The writes in the same order with their paths made project-relative (one leading "/" removed,
// "\" turned into "/"), contents unchanged. Fails with the first refusal: more than 8 writes; per
// write in order: a path starting with "\" or "//" or longer than 4,096 bytes, the sentence of
// normalize_project_relative_path, a name of the temporary form (RESERVED_TEMPORARY_NAME of
// workspace/atomic_write.h), a binary file extension, a NUL byte or more than 2 MiB of
// content, more than 1 MiB of content over all writes so far, a path seen before (Unicode
// lower-cased); then a path that is another's parent folder. Any thread.
Result<std::vector<ProposedWrite>> validate_proposed_writes(std::vector<ProposedWrite> writes);

// True when the file name of `path` has an extension of a binary format the assistant cannot
// write (compared after ASCII lower-casing).
bool has_binary_extension(std::string_view path);

}  // namespace quillet
