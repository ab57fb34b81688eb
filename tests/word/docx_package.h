// Builds real .docx packages for the Word extraction tests: [Content_Types].xml and _rels/.rels
// are always present so other readers open them too (see support/zip_package.h for forging).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/zip_package.h"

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

// A paragraph holding one picture whose description is `description` (XML-escaped already).
inline std::string picture_paragraph(std::string_view description) {
    return R"(<w:p><w:r><w:drawing><wp:inline><wp:docPr id="1" name="Picture" descr=")" +
           std::string(description) + R"("/></wp:inline></w:drawing></w:r></w:p>)";
}

// A ZipPackage that starts with the two package parts every reader expects.
class DocxPackage : public ZipPackage {
public:
    DocxPackage() {
        add("[Content_Types].xml",
            R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>)");
        add("_rels/.rels",
            R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
    }

    DocxPackage& add(std::string name, std::string content) {
        ZipPackage::add(std::move(name), std::move(content));
        return *this;
    }
    DocxPackage& add_stored(std::string name, std::string content) {
        ZipPackage::add_stored(std::move(name), std::move(content));
        return *this;
    }
    DocxPackage& body(std::string_view content) {
        return add("word/document.xml", document_xml(content));
    }
    DocxPackage& forge_size(std::string name, uint32_t size) {
        ZipPackage::forge_size(std::move(name), size);
        return *this;
    }
};

}  // namespace quillet::testing
