// The extraction driver: reads the selected entries within the 32 MiB budget, loads styles,
// theme and numbering, converts each part and joins the Markdown under the 2 MiB limit.
#include "word/word_document.h"

#include "base/json_writer.h"
#include "base/office_archive.h"
#include "base/text.h"
#include "word/word_blocks.h"

namespace quillet::word {

namespace {

// Runs a .docx through one pipeline: the wanted entries are read into a map of names to texts, the
// shared definitions are parsed from that map, and then each chosen part is parsed, converted and
// appended to the result. One context travels through the whole run and carries the style table,
// the numbering levels, the current part's relationships and the growing extraction. Definitions
// are therefore loaded before the first part is converted, and relationships again for each part.
// A failure at any step ends the run, and the partly filled context is dropped with it.
bool is_selected_entry(std::string_view name) {
    return name.size() >= 5 && name.starts_with("word/") &&
           (name.ends_with(".xml") || name.ends_with(".rels"));
}

Result<PackageTexts> read_package_texts(std::string_view bytes) {
    ZipArchive archive = TRY(ZipArchive::open(bytes));
    PackageTexts texts;
    uint64_t total = 0;
    uint64_t count = archive.entry_count();
    for (uint64_t index = 0; index < count; ++index) {
        ZipArchive::Entry entry = TRY(archive.entry(index));
        if (!is_selected_entry(entry.name))
            continue;
        // One byte past the budget is enough to tell "exactly 32 MiB" from "more".
        std::string text = TRY(archive.read_capped(index, MAX_OFFICE_EXPANDED_BYTES + 1 - total));
        total += text.size();
        // Failing here keeps total within the budget on later passes, so the subtraction in the
        // cap above cannot wrap. With the budget exactly used up the next cap is 1, and an empty
        // entry still passes.
        if (total > MAX_OFFICE_EXPANDED_BYTES)
            return fail("Word XML expands beyond the 32 MiB extraction limit.");
        if (!is_valid_utf8(text))
            return fail("Word part " + entry.name + " is not valid UTF-8.");
        // The name is moved only now because the failure text above still needs it. Should a name
        // come twice, the later text replaces the earlier, though both count toward the budget.
        texts.insert_or_assign(std::move(entry.name), std::move(text));
    }
    return texts;
}

// Parses a part when it is present; nullopt when it is absent.
Result<std::optional<XmlDocument>> parse_optional_part(const PackageTexts& texts,
                                                       std::string_view name) {
    auto found = texts.find(name);
    if (found == texts.end())
        return std::optional<XmlDocument>();
    return std::optional<XmlDocument>(TRY(parse_word_part(found->second)));
}

// Visits the elements below node in document order, parents before their children, but not node
// itself. The recursion goes as deep as the XML is nested.
template <typename Visit>
void for_each_element(const XmlNode& node, Visit&& visit) {
    for (const XmlNode* child = node.first_child; child; child = child->next_sibling) {
        if (!child->is_element())
            continue;
        visit(*child);
        for_each_element(*child, visit);
    }
}

// "word/header1.xml" becomes "header1". Repeated prefixes and suffixes are stripped too.
std::string part_title(std::string_view name) {
    while (name.starts_with("word/"))
        name.remove_prefix(5);
    while (name.ends_with(".xml"))
        name.remove_suffix(4);
    return std::string(name);
}

}  // namespace

Result<std::vector<std::string>> select_word_parts(const PackageTexts& texts) {
    constexpr std::string_view BODY = "word/document.xml";
    if (!texts.contains(BODY))
        return fail("Word document has no word/document.xml content.");
    std::vector<std::string> parts{std::string(BODY)};
    // The map already iterates in ascending byte order of the names.
    for (const auto& [name, text] : texts) {
        if (name == BODY)
            continue;
        if (name == "word/footnotes.xml" || name == "word/endnotes.xml" ||
            name == "word/comments.xml" || name.starts_with("word/header") ||
            name.starts_with("word/footer"))
            parts.push_back(name);
    }
    return parts;
}

// Works in two passes, so a num may stand before the abstractNum it names. The map between them
// holds pointers into the numbering document, which must stay alive and unchanged during the call.
// For example, num 3 naming abstract 7, whose level 0 is "decimal" from 5, yields (3, 0) ->
// ("decimal", 5).
std::map<NumberingKey, NumberingLevel> load_numbering_levels(const XmlDocument& numbering) {
    std::map<NumberingKey, NumberingLevel> levels;
    // The first abstractNum of each id, in document order.
    std::map<std::string, const XmlNode*, std::less<>> abstracts;
    for_each_element(numbering.document(), [&](const XmlNode& element) {
        if (!is_word_element(element, "abstractNum"))
            return;
        if (const std::string* id = word_attribute_value(element, "abstractNumId"))
            abstracts.try_emplace(*id, &element);
    });
    for_each_element(numbering.document(), [&](const XmlNode& element) {
        if (!is_word_element(element, "num"))
            return;
        const std::string* num_id = word_attribute_value(element, "numId");
        if (num_id == nullptr)
            return;
        std::string abstract_id = word_attribute(element, "abstractNumId").value_or("");
        auto abstract = abstracts.find(abstract_id);
        if (abstract == abstracts.end())
            return;
        for_each_element(*abstract->second, [&](const XmlNode& level) {
            if (!is_word_element(level, "lvl"))
                return;
            const std::string* ilvl = word_attribute_value(level, "ilvl");
            // A missing or unreadable level number counts as 0, and likewise a start value as 1.
            uint64_t index = ilvl ? parse_unsigned_decimal(*ilvl).value_or(0) : 0;
            std::optional<std::string> start = word_attribute(level, "start");
            NumberingLevel entry{word_attribute(level, "numFmt").value_or("bullet"),
                                 start ? parse_unsigned_decimal(*start).value_or(1) : 1};
            // Here the last definition of a numId and level wins, unlike the abstracts above,
            // where the first does.
            levels.insert_or_assign(NumberingKey{*num_id, index}, std::move(entry));
        });
    });
    return levels;
}

Result<std::map<std::string, std::string, std::less<>>> load_part_relationships(
    const PackageTexts& texts, std::string_view part_name) {
    std::map<std::string, std::string, std::less<>> relationships;
    std::string_view relative = part_name;
    if (relative.starts_with("word/"))
        relative.remove_prefix(5);
    // "word/document.xml" leads to "word/_rels/document.xml.rels".
    std::string rels_name = "word/_rels/" + std::string(relative) + ".rels";
    std::optional<XmlDocument> rels = TRY(parse_optional_part(texts, rels_name));
    if (!rels)
        return relationships;
    for_each_element(rels->document(), [&](const XmlNode& element) {
        // Compares the local name alone, so the namespace prefix does not matter. Entries lacking
        // an Id or a Target are skipped, and a repeated Id keeps its last target.
        if (element.local_name != "Relationship")
            return;
        const std::string* id = any_attribute_value(element, "Id");
        const std::string* target = any_attribute_value(element, "Target");
        if (id && target)
            relationships.insert_or_assign(*id, *target);
    });
    return relationships;
}

Result<WordExtraction> extract_word_document(std::string_view bytes) {
    TRY(check_office_archive(bytes));
    PackageTexts texts = TRY(read_package_texts(bytes));

    WordExtractionContext context;
    if (auto theme = TRY(parse_optional_part(texts, "word/theme/theme1.xml")))
        load_theme_fonts(*theme, context.style_table);
    if (auto styles = TRY(parse_optional_part(texts, "word/styles.xml")))
        load_word_styles(*styles, context.style_table);
    if (auto numbering = TRY(parse_optional_part(texts, "word/numbering.xml")))
        context.numbering_levels = load_numbering_levels(*numbering);

    std::vector<std::string> parts = TRY(select_word_parts(texts));
    // Created while no part has been converted yet; from here on each pass must report what it
    // added.
    WordExtractionLength length(context.extraction);
    for (const std::string& part_name : parts) {
        // The lookup cannot miss, since the part names were taken from this same map.
        XmlDocument part = TRY(parse_word_part(texts.find(part_name)->second));
        // Relationship ids are local to a part, so the previous part's map must be replaced before
        // this one is converted.
        context.relationships = TRY(load_part_relationships(texts, part_name));
        std::string markdown = TRY(convert_word_blocks(context, *part.root(), part_name, 0));
        std::string& joined = context.extraction.markdown;
        // Marks where this pass begins, so that the update below measures the heading and the text
        // together. A part with only white space adds neither, but its records are still counted.
        size_t before = joined.size();
        if (part_name == "word/document.xml") {
            joined += markdown;
        } else if (!trim_unicode_whitespace(markdown).empty()) {
            joined += "\n## ";
            joined += part_title(part_name);
            joined += "\n\n";
            joined += markdown;
        }
        length.update(context.extraction, std::string_view(joined).substr(before));
        if (length.total() > MAX_WORD_EXTRACTION_JSON)
            return fail(
                "Word text and formatting exceed the 2 MiB extraction limit. Split the document; "
                "no details were truncated.");
    }
    // Trimming comes after the limit check, so outer white space has counted toward the limit. The
    // explicit string copies the trimmed view before the text it points into is overwritten.
    context.extraction.markdown = std::string(trim_unicode_whitespace(context.extraction.markdown));
    return std::move(context.extraction);
}

}  // namespace quillet::word
