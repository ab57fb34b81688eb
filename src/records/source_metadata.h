// The short description that a chat message keeps of each attached context source. A message's
// list is stored as one JSON array in the `metadata` column of `chat_message_sources` and shown
// as the message's `sources`; `warnings` is left out of the text when it is empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_codec.h"
#include "base/result.h"

namespace quillet {

struct SourceMetadata {
    std::string path;
    bool directory = false;
    uint64_t file_count = 0;
    std::vector<std::string> warnings;

    bool operator==(const SourceMetadata&) const = default;
};

// The compact object of one source; `warnings` only when the list is not empty.
inline std::string serialize_source_metadata(const SourceMetadata& source) {
    return json::write_json(source);
}

// The compact array of a message's sources, in the message's order.
inline std::string serialize_source_metadata_list(const std::vector<SourceMetadata>& sources) {
    return json::write_json(sources);
}

// Reads the stored list of a message; one bad element refuses the whole text with the reader's
// message. A text that is not an array is refused.
inline Result<std::vector<SourceMetadata>> parse_source_metadata_list_json(std::string_view text) {
    return json::read_json<std::vector<SourceMetadata>>(text);
}

}  // namespace quillet

template <>
struct quillet::json::RecordTraits<quillet::SourceMetadata> {
    using T = quillet::SourceMetadata;
    static constexpr std::string_view NAME = "SourceMetadata";
    static constexpr auto FIELDS = std::make_tuple(
        required("path", &T::path), required("directory", &T::directory),
        required("fileCount", &T::file_count), omitted_when_empty("warnings", &T::warnings));
};
