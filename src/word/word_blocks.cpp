// Block conversion: containers, note definitions, tables and section records.
#include "word/word_blocks.h"

#include <vector>

#include "base/text.h"
#include "word/word_paragraph.h"

namespace quillet::word {

namespace {

// Turns a tree of Word XML elements into Markdown by recursive descent. convert_word_blocks walks
// an element's children in order, passes paragraphs to the paragraph converter and hands notes and
// tables to helpers that call back into it one level deeper. Markdown travels up through return
// values and the appended string, while section properties go sideways into the shared context.
// Errors leave through TRY at each level, so a breached limit yields a failure and no partial
// Markdown.
constexpr std::string_view TEXT_LIMIT_MESSAGE =
    "Word exceeds 512 KiB of extracted text. Split the document; no content was truncated.";

// Measures only the string it is given. Each recursion level builds its own, so nested text is
// checked there and again once the parent has appended it. A size exactly at the limit passes.
Result<void> check_length(const std::string& markdown) {
    if (markdown.size() > MAX_WORD_BLOCK_TEXT)
        return fail(std::string(TEXT_LIMIT_MESSAGE));
    return {};
}

std::string replace_line_feeds(std::string_view text, std::string_view replacement) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\n')
            out += replacement;
        else
            out += c;
    }
    return out;
}

Result<void> append_note(WordExtractionContext& context, const XmlNode& note,
                         std::string_view part_name, uint32_t depth, std::string& markdown) {
    // Separator and continuation notes carry a type; they hold no text of the document.
    if (word_attribute_value(note, "type") != nullptr)
        return {};
    // A footnote with id 2 and body "a\nb" becomes "[^footnoteReference-2]: a\n    b\n\n". The
    // four-space indent keeps later lines inside the note, and trimming first stops trailing line
    // feeds from becoming indented blank lines.
    std::string body = TRY(convert_word_blocks(context, note, part_name, depth + 1));
    const std::string* id = word_attribute_value(note, "id");
    markdown += "[^";
    markdown += is_word_element(note, "footnote") ? "footnoteReference" : "endnoteReference";
    markdown += "-";
    markdown += id ? std::string_view(*id) : std::string_view("?");
    markdown += "]: ";
    markdown += replace_line_feeds(trim_unicode_whitespace(body), "\n    ");
    markdown += "\n\n";
    return {};
}

// The text is stored already escaped and on one line, since write_row copies it unchanged.
struct TableCell {
    std::string text;
    uint64_t extra_cells = 0;  // empty cells written after the text: span - 1
};

// Writes "| a | b |\n" for one row, padding it to `columns`, and checks the limit after every
// cell so a wide padded table fails as soon as it passes the limit.
// Cells past the row's own are written as `padding` (empty, or "---" in the separator row).
Result<void> write_row(const std::vector<TableCell>& row, uint64_t columns, std::string& markdown,
                       std::string_view padding = "") {
    // Counts every cell written, spanned ones included, so padding starts where the row's real
    // width ends.
    uint64_t written = 0;
    auto write_cell = [&](std::string_view text) -> Result<void> {
        markdown += written == 0 ? "| " : " | ";
        markdown += text;
        ++written;
        return check_length(markdown);
    };
    for (const TableCell& cell : row) {
        TRY(write_cell(cell.text));
        for (uint64_t extra = 0; extra < cell.extra_cells; ++extra)
            TRY(write_cell(""));
    }
    while (written < columns)
        TRY(write_cell(padding));
    // With zero columns no cell has opened the row, so the whole line is written here as one empty
    // cell.
    markdown += columns == 0 ? "|  |\n" : " |\n";
    return check_length(markdown);
}

Result<void> append_table(WordExtractionContext& context, const XmlNode& table,
                          std::string_view part_name, uint32_t depth, std::string& markdown) {
    // Rows are gathered before any is written because the column count, which sets the padding, is
    // known only after the last row.
    std::vector<std::vector<TableCell>> rows;
    uint64_t columns = 0;
    for (const XmlNode* row = table.first_child; row; row = row->next_sibling) {
        if (!is_word_element(*row, "tr"))
            continue;
        std::vector<TableCell>& cells = rows.emplace_back();
        uint64_t width = 0;
        for (const XmlNode* cell = row->first_child; cell; cell = cell->next_sibling) {
            if (!is_word_element(*cell, "tc"))
                continue;
            // A nested table arrives here as Markdown too: its line feeds become <br> and its
            // pipes are escaped, so it cannot break the outer row.
            std::string converted = TRY(convert_word_blocks(context, *cell, part_name, depth + 1));
            std::string text = replace_line_feeds(trim_unicode_whitespace(converted), "<br>");
            std::string escaped;
            escaped.reserve(text.size());
            for (char c : text) {
                if (c == '|')
                    escaped += '\\';
                escaped += c;
            }
            uint64_t span = 1;
            if (const XmlNode* cell_properties = find_word_child(*cell, "tcPr"))
                if (std::optional<std::string> value = word_attribute(*cell_properties, "gridSpan"))
                    span = parse_unsigned_decimal(*value).value_or(1);
            // Checked before the cell is stored, because the span decides how many empty cells
            // write_row will loop over.
            if (span > MAX_WORD_CELL_SPAN)
                return fail("Word table span exceeds extraction limits.");
            // A span of 3 gives 2 extra cells and adds 3 to the width; a span of 0 counts as 1.
            uint64_t extra = span > 1 ? span - 1 : 0;
            cells.push_back({std::move(escaped), extra});
            width += 1 + extra;
        }
        columns = std::max(columns, width);
    }
    for (size_t index = 0; index < rows.size(); ++index) {
        TRY(write_row(rows[index], columns, markdown));
        // The first row acts as the header. An empty row makes every cell padding, so two columns
        // give "| --- | --- |".
        if (index == 0)
            TRY(write_row({}, columns, markdown, "---"));
    }
    markdown += '\n';
    return {};
}

}  // namespace

Result<std::string> convert_word_blocks(WordExtractionContext& context, const XmlNode& element,
                                        std::string_view part_name, uint32_t depth) {
    // Bounds the recursion, and with it the stack, since containers, notes and table cells each
    // add one level.
    if (depth > MAX_WORD_BLOCK_DEPTH)
        return fail("Word layout exceeds the supported nesting depth.");
    std::string markdown;
    for (const XmlNode* child = element.first_child; child; child = child->next_sibling) {
        if (!child->is_element())
            continue;
        if (is_word_element(*child, "p")) {
            markdown += convert_word_paragraph(context, *child, part_name);
        } else if (is_word_element(*child, "footnote") || is_word_element(*child, "endnote")) {
            TRY(append_note(context, *child, part_name, depth, markdown));
        } else if (is_word_element(*child, "tbl")) {
            TRY(append_table(context, *child, part_name, depth, markdown));
        } else if (is_word_element(*child, "sectPr")) {
            // Adds a record to the context but nothing to the Markdown.
            std::vector<json::JsonValue::Member> record;
            record.emplace_back("part", json::JsonValue::string(std::string(part_name)));
            record.emplace_back("properties", property_elements(child));
            context.extraction.sections.push_back(json::JsonValue::object(std::move(record)));
        } else if (is_word_element(*child, "del") || is_word_element(*child, "moveFrom") ||
                   is_word_element(*child, "pPr") || is_word_element(*child, "tcPr") ||
                   is_word_element(*child, "tblPr")) {
            // Deleted and moved-away blocks and property elements hold no text of the document.
        } else {
            // Any element not named above is treated as a container, so blocks inside an
            // unfamiliar wrapper are still reached.
            markdown += TRY(convert_word_blocks(context, *child, part_name, depth + 1));
        }
        TRY(check_length(markdown));
    }
    return markdown;
}

}  // namespace quillet::word
