// Builds real .docx packages with libzip for the Word extraction tests: [Content_Types].xml and
// _rels/.rels are always present so other readers open them too. Declared sizes can be forged
// after writing (the central directory and the local header alike), for guards and bombs.
#pragma once

#include <zip.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet::testing {

inline constexpr std::string_view WORD_NAMESPACES =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" )"
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture")";

// word/document.xml around the given body content.
inline std::string document_xml(std::string_view body) {
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\n<w:document " +
           std::string(WORD_NAMESPACES) + "><w:body>" + std::string(body) +
           "</w:body></w:document>";
}

// A part with the given root element name (w:hdr, w:footnotes, w:styles, …) around `content`.
inline std::string word_part_xml(std::string_view root, std::string_view content) {
    return "<" + std::string(root) + " " + std::string(WORD_NAMESPACES) + ">" +
           std::string(content) + "</" + std::string(root) + ">";
}

// A relationships part: (id, target, external?) triples.
inline std::string relationships_xml(
    const std::vector<std::pair<std::string, std::string>>& targets) {
    std::string xml =
        R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
    for (const auto& [id, target] : targets)
        xml +=
            R"(<Relationship Id=")" + id +
            R"(" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target=")" +
            target + R"(" TargetMode="External"/>)";
    return xml + "</Relationships>";
}

inline std::string paragraph(std::string_view text) {
    return "<w:p><w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r></w:p>";
}

class DocxPackage {
public:
    DocxPackage() {
        add("[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
        add("_rels/.rels",
            R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
    }

    DocxPackage& add(std::string name, std::string content) {
        m_entries.emplace_back(std::move(name), std::move(content));
        return *this;
    }
    DocxPackage& body(std::string_view content) {
        return add("word/document.xml", document_xml(content));
    }
    // Writes `size` as the entry's uncompressed size in both of its headers.
    DocxPackage& forge_size(std::string name, uint32_t size) {
        m_forged[std::move(name)] = size;
        return *this;
    }

    std::string bytes() const {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
        zip_source_keep(buffer);
        zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
        if (archive == nullptr)
            return {};  // the guard then refuses the empty bytes, so the test fails visibly
        for (const auto& [name, content] : m_entries) {
            zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
            zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        if (zip_close(archive) != 0)
            return {};
        zip_stat_t stat;
        zip_source_stat(buffer, &stat);
        std::string out(stat.size, '\0');
        zip_source_open(buffer);
        zip_source_read(buffer, out.data(), out.size());
        zip_source_close(buffer);
        zip_source_free(buffer);
        for (const auto& [name, size] : m_forged)
            forge(out, name, size);
        return out;
    }

private:
    static uint16_t read16(const std::string& data, size_t at) {
        return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                                     static_cast<unsigned char>(data[at + 1]) << 8);
    }
    static void write32(std::string& data, size_t at, uint32_t value) {
        for (int byte = 0; byte < 4; ++byte)
            data[at + byte] = static_cast<char>((value >> (8 * byte)) & 0xFF);
    }
    static void forge(std::string& data, const std::string& name, uint32_t size) {
        for (size_t at = 0; at + 46 <= data.size(); ++at) {
            if (data.compare(at, 4, "PK\x03\x04") == 0 && at + 30 <= data.size()) {
                uint16_t length = read16(data, at + 26);
                if (data.compare(at + 30, length, name) == 0 && length == name.size())
                    write32(data, at + 22, size);
            } else if (data.compare(at, 4, "PK\x01\x02") == 0) {
                uint16_t length = read16(data, at + 28);
                if (data.compare(at + 46, length, name) == 0 && length == name.size())
                    write32(data, at + 24, size);
            }
        }
    }

    std::vector<std::pair<std::string, std::string>> m_entries;
    std::map<std::string, uint32_t> m_forged;
};

}  // namespace quillet::testing
