// Fuzz target for Word extraction: any input must be refused with a sentence or extracted
// without a crash, and an extraction must have trimmed Markdown, exactly the extraction note as
// its warning, and a JSON form that reads back. An input that begins with "<" is first stored
// as word/document.xml of a fresh package, so the XML side is reached without a valid archive.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/json_value.h"
#include "base/text.h"
#include "word/word_document.h"

namespace {

std::string package_around(std::string_view document) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        std::abort();
    zip_source_t* source = zip_source_buffer(archive, document.data(), document.size(), 0);
    zip_int64_t index = zip_file_add(archive, "word/document.xml", source, 0);
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    if (zip_close(archive) != 0)
        std::abort();
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    std::string bytes(stat.size, '\0');
    zip_source_open(buffer);
    zip_source_read(buffer, bytes.data(), bytes.size());
    zip_source_close(buffer);
    zip_source_free(buffer);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string bytes =
        !input.empty() && input.front() == '<' ? package_around(input) : std::string(input);
    auto extracted = quillet::word::extract_word_document(bytes);
    if (!extracted) {
        if (extracted.error().empty())
            std::abort();
        return 0;
    }
    const std::string& markdown = extracted->markdown;
    if (quillet::trim_unicode_whitespace(markdown).size() != markdown.size())
        std::abort();
    if (extracted->warnings.size() != 1 || extracted->warnings[0] != quillet::word::EXTRACTION_NOTE)
        std::abort();
    if (!quillet::json::parse_json(quillet::word::serialize_word_extraction(*extracted)))
        std::abort();
    return 0;
}
