// Fuzz target for workbook listings: any input must be refused with a sentence or listed without
// a crash, and a listing must start with the fixed header and warning and be valid UTF-8. An
// input that begins with "<" is first stored as the only sheet of a fresh package, so the sheet
// reader is reached without a valid archive. Inflation stays within the 32 MiB budget, so memory
// is bounded whatever the input declares.
#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "assistant/workbook_extraction.h"
#include "base/text.h"

namespace {

std::string package_around(std::string_view sheet) {
    const std::vector<std::pair<const char*, std::string>> parts{
        {"_rels/.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
        {"xl/workbook.xml",
         R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>)"},
        {"xl/sharedStrings.xml",
         R"(<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>one</t></si><si><r><t>two</t></r></si></sst>)"},
        {"xl/worksheets/sheet1.xml", std::string(sheet)},
    };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        std::abort();
    for (const auto& [name, content] : parts) {
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_int64_t index = zip_file_add(archive, name, source, 0);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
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
    auto listed = quillet::assistant::extract_xlsx_cells(bytes);
    if (!listed) {
        if (listed.error().empty())
            std::abort();
        return 0;
    }
    if (!listed->content.starts_with(quillet::assistant::WORKBOOK_HEADER))
        std::abort();
    if (listed->warnings.empty() ||
        listed->warnings.front() != quillet::assistant::WORKBOOK_WARNING)
        std::abort();
    if (!quillet::is_valid_utf8(listed->content))
        std::abort();
    return 0;
}
