// Fuzz target for delimited-text extraction: any input, read as .csv and as .tsv, must be refused
// with a sentence or listed without a crash; a listing must stay within the content limit and
// each of its row lines must hold a JSON array of strings as wide as the first row's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "assistant/document_extraction.h"
#include "base/json_value.h"

namespace {

void check(std::string_view input, quillet::assistant::DelimitedKind kind) {
    auto listed = quillet::assistant::extract_delimited(input, kind);
    if (!listed) {
        if (listed.error().empty())
            std::abort();
        return;
    }
    const std::string& content = *listed;
    if (content.size() > quillet::assistant::MAX_EXTRACTED_CONTENT_BYTES)
        std::abort();
    size_t line_start = content.find('\n') + 1;
    size_t width = 0;
    for (uint64_t row = 1; line_start < content.size(); ++row) {
        size_t line_end = content.find('\n', line_start);
        if (line_end == std::string::npos)
            std::abort();
        std::string_view line(content.data() + line_start, line_end - line_start);
        std::string prefix = "Row " + std::to_string(row) + ": ";
        if (!line.starts_with(prefix))
            std::abort();
        auto array = quillet::json::parse_json(line.substr(prefix.size()));
        if (!array || !array->is_array())
            std::abort();
        size_t fields = array->items().size();
        if (row == 1)
            width = fields;
        else if (fields != width)
            std::abort();
        line_start = line_end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    check(input, quillet::assistant::DelimitedKind::Csv);
    check(input, quillet::assistant::DelimitedKind::Tsv);
    return 0;
}
