// Paragraph and inline conversion: run groups, the emphasis rule, list and heading prefixes,
// note and image markers, and the paragraph and run records.
#include "word/word_paragraph.h"

#include <map>

#include "base/json_sort.h"
#include "base/text.h"
#include "base/url.h"

namespace quillet::word {

namespace {

// The three views point into the text that was split, so that text must outlive them. Joined in
// order they give it back unchanged.
struct Split {
    std::string_view leading;
    std::string_view inner;
    std::string_view trailing;
};

// Finds the inner part by pointer distance, which relies on the trimmed view pointing into the
// same buffer. Text of white space only goes whole into `leading` before that arithmetic, since an
// empty view need not point there. For " ab " the start is 1 and the parts are " ", "ab" and " ".
Split split_whitespace(std::string_view text) {
    std::string_view inner = trim_unicode_whitespace(text);
    if (inner.empty())
        return {text, {}, {}};
    size_t start = static_cast<size_t>(inner.data() - text.data());
    return {text.substr(0, start), inner, text.substr(start + inner.size())};
}

// The marks nest from the inside out: bold, italic and struck "x" becomes "~~***x***~~". Outer
// white space stays outside them, because Markdown does not open or close emphasis against a
// space. `inner` must arrive escaped, as nothing is escaped here.
std::string wrap_emphasis(Split parts, std::string inner, const RunFormat& format) {
    if (format.bold == true)
        inner = "**" + inner + "**";
    if (format.italic == true)
        inner = "*" + inner + "*";
    if (format.strike == true)
        inner = "~~" + inner + "~~";
    std::string out;
    out.reserve(parts.leading.size() + inner.size() + parts.trailing.size());
    out.append(parts.leading);
    out.append(inner);
    out.append(parts.trailing);
    return out;
}

bool is_whitespace_only(std::string_view text) {
    return trim_unicode_whitespace(text).empty();
}

// Gives "[^footnoteReference-2]" for footnote 2. The element name is part of the marker so that a
// footnote and an endnote with the same id stay apart; a reference without an id gets "?".
std::string note_marker(const XmlNode& reference) {
    const std::string* id = word_attribute_value(reference, "id");
    return "[^" + reference.local_name + "-" + (id ? *id : std::string("?")) + "]";
}

bool is_note_reference(const XmlNode& node) {
    return is_word_element(node, "footnoteReference") || is_word_element(node, "endnoteReference");
}

// `title` is consulted only when there is no `descr`. The label is recorded as it stands and
// escaped only in the marker; the fallback word "Image" is never recorded as a description.
std::string image_marker(WordExtractionContext& context, const XmlNode& element) {
    const std::string* label = any_attribute_value(element, "descr");
    if (label == nullptr)
        label = any_attribute_value(element, "title");
    if (label != nullptr)
        context.extraction.image_descriptions.push_back(*label);
    std::string marker = "[Image: ";
    append_escaped_markdown(marker, label ? std::string_view(*label) : std::string_view("Image"));
    marker += "]";
    return marker;
}

// Goes on after the inserted text, so a `to` that contains `from` is not replaced again. An empty
// `from` would match at every position and the loop would not end, hence the early return.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty())
        return;
    size_t position = 0;
    while ((position = text.find(from, position)) != std::string::npos) {
        text.replace(position, from.size(), to);
        position += to.size();
    }
}

// The Markdown of a run: its escaped text with note markers left intact, then emphasis.
std::string run_markdown(const XmlNode& run, std::string_view text, const RunFormat& format) {
    // White space gets no marks; without this a bold tab would come out as the tab followed by
    // "****".
    if (is_whitespace_only(text))
        return std::string(text);
    Split parts = split_whitespace(text);
    std::string inner = escape_markdown(parts.inner);
    // Escaping the inner text also altered the note markers that collect_word_run_text put into
    // it. The same direct children are visited again, and the escaped form of each marker is
    // turned back into the plain one.
    for (const XmlNode* child = run.first_child; child; child = child->next_sibling) {
        if (!is_note_reference(*child))
            continue;
        std::string marker = note_marker(*child);
        replace_all(inner, escape_markdown(marker), marker);
    }
    return wrap_emphasis(parts, std::move(inner), format);
}

// Collecting the text may itself append records, for runs nested inside this one, so this run's
// own record comes after them. A run without text adds no record of its own.
std::string convert_run(WordExtractionContext& context, const XmlNode& run, const RunFormat& base,
                        std::vector<json::JsonValue>& runs) {
    RunFormat format = resolve_run_style(context.style_table, run, base);
    std::string text = collect_word_run_text(context, run, format, runs);
    if (text.empty())
        return {};
    std::string markdown = run_markdown(run, text, format);
    // Members go in by byte order of their keys, here and in the paragraph record. `text` is moved
    // away last, after run_markdown has read it; the record keeps the unescaped text.
    std::vector<json::JsonValue::Member> record;
    record.emplace_back("format", serialize_run_format(format));
    record.emplace_back("properties", property_elements(find_word_child(run, "rPr")));
    record.emplace_back("text", json::JsonValue::string(std::move(text)));
    runs.push_back(json::JsonValue::object(std::move(record)));
    return markdown;
}

std::string convert_children(WordExtractionContext& context, const XmlNode& node,
                             const RunFormat& base, std::vector<json::JsonValue>& runs) {
    std::string out;
    for (const XmlNode* child = node.first_child; child; child = child->next_sibling)
        out += convert_word_inline(context, *child, base, runs);
    return out;
}

// A run whose fragment may join a run group: only properties, text, tabs and breaks inside.
// A link target becomes a Markdown link only when it is an absolute web or mail address; it is
// written as it stands in the relationship, with the characters that end a Markdown link target
// percent-encoded.
std::optional<std::string> linkable_target(const WordExtractionContext& context,
                                           const XmlNode& hyperlink) {
    // Each way to an absent target makes convert_hyperlink keep the bare link text. A link to a
    // bookmark in the same document, for one, has an anchor instead of a relationship id.
    const std::string* id = relationship_attribute_value(hyperlink, "id");
    if (id == nullptr)
        return std::nullopt;
    auto relationship = context.relationships.find(*id);
    if (relationship == context.relationships.end())
        return std::nullopt;
    const std::string& target = relationship->second;
    std::optional<Url> url = parse_url(target);
    if (!url || !(url->scheme == "http" || url->scheme == "https" || url->scheme == "mailto"))
        return std::nullopt;
    // A ")" could close the Markdown target early and a space would end it. A target ending in "a
    // (b)" is written with "a%20%28b%29"; other characters, existing percent signs included, pass
    // unchanged.
    std::string encoded;
    encoded.reserve(target.size());
    for (char c : target) {
        if (c == '(')
            encoded += "%28";
        else if (c == ')')
            encoded += "%29";
        else if (c == ' ')
            encoded += "%20";
        else
            encoded += c;
    }
    return encoded;
}

std::string convert_hyperlink(WordExtractionContext& context, const XmlNode& hyperlink,
                              const RunFormat& base, std::vector<json::JsonValue>& runs) {
    // The children are converted before the target is looked at, so their run records exist
    // whether or not a link is written.
    std::string text = convert_children(context, hyperlink, base, runs);
    std::optional<std::string> target = linkable_target(context, hyperlink);
    if (!target)
        return text;
    return "[" + text + "](" + *target + ")";
}

// Tells whether a run's raw text may be escaped once more as part of a group. A note reference or
// drawing rules that out, since emphasize would escape the marker it produced. An element not
// listed here makes the run not simple; nodes that are not elements are passed over.
bool has_only_simple_children(const XmlNode& run) {
    for (const XmlNode* child = run.first_child; child; child = child->next_sibling) {
        if (!child->is_element())
            continue;
        if (!(is_word_element(*child, "rPr") || is_word_element(*child, "t") ||
              is_word_element(*child, "tab") || is_word_element(*child, "br") ||
              is_word_element(*child, "cr")))
            return false;
    }
    return true;
}

// Compares just the three flags wrap_emphasis reads, so a difference elsewhere in the format does
// not split a group.
bool same_emphasis(const RunFormat& left, const RunFormat& right) {
    return left.bold == right.bold && left.italic == right.italic && left.strike == right.strike;
}

// Writes an element before its descendants into one flat list, so nesting is not kept: a `numPr`
// holding `ilvl` and `numId` gives three entries in that order.
void append_property_elements(const XmlNode& node, std::vector<json::JsonValue>& out) {
    for (const XmlNode* child = node.first_child; child; child = child->next_sibling) {
        if (!child->is_element())
            continue;
        out.push_back(word_element_to_json(*child));
        append_property_elements(*child, out);
    }
}

// The heading or list prefix of a paragraph; moves the list counter of a list paragraph.
std::string paragraph_prefix(WordExtractionContext& context, std::optional<uint32_t> heading_level,
                             const std::optional<NumberingReference>& numbering) {
    // Numbering wins over a heading level: a paragraph with both gets the list prefix and no "#",
    // while its record still carries the heading level.
    if (!numbering)
        return heading_level ? std::string(*heading_level, '#') + " " : std::string();
    NumberingKey key{numbering->num_id, numbering->level};
    // Stands in for a level the numbering table does not have: a bullet, counting from 1.
    NumberingLevel level{"bullet", 1};
    if (auto found = context.numbering_levels.find(key); found != context.numbering_levels.end())
        level = found->second;
    // The counter is set to the level's start only when the key is first met. With a start of 3
    // the first paragraph gets "3. " and the next "4. ". Bullets advance it too, though they do
    // not print it.
    auto [counter, inserted] = context.list_counters.try_emplace(key, level.start);
    // Four spaces per level, so level 2 gives eight. The cap at 8 keeps a large level number in
    // the document from asking for more than 32 spaces.
    std::string prefix(4 * static_cast<size_t>(std::min<uint64_t>(numbering->level, 8)), ' ');
    if (level.format == "bullet")
        prefix += "- ";
    else
        prefix += std::to_string(counter->second) + ". ";
    ++counter->second;
    return prefix;
}

json::JsonValue optional_string(const std::optional<std::string>& value) {
    return value ? json::JsonValue::string(*value) : json::JsonValue::null();
}

}  // namespace

// Unlike run_markdown this has no note markers to restore, because groups are built from simple
// runs only.
std::string emphasize(std::string_view text, const RunFormat& format) {
    if (is_whitespace_only(text))
        return std::string(text);
    Split parts = split_whitespace(text);
    return wrap_emphasis(parts, escape_markdown(parts.inner), format);
}

void emit_run_group(std::optional<RunGroup>& group, std::string& markdown) {
    if (!group)
        return;
    markdown += emphasize(group->text, group->format);
    group.reset();
}

json::JsonValue word_element_to_json(const XmlNode& element) {
    std::vector<json::JsonValue::Member> attributes;
    attributes.reserve(element.attributes.size());
    for (const XmlAttribute& attribute : element.attributes)
        attributes.emplace_back(attribute.local_name, json::JsonValue::string(attribute.value));
    std::vector<json::JsonValue::Member> members;
    // Sorting keeps the later of two attributes with the same local name.
    members.emplace_back("attributes",
                         sort_json_object_keys(json::JsonValue::object(std::move(attributes))));
    members.emplace_back("name", json::JsonValue::string(element.local_name));
    return json::JsonValue::object(std::move(members));
}

json::JsonValue property_elements(const XmlNode* properties) {
    std::vector<json::JsonValue> items;
    if (properties != nullptr)
        append_property_elements(*properties, items);
    return json::JsonValue::array(std::move(items));
}

std::string join_run_texts(const std::vector<json::JsonValue>& runs) {
    std::string text;
    for (const json::JsonValue& run : runs)
        if (const json::JsonValue* value = run.find("text"); value && value->is_string())
            text += value->as_string();
    return text;
}

std::string collect_word_run_text(WordExtractionContext& context, const XmlNode& run,
                                  const RunFormat& format, std::vector<json::JsonValue>& runs) {
    std::string text;
    for (const XmlNode* child = run.first_child; child; child = child->next_sibling) {
        if (is_word_element(*child, "t")) {
            if (child->first_child && child->first_child->kind == NodeKind::Text)
                text += child->first_child->text;
        } else if (is_word_element(*child, "tab")) {
            text += '\t';
        } else if (is_word_element(*child, "br") || is_word_element(*child, "cr")) {
            text += '\n';
        } else if (is_note_reference(*child)) {
            text += note_marker(*child);
        } else {
            // The run's resolved format becomes the base here, so a run nested deeper, as in a
            // text box, builds on it rather than on the paragraph's format.
            text += convert_word_inline(context, *child, format, runs);
        }
    }
    return text;
}

std::string convert_word_inline(WordExtractionContext& context, const XmlNode& node,
                                const RunFormat& base, std::vector<json::JsonValue>& runs) {
    // Tested before anything descends, so runs inside `del` or `moveFrom` leave neither Markdown
    // nor records. Of a field only the instruction is dropped; its result sits in ordinary runs
    // and is kept.
    if (is_word_element(node, "del") || is_word_element(node, "moveFrom") ||
        is_word_element(node, "instrText"))
        return {};
    if (is_word_element(node, "r"))
        return convert_run(context, node, base, runs);
    if (is_word_element(node, "hyperlink"))
        return convert_hyperlink(context, node, base, runs);
    // Matched by local name alone, because these elements belong to the drawing namespaces and not
    // to the word processing one.
    if (node.is_element() && (node.local_name == "docPr" || node.local_name == "cNvPr"))
        return image_marker(context, node);
    // An element without a rule of its own adds nothing but lets its content through, which is how
    // text inside `ins` is reached.
    return convert_children(context, node, base, runs);
}

// Settles the base format, heading level and numbering first, then converts the children while
// joining simple runs into groups, and last writes the prefix and the record. `runs` collects the
// records of nested runs as well as those of direct children.
std::string convert_word_paragraph(WordExtractionContext& context, const XmlNode& paragraph,
                                   std::string_view part_name) {
    const WordStyleTable& table = context.style_table;
    const XmlNode* properties = find_word_child(paragraph, "pPr");
    std::optional<std::string> own_style =
        properties ? word_attribute(*properties, "pStyle") : std::nullopt;
    std::string style_id = own_style ? *own_style : table.default_paragraph_style;
    ResolvedWordStyle style = resolve_word_style(table, style_id, IncludeDefaults::Yes);

    // The style supplies the starting values; the paragraph's own properties then override them
    // one by one.
    RunFormat base = style.format;
    std::optional<uint32_t> heading_level = style.heading_level;
    std::optional<NumberingReference> numbering = style.numbering;
    if (properties != nullptr) {
        merge_run_properties(base, read_run_properties(find_word_child(*properties, "rPr")));
        std::optional<std::string> outline = word_attribute(*properties, "outlineLvl");
        // `outlineLvl` counts from 0, so 0 gives heading level 1, and the cap makes 7 give 6, the
        // deepest Markdown heading. A value of 9 or more removes the heading level the style gave;
        // one that is not a number leaves it.
        if (std::optional<uint64_t> value =
                outline ? parse_unsigned_decimal(*outline) : std::nullopt)
            heading_level = *value < 9 ? std::optional<uint32_t>(std::min<uint64_t>(*value + 1, 6))
                                       : std::nullopt;
        // An own `numPr` replaces the style's numbering outright: if reading it yields nothing,
        // the paragraph is no list item even though its style is numbered.
        if (find_word_child(*properties, "numPr") != nullptr)
            numbering = read_numbering_properties(*properties);
    }

    std::string markdown;
    std::vector<json::JsonValue> runs;
    std::optional<RunGroup> group;
    for (const XmlNode* child = paragraph.first_child; child; child = child->next_sibling) {
        if (is_word_element(*child, "pPr"))
            continue;
        // Taken before the conversion to see whether this child adds exactly one record. An empty
        // run adds none and a run with nested runs may add several. Only with exactly one is
        // `runs.back()` below this run's own record.
        size_t records_before = runs.size();
        std::string fragment = convert_word_inline(context, *child, base, runs);
        bool simple = is_word_element(*child, "r") && runs.size() == records_before + 1 &&
                      has_only_simple_children(*child);
        // The pending group is written first to keep document order, and the fragment is already
        // finished Markdown. A child that gives no text, such as a bookmark, ends the group too.
        if (!simple) {
            emit_run_group(group, markdown);
            markdown += fragment;
            continue;
        }
        // For a simple run the fragment is dropped and the raw text joins the group, so neighbours
        // share one pair of marks: bold "Hel" and "lo" give "**Hello**" instead of
        // "**Hel****lo**".
        RunFormat format = resolve_run_style(table, *child, base);
        const json::JsonValue* text = runs.back().find("text");
        // A view into the record held by `runs`; it is copied into the group before the next child
        // can make the vector grow.
        std::string_view run_text =
            text && text->is_string() ? std::string_view(text->as_string()) : std::string_view();
        if (group && same_emphasis(group->format, format)) {
            group->text += run_text;
        } else {
            emit_run_group(group, markdown);
            group = RunGroup{std::string(run_text), std::move(format)};
        }
    }
    // The last group has no following child that would write it.
    emit_run_group(group, markdown);

    // Leaving here, before paragraph_prefix, keeps a blank paragraph from using up a list number.
    std::string_view trimmed = trim_unicode_whitespace(markdown);
    if (trimmed.empty())
        return {};
    std::string block = paragraph_prefix(context, heading_level, numbering);
    block += trimmed;
    block += "\n\n";

    // A list paragraph is recorded as its numbering id and level, such as ["3", 1], and any other
    // as null.
    json::JsonValue list = json::JsonValue::null();
    if (numbering)
        list = json::JsonValue::array({json::JsonValue::string(numbering->num_id),
                                       json::JsonValue::unsigned_integer(numbering->level)});
    // Must come before `runs` is moved into the record below.
    std::string text = join_run_texts(runs);
    std::vector<json::JsonValue::Member> record;
    record.emplace_back("alignment", optional_string(properties ? word_attribute(*properties, "jc")
                                                                : std::nullopt));
    record.emplace_back("headingLevel", heading_level
                                            ? json::JsonValue::unsigned_integer(*heading_level)
                                            : json::JsonValue::null());
    record.emplace_back("list", std::move(list));
    record.emplace_back("part", json::JsonValue::string(std::string(part_name)));
    record.emplace_back("properties", property_elements(properties));
    record.emplace_back("runs", json::JsonValue::array(std::move(runs)));
    record.emplace_back("style", json::JsonValue::string(std::move(style_id)));
    record.emplace_back("text", json::JsonValue::string(std::move(text)));
    context.extraction.paragraphs.push_back(json::JsonValue::object(std::move(record)));
    return block;
}

}  // namespace quillet::word
