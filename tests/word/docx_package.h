// Builds real .docx packages with libzip for the Word extraction tests: [Content_Types].xml and
// _rels/.rels are always present so other readers open them too. Declared sizes can be forged
// after writing (the central directory and the local header alike), for guards and bombs.
#pragma once

#include <unistd.h>
#include <zip.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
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
        m_entries.push_back({std::move(name), std::move(content), ZIP_CM_DEFLATE});
        return *this;
    }
    // Stores the entry without compression: quick to write for large limit tests.
    DocxPackage& add_stored(std::string name, std::string content) {
        m_entries.push_back({std::move(name), std::move(content), ZIP_CM_STORE});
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
        // libzip writes into a temporary file; its in-memory target grows slowly for large
        // entries.
        char path[] = "/tmp/quillet-docx-XXXXXX";
        int fd = ::mkstemp(path);
        if (fd < 0)
            return {};
        ::close(fd);
        int error = 0;
        zip_t* archive = zip_open(path, ZIP_TRUNCATE, &error);
        if (archive == nullptr) {
            ::unlink(path);
            return {};  // the guard then refuses the empty bytes, so the test fails visibly
        }
        for (const Entry& entry : m_entries) {
            zip_source_t* source =
                zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0);
        }
        std::string out;
        if (zip_close(archive) == 0) {
            std::ifstream stream(path, std::ios::binary);
            out.assign(std::istreambuf_iterator<char>(stream), {});
        } else {
            zip_discard(archive);
        }
        ::unlink(path);
        for (const auto& [name, size] : m_forged)
            forge(out, name, size);
        return out;
    }

    // Writes `size` as the uncompressed size of the entry `name` in both of its headers.
    static void forge(std::string& data, const std::string& name, uint32_t size) {
        for (size_t at = 0; at + 46 <= data.size(); ++at) {
            if (data.compare(at, 4, "PK\x03\x04") == 0 && at + 30 <= data.size()) {
                uint16_t length = read16(data, at + 26);
                if (length == name.size() && data.compare(at + 30, length, name) == 0)
                    write32(data, at + 22, size);
            } else if (data.compare(at, 4, "PK\x01\x02") == 0) {
                uint16_t length = read16(data, at + 28);
                if (length == name.size() && data.compare(at + 46, length, name) == 0)
                    write32(data, at + 24, size);
            }
        }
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

    struct Entry {
        std::string name;
        std::string content;
        int32_t method;
    };
    std::vector<Entry> m_entries;
    std::map<std::string, uint32_t> m_forged;
};

}  // namespace quillet::testing
