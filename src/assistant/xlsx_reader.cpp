// The XLSX reader: relationships, workbook, shared strings and sheet cells, each parsed as it is
// inflated.
#include "assistant/xlsx_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include "base/xml_stream.h"

namespace quillet::assistant {

namespace {

// Opens an .xlsx package and streams its cells to a callback without building a document tree.
// Opening follows the package relationships to the workbook part, records the name and part of
// each sheet, and loads the shared strings into one buffer with end offsets. Sheets are read after
// that, because their cells refer to those strings by index; a handler gathers each cell between
// its start and end tags and then passes it on. Parts are inflated through feed_entry, which holds
// them to one size budget. Two text helpers turn positions into column letters and move formulas
// from one cell to another.
constexpr std::string_view MAIN_TRANSITIONAL =
    "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view MAIN_STRICT = "http://purl.oclc.org/ooxml/spreadsheetml/main";
constexpr std::string_view RELATIONSHIPS_TRANSITIONAL =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view RELATIONSHIPS_STRICT =
    "http://purl.oclc.org/ooxml/officeDocument/relationships";
constexpr std::string_view PACKAGE_RELATIONSHIPS =
    "http://schemas.openxmlformats.org/package/2006/relationships";

// Rows and columns past these are not cells of any workbook a spreadsheet program writes; they
// are refused rather than wrapped.
constexpr uint64_t MAX_ROWS = 1'048'576;
constexpr uint64_t MAX_COLUMNS = 16'384;

// Accepts both the transitional and the strict namespace, so the handlers need no separate path
// for strict workbooks.
bool is_main(XmlName name, std::string_view local) {
    return name.local == local && (name.uri == MAIN_TRANSITIONAL || name.uri == MAIN_STRICT);
}

// Inflates one entry through the workbook's budget into a streaming parse.
Result<void> feed_entry(const ZipArchive& archive, uint64_t entry, XmlStream& stream) {
    uint64_t used = archive.inflated_bytes();
    // Allows one byte more than the budget has left, so that an overrun becomes visible to the
    // check below: with the budget exactly used up, the allowance is 1. The first branch keeps the
    // unsigned subtraction from wrapping once the count is past the limit.
    uint64_t allowance =
        used > MAX_OFFICE_EXPANDED_BYTES ? 0 : MAX_OFFICE_EXPANDED_BYTES + 1 - used;
    TRY(archive.read_pieces(entry, allowance, [&](std::string_view piece) -> Result<void> {
        // Checked before the piece reaches the parser, so no text beyond the limit is handled.
        if (archive.inflated_bytes() > MAX_OFFICE_EXPANDED_BYTES)
            return fail(std::string(OFFICE_EXPANSION_LIMIT));
        return stream.feed(piece, false);
    }));
    // The empty final piece marks the end of the document, which lets the parser report one that
    // breaks off early.
    return stream.feed({}, true);
}

Result<void> stream_entry(const ZipArchive& archive, uint64_t entry, XmlStreamHandler& handler) {
    XmlStream stream(handler);
    return feed_entry(archive, entry, stream);
}

struct Relationship {
    std::string id;
    std::string type;
    std::string target;
    bool external = false;
};

class RelationshipsHandler : public XmlStreamHandler {
public:
    std::vector<Relationship> relationships;

    // Missing attributes leave their fields empty and the entry is still kept; without a
    // TargetMode the target counts as internal.
    void on_start(XmlName name, const char** attributes) override {
        if (name.local != "Relationship" || name.uri != PACKAGE_RELATIONSHIPS)
            return;
        Relationship relationship;
        if (const char* id = find_xml_attribute(attributes, "Id", {""}))
            relationship.id = id;
        if (const char* type = find_xml_attribute(attributes, "Type", {""}))
            relationship.type = type;
        if (const char* target = find_xml_attribute(attributes, "Target", {""}))
            relationship.target = target;
        if (const char* mode = find_xml_attribute(attributes, "TargetMode", {""}))
            relationship.external = std::string_view(mode) == "External";
        relationships.push_back(std::move(relationship));
    }
    void on_end(XmlName) override {}
    void on_text(std::string_view) override {}
};

// The relationships of the part `part` ("" for the package), or none when it has no
// relationships part.
Result<std::vector<Relationship>> read_relationships(const ZipArchive& archive,
                                                     std::string_view part) {
    size_t slash = part.rfind('/');
    std::string folder(slash == std::string_view::npos ? "" : part.substr(0, slash + 1));
    std::string file(slash == std::string_view::npos ? part : part.substr(slash + 1));
    // The relationships part sits in a "_rels" folder beside its source: "xl/workbook.xml" gives
    // "xl/_rels/workbook.xml.rels", and the empty package name gives "_rels/.rels".
    std::optional<uint64_t> entry = archive.locate(folder + "_rels/" + file + ".rels");
    if (!entry)
        return std::vector<Relationship>();
    RelationshipsHandler handler;
    TRY(stream_entry(archive, *entry, handler));
    return std::move(handler.relationships);
}

// Compares only the last path segment of a type, so the transitional and strict forms of the same
// relationship both match. The size must be strictly greater than the suffix, which keeps the
// index of the preceding slash in range.
bool type_ends_with(std::string_view type, std::string_view suffix) {
    return type.size() > suffix.size() && type.ends_with(suffix) &&
           type[type.size() - suffix.size() - 1] == '/';
}

// A relationship target as a package part name: absolute targets from the package root, others
// from the source part's folder; "." and ".." segments resolved.
std::string resolve_target(std::string_view source_part, std::string_view target) {
    std::string joined;
    if (target.starts_with('/')) {
        joined = target.substr(1);
    } else {
        size_t slash = source_part.rfind('/');
        joined =
            std::string(slash == std::string_view::npos ? "" : source_part.substr(0, slash + 1));
        joined += target;
    }
    // The segments are views into `joined`, which must stay unchanged until the part name has been
    // put together.
    std::vector<std::string_view> segments;
    std::string_view rest = joined;
    while (true) {
        size_t slash = rest.find('/');
        std::string_view segment = rest.substr(0, slash);
        if (segment == "..") {
            // A ".." at the package root is dropped, so a target cannot climb above it. From
            // "xl/workbook.xml", "../media/a.xml" becomes "media/a.xml", and so does
            // "../../media/a.xml".
            if (!segments.empty())
                segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            // Skipping empty segments makes doubled slashes collapse into one.
            segments.push_back(segment);
        }
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    std::string part;
    for (std::string_view segment : segments) {
        if (!part.empty())
            part += '/';
        part += segment;
    }
    return part;
}

// Collects the sheets in document order, which becomes the sheet index used by sheet_entry. The
// root element is noted so that open can refuse a well-formed part that is something else.
class WorkbookHandler : public XmlStreamHandler {
public:
    struct Sheet {
        std::string name;
        std::string relationship;
    };
    std::vector<Sheet> sheets;
    bool saw_workbook = false;

    void on_start(XmlName name, const char** attributes) override {
        if (is_main(name, "workbook"))
            saw_workbook = true;
        if (!is_main(name, "sheet"))
            return;
        Sheet sheet;
        if (const char* value = find_xml_attribute(attributes, "name", {""}))
            sheet.name = value;
        // This id is the namespaced attribute that points into the workbook's relationships;
        // looking it up without a namespace would not find it.
        if (const char* value = find_xml_attribute(
                attributes, "id", {RELATIONSHIPS_TRANSITIONAL, RELATIONSHIPS_STRICT}))
            sheet.relationship = value;
        sheets.push_back(std::move(sheet));
    }
    void on_end(XmlName) override {}
    void on_text(std::string_view) override {}
};

// The code unit of an escape "_xHHHH_" at `at`, or nothing when none starts there.
std::optional<uint32_t> escaped_unit(std::string_view text, size_t at) {
    // `at` must not exceed the text's size, or the subtraction wraps. An escape is exactly 7
    // characters long, so the length test also covers the read at `at + 6`.
    if (text.size() - at < 7 || text.compare(at, 2, "_x") != 0 || text[at + 6] != '_')
        return std::nullopt;
    uint32_t unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
        char c = text[i];
        uint32_t digit = c >= '0' && c <= '9'   ? static_cast<uint32_t>(c - '0')
                         : c >= 'a' && c <= 'f' ? static_cast<uint32_t>(c - 'a' + 10)
                         : c >= 'A' && c <= 'F' ? static_cast<uint32_t>(c - 'A' + 10)
                                                : 16;
        if (digit == 16)
            return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

// Encodes one code point in one to four bytes: 0xE9 becomes C3 A9, and 0x20AC becomes E2 82 AC. It
// does not check for surrogates; decode_text_escapes keeps lone ones away from it.
void append_utf8(std::string& out, uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

bool is_high_surrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Cell text in a workbook escapes characters as "_xHHHH_": four hexadecimal digits (either case)
// of a UTF-16 code unit, so "_x000D_" is a carriage return and "_x005F_" the underscore that
// keeps a literal "_x000D_" from being read as one ("_x005F_x000D_"). A high and a low surrogate
// escaped one after the other are one character; an escape of a lone surrogate, which no UTF-8
// text can hold, stays as written, and so does anything that is not an escape. Decodes the text
// from `from` to the end of `text` in place.
void decode_text_escapes(std::string& text, size_t from) {
    // Text without a candidate is left untouched, which spares most strings a copy.
    if (text.find("_x", from) == std::string::npos)
        return;
    std::string decoded;
    size_t at = from;
    while (at < text.size()) {
        size_t found = std::min(text.find("_x", at), text.size());
        decoded.append(text, at, found - at);
        at = found;
        if (at == text.size())
            break;
        std::optional<uint32_t> unit = escaped_unit(text, at);
        if (!unit) {
            // Only the underscore is consumed, so a real escape right behind it is still found:
            // "_x_x0041_" becomes "_xA".
            decoded += '_';
            ++at;
            continue;
        }
        if (is_high_surrogate(*unit)) {
            // An escape was just found at `at`, so `at + 7` is at most the text's size, as
            // escaped_unit requires.
            std::optional<uint32_t> low = escaped_unit(text, at + 7);
            if (low && is_low_surrogate(*low)) {
                // Joins the pair into one code point: D83D and DE00 give 0x10000 + 0xF400 + 0x200
                // = 0x1F600. Both escapes, 14 characters, are consumed together.
                append_utf8(decoded, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
                at += 14;
                continue;
            }
        }
        if (is_high_surrogate(*unit) || is_low_surrogate(*unit))
            decoded.append(text, at, 7);
        else
            append_utf8(decoded, *unit);
        at += 7;
    }
    // Everything before `from` stays in place; for shared strings that is the text of all earlier
    // entries.
    text.resize(from);
    text += decoded;
}

// Collects the text of each <si>: its <t> and the <t> of its runs, never phonetic runs.
class SharedStringsHandler : public XmlStreamHandler {
public:
    SharedStringsHandler(std::string& strings, std::vector<uint64_t>& ends)
        : m_strings(strings), m_ends(ends) {}

    void on_start(XmlName name, const char** /*attributes*/) override {
        if (is_main(name, "si")) {
            m_in_item = true;
        } else if (m_in_item && is_main(name, "rPh")) {
            // Counts open phonetic runs, so a <t> inside one is not captured.
            ++m_phonetic;
        } else if (m_in_item && m_phonetic == 0 && is_main(name, "t")) {
            m_in_text = true;
            // The buffer already holds earlier text, so decoding must start where this element's
            // text starts.
            m_text_start = m_strings.size();
        }
    }
    void on_end(XmlName name) override {
        if (is_main(name, "si")) {
            m_in_item = false;
            // Pushed for an empty item as well, because cells refer to strings by position. String
            // i runs from the end of string i - 1 to its own end. Escapes were decoded when each
            // <t> closed, so the recorded end already fits the shortened text.
            m_ends.push_back(m_strings.size());
        } else if (is_main(name, "rPh")) {
            if (m_phonetic > 0)
                --m_phonetic;
        } else if (is_main(name, "t")) {
            // Decoding waits for the end tag because the parser may deliver the text in several
            // pieces, with an escape cut between two of them.
            if (m_in_text)
                decode_text_escapes(m_strings, m_text_start);
            m_in_text = false;
        }
    }
    void on_text(std::string_view text) override {
        if (m_in_text)
            m_strings.append(text);
    }

private:
    std::string& m_strings;
    std::vector<uint64_t>& m_ends;
    bool m_in_item = false;
    bool m_in_text = false;
    size_t m_text_start = 0;  // where the open <t>'s text begins in m_strings
    uint32_t m_phonetic = 0;
};

// Reads a cell reference "AB12" into (row, column) from 0.
bool parse_reference(std::string_view text, uint32_t& row, uint32_t& column) {
    size_t at = 0;
    uint64_t letters = 0;
    // Three letters are enough for the last column, XFD: 24 * 676 + 6 * 26 + 4 = 16,384. A fourth
    // letter is left for the row number parse, which then fails.
    while (at < text.size() && at < 3 && text[at] >= 'A' && text[at] <= 'Z') {
        letters = letters * 26 + static_cast<uint64_t>(text[at] - 'A' + 1);
        ++at;
    }
    if (at == 0 || at == text.size())
        return false;
    uint64_t number = 0;
    auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || number == 0 ||
        number > MAX_ROWS || letters > MAX_COLUMNS)
        return false;
    row = static_cast<uint32_t>(number - 1);
    column = static_cast<uint32_t>(letters - 1);
    return true;
}

bool is_number_text(std::string_view text) {
    if (text.empty())
        return false;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be consumed, so "12abc" is refused. The finite test is needed because
    // from_chars also accepts "inf" and "nan".
    return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// Formula text as written in its anchor cell, with that cell's position; dependent cells are
// shifted by their distance from it.
struct SharedFormula {
    std::string text;
    uint32_t row = 0;
    uint32_t column = 0;
};

// Builds one cell at a time from the parse events. While m_cell_depth is above 0, start and end
// events go to the in-cell methods; <c> itself is depth 1 and its direct children are depth 2.
// finish_cell resolves the type and formula and calls the visitor, whose error stops the parse.
// Shared formulas are remembered for the life of the handler, which is one sheet.
class SheetHandler : public XmlStreamHandler {
public:
    SheetHandler(const std::string& strings, const std::vector<uint64_t>& ends,
                 const std::function<Result<void>(const XlsxCell&)>& visit)
        : m_strings(strings), m_ends(ends), m_visit(visit) {}

    // Must be set before the first piece is fed, since stop goes through it. It is not a
    // constructor argument because the stream itself is built from the handler.
    XmlStream* stream = nullptr;

    void on_start(XmlName name, const char** attributes) override {
        if (m_cell_depth > 0) {
            start_in_cell(name, attributes);
            return;
        }
        if (is_main(name, "sheetData")) {
            ++m_sheet_data;
        } else if (m_sheet_data > 0 && is_main(name, "row")) {
            if (const char* value = find_xml_attribute(attributes, "r", {""})) {
                uint64_t number = 0;
                std::string_view text(value);
                auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
                if (error != std::errc() || end != text.data() + text.size() || number == 0 ||
                    number > MAX_ROWS)
                    return stop("Worksheet row number \"" + std::string(text) + "\" is not valid.");
                m_row = number - 1;
            } else {
                // A row without a number follows the previous one; the first such row in the sheet
                // is row 0.
                m_row = m_row_started ? m_row + 1 : 0;
            }
            m_row_started = true;
            m_next_column = 0;
        } else if (m_sheet_data > 0 && is_main(name, "c")) {
            start_cell(attributes);
        }
    }

    void on_end(XmlName name) override {
        if (m_cell_depth > 0) {
            // The depth drops before the dispatch, so end_in_cell sees the depth of the parent of
            // the element that closed.
            if (--m_cell_depth == 0)
                finish_cell();
            else
                end_in_cell(name);
            return;
        }
        if (is_main(name, "sheetData") && m_sheet_data > 0)
            --m_sheet_data;
    }

    void on_text(std::string_view text) override {
        // Appends rather than assigns, because one element's text may arrive in several pieces.
        if (m_capture != nullptr)
            m_capture->append(text);
    }

private:
    void stop(std::string reason) { stream->stop(std::move(reason)); }

    void start_cell(const char** attributes) {
        // Resets what the previous cell left behind, including strings that finish_cell may have
        // moved from.
        m_cell_depth = 1;
        m_type.clear();
        m_value.clear();
        m_inline.clear();
        m_formula.clear();
        m_has_value = m_has_inline = m_has_formula = false;
        m_shared_index.reset();
        m_shared_anchor = false;
        if (const char* reference = find_xml_attribute(attributes, "r", {""})) {
            uint32_t row = 0;
            uint32_t column = 0;
            if (!parse_reference(reference, row, column))
                return stop("Worksheet cell reference \"" + std::string(reference) +
                            "\" is not valid.");
            // An explicit reference overrides the position counted so far, and cells without one
            // continue from it: after "C5", the next such cell is D5.
            m_row = row;
            m_row_started = true;
            m_column = column;
        } else {
            // m_next_column is one past the last cell, so it reaches 16,384 after XFD, where no
            // further unreferenced cell fits.
            if (m_next_column >= MAX_COLUMNS)
                return stop("Worksheet row " + std::to_string(m_row + 1) +
                            " has more than 16,384 columns.");
            m_column = static_cast<uint32_t>(m_next_column);
        }
        m_next_column = static_cast<uint64_t>(m_column) + 1;
        if (const char* type = find_xml_attribute(attributes, "t", {""}))
            m_type = type;
    }

    void start_in_cell(XmlName name, const char** attributes) {
        ++m_cell_depth;
        if (m_cell_depth == 2 && is_main(name, "v")) {
            m_has_value = true;
            m_capture = &m_value;
        } else if (m_cell_depth == 2 && is_main(name, "f")) {
            m_has_formula = true;
            m_capture = &m_formula;
            const char* type = find_xml_attribute(attributes, "t", {""});
            const char* index = find_xml_attribute(attributes, "si", {""});
            // A shared formula is written out at its anchor, marked by "ref"; the other cells of
            // the group carry just the index.
            if (type != nullptr && std::string_view(type) == "shared" && index != nullptr) {
                m_shared_index = index;
                m_shared_anchor = find_xml_attribute(attributes, "ref", {""}) != nullptr;
            }
        } else if (m_cell_depth == 2 && is_main(name, "is")) {
            m_has_inline = true;
        } else if (m_has_inline && is_main(name, "rPh")) {
            // Remembers the depth of the phonetic run so that its <t> elements are ignored until
            // this same run closes.
            m_skip_depth = m_cell_depth;
        } else if (m_has_inline && m_skip_depth == 0 && is_main(name, "t")) {
            m_capture = &m_inline;
            // An inline string can have several runs, each with its own <t>; they are joined in
            // m_inline, and each is decoded from its own start.
            m_inline_start = m_inline.size();
        }
    }

    void end_in_cell(XmlName name) {
        // The depth has already been lowered for this end tag, hence the + 1 when comparing with
        // the depth stored at the start tag.
        if (m_skip_depth != 0 && m_cell_depth + 1 == m_skip_depth && is_main(name, "rPh"))
            m_skip_depth = 0;
        // Must run before the capture is cleared, since the pointer tells whether the closing
        // element was inline text.
        if (m_capture == &m_inline)
            decode_text_escapes(m_inline, m_inline_start);
        m_capture = nullptr;
    }

    std::string address() const { return column_letters(m_column) + std::to_string(m_row + 1); }

    void finish_cell() {
        m_capture = nullptr;
        XlsxCell cell;
        cell.row = static_cast<uint32_t>(m_row);
        cell.column = m_column;
        if (m_has_formula) {
            if (m_shared_index) {
                // A cell that has its own text also becomes the source for later cells with the
                // same index, replacing any earlier entry.
                if (m_shared_anchor || !m_formula.empty()) {
                    m_shared[*m_shared_index] = {m_formula, cell.row, cell.column};
                    cell.formula = m_formula;
                } else if (auto found = m_shared.find(*m_shared_index); found != m_shared.end()) {
                    // With "A2+B2" anchored in C2, cell C5 is 3 rows down and 0 columns across, so
                    // it gets "A5+B5". Widening to signed 64 bits lets the distance be negative.
                    cell.formula = shift_formula(
                        found->second.text, static_cast<int64_t>(cell.row) - found->second.row,
                        static_cast<int64_t>(cell.column) - found->second.column);
                } else {
                    // The index has no anchor so far. The formula is set but empty, so the visitor
                    // still sees a formula cell.
                    cell.formula = m_formula;
                }
            } else {
                cell.formula = m_formula;
            }
        }
        std::string_view type = m_type;
        // Tested before the check for a missing value, because inline text comes from <is> and not
        // from <v>.
        if (type == "inlineStr") {
            if (m_has_inline) {
                cell.kind = CellKind::Text;
                cell.value = std::move(m_inline);
            }
        } else if (!m_has_value || m_value.empty()) {
            cell.kind = CellKind::Empty;
        } else if (type == "s") {
            uint64_t index = 0;
            auto [end, error] =
                std::from_chars(m_value.data(), m_value.data() + m_value.size(), index);
            if (error != std::errc() || end != m_value.data() + m_value.size() ||
                index >= m_ends.size())
                return stop("Worksheet cell " + address() + " refers to a shared string that " +
                            "does not exist.");
            // Strings lie end to end: for "Name" and "Total" the ends are 4 and 9, so index 1
            // covers bytes 4 to 9. The bounds check above has to come first.
            uint64_t begin = index == 0 ? 0 : m_ends[index - 1];
            cell.kind = CellKind::Text;
            cell.value = m_strings.substr(begin, m_ends[index] - begin);
        } else if (type == "str") {
            cell.kind = CellKind::Text;
            cell.value = std::move(m_value);
        } else if (type == "b") {
            cell.kind = CellKind::Boolean;
            if (m_value == "1" || m_value == "true")
                cell.value = "true";
            else if (m_value == "0" || m_value == "false")
                cell.value = "false";
            else
                return stop("Worksheet cell " + address() + " holds an invalid boolean.");
        } else if (type == "e") {
            cell.kind = CellKind::Error;
            cell.value = std::move(m_value);
        } else if (type == "d") {
            cell.kind = CellKind::IsoText;
            cell.value = std::move(m_value);
        } else if (type.empty() || type == "n") {
            // Checked here so that the visitor can format a number without handling bad text.
            if (!is_number_text(m_value))
                return stop("Worksheet cell " + address() + " holds an invalid number.");
            cell.kind = CellKind::Number;
            cell.value = std::move(m_value);
        } else {
            return stop("Worksheet cell " + address() + " has the unknown type \"" + m_type +
                        "\".");
        }
        // This is how a visitor ends the read early, for example when a listing grows past its
        // limit.
        if (Result<void> visited = m_visit(cell); !visited)
            stop(visited.error());
    }

    const std::string& m_strings;
    const std::vector<uint64_t>& m_ends;
    const std::function<Result<void>(const XlsxCell&)>& m_visit;

    uint32_t m_sheet_data = 0;
    uint64_t m_row = 0;
    bool m_row_started = false;
    uint64_t m_next_column = 0;

    uint32_t m_cell_depth = 0;
    uint32_t m_skip_depth = 0;
    uint32_t m_column = 0;
    std::string m_type;
    std::string m_value;
    std::string m_inline;
    size_t m_inline_start = 0;  // where the open <t>'s text begins in m_inline
    std::string m_formula;
    bool m_has_value = false;
    bool m_has_inline = false;
    bool m_has_formula = false;
    std::optional<std::string> m_shared_index;
    bool m_shared_anchor = false;
    std::map<std::string, SharedFormula, std::less<>> m_shared;
    std::string* m_capture = nullptr;
};

}  // namespace

Result<XlsxWorkbook> XlsxWorkbook::open(std::string_view bytes) {
    XlsxWorkbook workbook(TRY(ZipArchive::open(bytes)));
    const ZipArchive& archive = workbook.m_archive;

    std::string workbook_part;
    for (const Relationship& relationship : TRY(read_relationships(archive, "")))
        if (!relationship.external && type_ends_with(relationship.type, "officeDocument")) {
            // The package root has no folder, so the target resolves from the top. The first
            // internal match wins.
            workbook_part = resolve_target("", relationship.target);
            break;
        }
    // Without a usable relationship, the customary location is tried before giving up.
    if (workbook_part.empty())
        workbook_part = "xl/workbook.xml";
    std::optional<uint64_t> workbook_entry = archive.locate(workbook_part);
    if (!workbook_entry)
        return fail("the package has no workbook part " + workbook_part);

    WorkbookHandler sheets;
    TRY(stream_entry(archive, *workbook_entry, sheets));
    if (!sheets.saw_workbook)
        return fail("the part " + workbook_part + " is not a workbook");

    std::vector<Relationship> relationships = TRY(read_relationships(archive, workbook_part));
    for (const WorkbookHandler::Sheet& sheet : sheets.sheets) {
        std::string part;
        for (const Relationship& relationship : relationships)
            if (relationship.id == sheet.relationship && !relationship.external) {
                part = resolve_target(workbook_part, relationship.target);
                break;
            }
        workbook.m_sheet_names.push_back(sheet.name);
        // Names and parts are pushed together so both vectors share one index. A sheet whose
        // relationship is missing or external gets an empty part, and the failure is left to
        // sheet_entry, when that sheet is asked for.
        workbook.m_sheet_parts.push_back(std::move(part));
    }

    for (const Relationship& relationship : relationships) {
        if (relationship.external || !type_ends_with(relationship.type, "sharedStrings"))
            continue;
        std::string part = resolve_target(workbook_part, relationship.target);
        std::optional<uint64_t> entry = archive.locate(part);
        // A declared but absent string part fails the opening. A workbook that declares none opens
        // with an empty table, and then any cell that uses a shared string stops the read.
        if (!entry)
            return fail("the package has no shared-string part " + part);
        SharedStringsHandler handler(workbook.m_strings, workbook.m_string_ends);
        TRY(stream_entry(archive, *entry, handler));
        break;
    }
    return workbook;
}

// `sheet` must be an index into sheet_names(); at() throws for one past the end, unlike the two
// failures returned below.
Result<uint64_t> XlsxWorkbook::sheet_entry(size_t sheet) const {
    const std::string& part = m_sheet_parts.at(sheet);
    if (part.empty())
        return fail("the workbook names no part for this sheet");
    std::optional<uint64_t> entry = m_archive.locate(part);
    if (!entry)
        return fail("the package has no part " + part);
    return *entry;
}

Result<void> XlsxWorkbook::read_cells(
    uint64_t entry, const std::function<Result<void>(const XlsxCell&)>& visit) const {
    SheetHandler handler(m_strings, m_string_ends, visit);
    XmlStream stream(handler);
    // Links the two before feeding, which is why stream_entry, with its own private stream, is not
    // used here.
    handler.stream = &stream;
    return feed_entry(m_archive, entry, stream);
}

// Column numbering has no zero digit, so 1 is taken off before each division. Column 27 is number
// 28: 27 % 26 gives "B", 27 / 26 leaves 1, which gives "A", hence "AB". The 64-bit copy keeps the
// + 1 from wrapping at the largest input.
std::string column_letters(uint32_t column) {
    std::string letters;
    uint64_t number = static_cast<uint64_t>(column) + 1;
    while (number > 0) {
        uint64_t digit = (number - 1) % 26;
        letters.insert(letters.begin(), static_cast<char>('A' + digit));
        number = (number - 1) / 26;
    }
    return letters;
}

namespace {

bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '.' || c == '\\';
}

// Takes lower-case letters too, so "a1" counts as a reference; shift_formula folds the case when
// it computes the column.
bool is_upper(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Scans once from left to right, copying everything but cell references. Parts with a "$" stay
// fixed: "$A1+B$2" moved by 2 rows and 1 column becomes "$A3+C$2".
std::string shift_formula(std::string_view formula, int64_t rows, int64_t columns) {
    std::string out;
    size_t at = 0;
    const size_t size = formula.size();
    while (at < size) {
        char c = formula[at];
        if (c == '"' || c == '\'') {
            // A string literal or a quoted sheet name, with doubled quotes inside.
            size_t end = at + 1;
            while (end < size) {
                if (formula[end] == c) {
                    // A doubled quote stands for one quote inside the text and does not end it.
                    if (end + 1 < size && formula[end + 1] == c) {
                        end += 2;
                        continue;
                    }
                    break;
                }
                ++end;
            }
            // Steps over the closing quote; for an unclosed one it stops at the end of the
            // formula.
            end = std::min(end + 1, size);
            out.append(formula.substr(at, end - at));
            at = end;
            continue;
        }
        // Keeps the tail of a longer token from being taken for a cell: in "2E5" the "E5" follows
        // a digit and is copied as it is.
        bool boundary = at == 0 || !is_name_character(formula[at - 1]);
        if (boundary && (c == '$' || is_upper(c))) {
            // $?LETTERS$?DIGITS not followed by a name character or "(".
            size_t cursor = at;
            bool column_absolute = formula[cursor] == '$';
            if (column_absolute)
                ++cursor;
            size_t letters_start = cursor;
            // Reading up to four letters lets the count below reject longer names such as
            // "Sheet1", where stopping at three would hide the fourth.
            while (cursor < size && is_upper(formula[cursor]) && cursor - letters_start < 4)
                ++cursor;
            size_t letters_end = cursor;
            bool row_absolute = cursor < size && formula[cursor] == '$';
            if (row_absolute)
                ++cursor;
            size_t digits_start = cursor;
            while (cursor < size && is_digit(formula[cursor]) && cursor - digits_start < 8)
                ++cursor;
            size_t digits_end = cursor;
            // Rules out function names such as "LOG10(" and sheet names such as "Q1!", which
            // otherwise look like cells. After "Q1!" the reference itself is still shifted.
            bool followed = cursor < size && (is_name_character(formula[cursor]) ||
                                              formula[cursor] == '(' || formula[cursor] == '!');
            size_t letter_count = letters_end - letters_start;
            if (letter_count >= 1 && letter_count <= 3 && digits_end > digits_start && !followed) {
                uint64_t column = 0;
                // Clearing bit 0x20 turns a lower-case letter into its capital, so "b" and "B"
                // both count as 2.
                for (size_t i = letters_start; i < letters_end; ++i)
                    column = column * 26 + static_cast<uint64_t>((formula[i] & ~0x20) - 'A' + 1);
                uint64_t row = 0;
                std::from_chars(formula.data() + digits_start, formula.data() + digits_end, row);
                int64_t new_column = static_cast<int64_t>(column) + (column_absolute ? 0 : columns);
                int64_t new_row = static_cast<int64_t>(row) + (row_absolute ? 0 : rows);
                // Something like "XYZ1" lies past the last column, so it is not a cell and is
                // copied as a name.
                if (column >= 1 && column <= MAX_COLUMNS && row >= 1 && row <= MAX_ROWS) {
                    if (new_column < 1 || new_column > static_cast<int64_t>(MAX_COLUMNS) ||
                        new_row < 1 || new_row > static_cast<int64_t>(MAX_ROWS)) {
                        // The shifted position falls off the grid, as "A1" does when moved up one
                        // row.
                        out += "#REF!";
                    } else {
                        if (column_absolute)
                            out += '$';
                        out += column_letters(static_cast<uint32_t>(new_column - 1));
                        if (row_absolute)
                            out += '$';
                        out += std::to_string(new_row);
                    }
                    at = cursor;
                    continue;
                }
            }
            // Not a reference: copy the name whole so its tail is never read as one.
            size_t end = at + (column_absolute ? 1 : 0);
            while (end < size && is_name_character(formula[end]))
                ++end;
            out.append(formula.substr(at, std::max(end, at + 1) - at));
            // Moves on by at least one character, so the loop cannot stall.
            at = std::max(end, at + 1);
            continue;
        }
        out += c;
        ++at;
    }
    return out;
}

}  // namespace quillet::assistant
