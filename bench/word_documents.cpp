// Generator of the Word benchmark documents.
#include "word_documents.h"

#include <unistd.h>
#include <zip.h>

#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

#include "word/word_document.h"

namespace quillet::bench {

namespace {

// Builds .docx packages as XML strings in memory and searches for the largest one the extractor
// accepts. generate_word_document picks a body by kind, filling it from small helpers for runs,
// paragraphs, list items and tables, then adds the styles, numbering, footnotes, relationships and
// content types that tie the parts together. The words come from a single Words object that is
// passed by reference, so its state moves on through the whole document. write_zip turns the
// collected parts into bytes by way of a temporary file. largest_extractable calls the generator
// again and again with different scales.
constexpr const char* NAMESPACES =
    R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

// The words hold no XML special characters, which matters because the helpers below insert text
// without escaping it. Adding, removing or reordering entries changes the generated documents and
// so the scales found for them.
constexpr const char* WORDS[] = {
    "quarterly", "revenue",  "analysis", "project", "customer", "growth",  "market",
    "strategy",  "delivery", "review",   "budget",  "forecast", "team",    "risk",
    "summary",   "result",   "plan",     "quality", "timeline", "partner", "report",
    "annual",    "service",  "product",  "value",
};

// A linear congruential generator that picks words from the list. The state carries over from call
// to call, so an extra call anywhere changes the text that follows.
class Words {
public:
    std::string next(int count) {
        std::string text;
        for (int index = 0; index < count; ++index) {
            // Unsigned arithmetic wraps modulo 2^64, which is the modulus the generator needs.
            m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
            if (index > 0)
                text += ' ';
            // The low bits of such a generator repeat after short periods, so the index comes from
            // the upper 31 bits. The remainder by the list's 25 entries gives 0 to 24.
            text += WORDS[(m_state >> 33) % std::size(WORDS)];
        }
        return text;
    }

private:
    // A fixed seed makes each new object repeat the same sequence of words.
    uint64_t m_state = 42;
};

// xml:space="preserve" keeps leading and trailing spaces, which report_body uses to separate
// neighbouring runs. Both arguments go in as raw XML, so text must not contain an ampersand or a
// less-than sign.
std::string run(const std::string& properties, const std::string& text) {
    return "<w:r><w:rPr>" + properties + "</w:rPr><w:t xml:space=\"preserve\">" + text +
           "</w:t></w:r>";
}

std::string plain_paragraph(const std::string& text) {
    return "<w:p>" + run("", text) + "</w:p>";
}

// The root name is used in both the opening and the closing tag, so it must be a bare name such as
// w:hdr, without attributes. The declared prefixes w and r cover the markup produced here.
std::string part(const char* root, const std::string& content) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><") + root +
           " " + NAMESPACES + ">" + content + "</" + root + ">";
}

// Every cell holds one paragraph of three words, so a 12 by 6 table has 72 cells and 216 words.
std::string table(Words& words, int rows, int columns) {
    std::string xml = "<w:tbl><w:tblPr><w:tblStyle w:val=\"TableGrid\"/></w:tblPr>";
    for (int row = 0; row < rows; ++row) {
        xml += "<w:tr>";
        for (int column = 0; column < columns; ++column)
            xml += "<w:tc><w:tcPr><w:tcW w:w=\"2000\"/></w:tcPr>" + plain_paragraph(words.next(3)) +
                   "</w:tc>";
        xml += "</w:tr>";
    }
    return xml + "</w:tbl>";
}

struct Package {
    // Part name and content, in archive order. write_zip lends these strings to libzip, so they
    // must stay unchanged until the archive is closed.
    std::vector<std::pair<std::string, std::string>> entries;
    // Content type entries gathered while header parts are added; they are spliced into
    // [Content_Types].xml, which therefore has to be built after them.
    std::string overrides;
    std::string document_relationships;
};

// Returns the archive's bytes, or an empty string when the temporary file can't be created, opened
// as an archive or written.
std::string write_zip(const Package& package) {
    char path[] = "/tmp/quillet-word-bench-XXXXXX";
    int fd = ::mkstemp(path);
    if (fd < 0)
        return {};
    ::close(fd);
    int error = 0;
    // mkstemp has already created an empty file, which is not a valid archive; ZIP_TRUNCATE makes
    // libzip disregard what is there and start a new one.
    zip_t* archive = zip_open(path, ZIP_TRUNCATE, &error);
    if (archive == nullptr)
        return {};
    for (const auto& [name, content] : package.entries) {
        // The last argument, 0, leaves ownership of the buffer with the package. libzip keeps the
        // pointer and reads the data only when the archive is closed.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    }
    std::string bytes;
    // The archive is written to disk here, so the file can't be read back any earlier. A
    // successful close also frees the handle; after a failed one it is still allocated and has to
    // be discarded.
    if (zip_close(archive) == 0) {
        std::ifstream stream(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(stream), {});
    } else {
        zip_discard(archive);
    }
    ::unlink(path);
    return bytes;
}

// Outline levels count from zero, so 0 marks a first-level heading. Heading2 is based on Heading1
// and inherits its bold and size, replacing only the outline level. Strong is the character style
// that report_body refers to by name.
constexpr const char* STYLES =
    "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:asciiTheme=\"minorHAnsi\"/><w:sz "
    "w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name "
    "w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr><w:rPr><w:b/><w:sz "
    "w:val=\"32\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
    "<w:basedOn w:val=\"Heading1\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:rPr><w:b/></w:rPr></w:style>";

// List 1 has decimal numbers at level 0 and bullets at level 1; list 2 has bullets only. The w:num
// elements point to the abstract definitions, which the format requires to come first.
constexpr const char* NUMBERING =
    "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt "
    "w:val=\"decimal\"/></w:lvl><w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
    "</w:abstractNum><w:abstractNum w:abstractNumId=\"1\"><w:lvl w:ilvl=\"0\"><w:numFmt "
    "w:val=\"bullet\"/></w:lvl></w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"1\"/></w:num>";

// num_id must name a w:num in NUMBERING, and level counts from zero.
std::string list_item(const char* num_id, const char* level, const std::string& text) {
    return std::string("<w:p><w:pPr><w:numPr><w:ilvl w:val=\"") + level + "\"/><w:numId w:val=\"" +
           num_id + "\"/></w:numPr></w:pPr>" + run("", text) + "</w:p>";
}

// Each section adds two headings, a paragraph of mixed formatting, list items and a paragraph of
// tracked changes. The text of its note goes to footnotes, which the caller places in a separate
// part.
std::string report_body(Words& words, uint64_t sections, std::string& footnotes) {
    std::string body;
    for (uint64_t section = 0; section < sections; ++section) {
        body += "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr>" +
                run("", "Section " + std::to_string(section + 1) + " " + words.next(2)) + "</w:p>";
        // Spaces sit at the edges of runs because a change of formatting must not join two words:
        // the first run ends in a space, so the bold run after it can start with a word.
        body += "<w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>" + run("", words.next(12) + " ") +
                run("<w:b/>", words.next(3)) + run("", " " + words.next(6) + " ") +
                run("<w:i/><w:color w:val=\"1F4E79\"/>", words.next(4)) +
                run("<w:rStyle w:val=\"Strong\"/><w:sz w:val=\"21.5\"/>", " " + words.next(2)) +
                "<w:hyperlink r:id=\"rIdLink\">" + run("<w:u w:val=\"single\"/>", " the portal") +
                "</w:hyperlink>" + run("", " " + words.next(8)) +
                "<w:r><w:footnoteReference w:id=\"" + std::to_string(section + 1) +
                "\"/></w:r></w:p>";
        // The id must equal the one in the footnoteReference above. Numbering from 1 also keeps
        // clear of the separator note, whose id is -1.
        footnotes += "<w:footnote w:id=\"" + std::to_string(section + 1) + "\">" +
                     plain_paragraph(words.next(10)) + "</w:footnote>";
        body += "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr>" + run("", words.next(3)) +
                "</w:p>";
        // All sections share list 1, so its numbering runs on through the document: the first
        // section holds items 1 and 2, the second 3 and 4. The level 1 item between them is a
        // nested bullet.
        body += list_item("1", "0", words.next(6)) + list_item("1", "1", words.next(5)) +
                list_item("1", "0", words.next(7)) + list_item("2", "0", words.next(4));
        // One tracked insertion and one deletion. Deleted text is stored in w:delText instead of
        // w:t, so a reader can tell it from the live text.
        body += "<w:p>" + run("<w:strike/>", words.next(3)) + "<w:ins>" +
                run("", " " + words.next(4)) + "</w:ins><w:del><w:r><w:delText>" + words.next(3) +
                "</w:delText></w:r></w:del></w:p>";
        // Sections count from zero here, so a table follows the fourth, eighth and so on: 10
        // sections give two tables, and fewer than four give none.
        if (section % 4 == 3)
            body += table(words, 4, 3);
    }
    return body;
}

}  // namespace

// The benchmark also uses this name as the file name, so it must stay unique and valid in a path.
const char* word_document_name(WordDocumentKind kind) {
    switch (kind) {
        case WordDocumentKind::Report:
            return "report";
        case WordDocumentKind::Tables:
            return "tables";
        case WordDocumentKind::Headers:
            return "headers";
    }
    return "";
}

std::string generate_word_document(WordDocumentKind kind, uint64_t scale) {
    // Created afresh on each call, so the words don't depend on documents generated before.
    Words words;
    Package package;
    std::string body;
    // Only the report adds notes to this; the other kinds keep the separator alone, so
    // footnotes.xml is never without content.
    std::string footnotes =
        "<w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p>"
        "</w:footnote>";
    std::string header_relationships;
    switch (kind) {
        case WordDocumentKind::Report:
            body = report_body(words, scale, footnotes);
            break;
        case WordDocumentKind::Tables:
            // The label paragraph also keeps the tables apart, since Word joins tables that
            // directly follow each other.
            for (uint64_t index = 0; index < scale; ++index)
                body += plain_paragraph("Table " + std::to_string(index + 1)) + table(words, 12, 6);
            break;
        case WordDocumentKind::Headers: {
            body = plain_paragraph(words.next(20));
            // 2,000 header parts; the scale sets the lines in each.
            std::string references;
            // The number of parts is fixed, so the text grows by 2,000 paragraphs per step of
            // scale: scale 3 gives 6,000 paragraphs of four words.
            for (int header = 1; header <= 2'000; ++header) {
                std::string lines;
                for (uint64_t line = 0; line < scale; ++line)
                    lines += plain_paragraph(words.next(4));
                // The same name is written three ways: with word/ in front as the archive entry,
                // with /word/ as the content type's part name, and bare as the relationship
                // target, which is relative to the folder of document.xml.
                std::string name = "header" + std::to_string(header) + ".xml";
                package.entries.emplace_back("word/" + name, part("w:hdr", lines));
                package.overrides +=
                    "<Override PartName=\"/word/" + name +
                    "\" ContentType=\"application/"
                    "vnd.openxmlformats-officedocument.wordprocessingml.header+xml\"/>";
                header_relationships +=
                    "<Relationship Id=\"rIdH" + std::to_string(header) +
                    "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                    "relationships/header\" Target=\"" +
                    name + "\"/>";
                // A section can refer to one header of each type, so only the first three are used
                // by the document. The other 1,997 can be reached only through their
                // relationships.
                if (header <= 3)
                    references += "<w:headerReference w:type=\"" +
                                  std::string(header == 1   ? "default"
                                              : header == 2 ? "first"
                                                            : "even") +
                                  "\" r:id=\"rIdH" + std::to_string(header) + "\"/>";
            }
            body += "<w:sectPr>" + references + "</w:sectPr>";
            break;
        }
    }
    // The section properties must be the last element of the body, and the Headers case has
    // already added its own with the references.
    if (kind != WordDocumentKind::Headers)
        body +=
            "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1440\" "
            "w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\"/></w:sectPr>";
    package.entries.emplace_back("word/document.xml",
                                 part("w:document", "<w:body>" + body + "</w:body>"));
    package.entries.emplace_back("word/styles.xml", part("w:styles", STYLES));
    package.entries.emplace_back("word/numbering.xml", part("w:numbering", NUMBERING));
    package.entries.emplace_back("word/footnotes.xml", part("w:footnotes", footnotes));
    package.entries.emplace_back(
        "word/_rels/document.xml.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rIdStyles\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
        "2006/relationships/styles\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rIdNumbering\" Type=\"http://schemas.openxmlformats.org/"
        "officeDocument/2006/relationships/numbering\" Target=\"numbering.xml\"/>"
        "<Relationship Id=\"rIdNotes\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
        "2006/relationships/footnotes\" Target=\"footnotes.xml\"/>"
        "<Relationship Id=\"rIdLink\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
        "2006/relationships/hyperlink\" Target=\"https://portal.example/reports?id=1\" "
        "TargetMode=\"External\"/>" +
            header_relationships + "</Relationships>");
    package.entries.emplace_back(
        "[Content_Types].xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "<Override PartName=\"/word/styles.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>"
        "<Override PartName=\"/word/footnotes.xml\" ContentType=\"application/"
        "vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml\"/>" +
            package.overrides + "</Types>");
    package.entries.emplace_back(
        "_rels/.rels",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
        "Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "officeDocument\" Target=\"word/document.xml\"/></Relationships>");
    return write_zip(package);
}

// Assumes that once a scale fails, larger ones fail too. For a limit of 11, doubling passes 2, 4
// and 8 and fails at 16; bisection then fails at 12 and passes 10 and 11, so 11 is returned.
SizedDocument largest_extractable(WordDocumentKind kind) {
    // Each probe generates and extracts a complete document, so probes get slower as the scale
    // grows.
    auto extracts = [&](uint64_t scale) {
        return word::extract_word_document(generate_word_document(kind, scale)).has_value();
    };
    // From here on, good is a scale that extracts and bad one that doesn't, once the doubling loop
    // has ended. Scale 1 is taken to extract without being probed.
    uint64_t good = 1;
    uint64_t bad = 2;
    // Ends only when a scale is refused, so it depends on the extractor having a limit that this
    // kind of document reaches.
    while (extracts(bad)) {
        good = bad;
        bad *= 2;
    }
    // While the gap is above 1, middle lies strictly between the two, so each round narrows the
    // range and the loop ends with neighbouring values.
    while (bad - good > 1) {
        uint64_t middle = good + (bad - good) / 2;
        (extracts(middle) ? good : bad) = middle;
    }
    // The probes discard their bytes, so the chosen document is generated once more.
    return {good, generate_word_document(kind, good)};
}

}  // namespace quillet::bench
