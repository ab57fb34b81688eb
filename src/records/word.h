// The prepared visual Word parsing session as the front end receives it: the rendered PDF and
// the pages already converted. Written only; the session registry keeps the live state.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/json_codec.h"

namespace quillet {

// `completed_pages` maps a 1-based page number to its Markdown; the JSON object's keys are the
// numbers in decimal, in ascending numeric order ("2" before "10").
struct WordParseSession {
    std::string id;
    std::string pdf;       // standard Base64
    std::string renderer;  // "Microsoft Word" or "LibreOffice"
    std::map<uint32_t, std::string> completed_pages;

    bool operator==(const WordParseSession&) const = default;
};

// A visually parsed document assembled for review: its Markdown with page markers, "docx", the
// document's project path and the closing note. Written with its keys in sorted order.
struct WordDocumentResult {
    std::string content;
    std::string format;
    std::string path;
    std::vector<std::string> warnings;

    bool operator==(const WordDocumentResult&) const = default;
};

}  // namespace quillet

namespace quillet::json {

template <>
struct RecordTraits<WordParseSession> {
    static constexpr std::string_view NAME = "WordParseSession";
    static constexpr auto FIELDS = std::make_tuple(
        required("id", &WordParseSession::id), required("pdf", &WordParseSession::pdf),
        required("renderer", &WordParseSession::renderer),
        required("completedPages", &WordParseSession::completed_pages));
};

template <>
struct RecordTraits<WordDocumentResult> {
    static constexpr std::string_view NAME = "WordDocumentResult";
    static constexpr auto FIELDS =
        std::make_tuple(required("content", &WordDocumentResult::content),
                        required("format", &WordDocumentResult::format),
                        required("path", &WordDocumentResult::path),
                        required("warnings", &WordDocumentResult::warnings));
};

}  // namespace quillet::json
