// Style table loading, style resolution and run property reading.
#include "word/word_styles.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/text.h"

namespace quillet::word {

namespace {

// Turns the styles and theme parts of a Word package into a lookup table, then computes effective
// formatting from it. Loading fills the table with document defaults, one entry per style id and
// the theme typefaces; resolving a style lays its based-on chain from base to derived, and
// resolving a run adds the character style and direct formatting on top. An unset field means "not
// stated here" throughout, which is what lets merging tell an inherited value from an overridden
// one. Both parts should be loaded before resolving, since a style or typeface missing from the
// table is simply passed over.
const XmlNode* find_local_descendant(const XmlNode& node, std::string_view local_name) {
    for (const XmlNode* child = node.first_child; child; child = child->next_sibling) {
        if (!child->is_element())
            continue;
        if (child->local_name == local_name)
            return child;
        if (const XmlNode* found = find_local_descendant(*child, local_name))
            return found;
    }
    return nullptr;
}

// Visits matches at any depth in document order, a parent before its children, and keeps
// descending inside a match, so nested elements of the same name are visited too.
template <typename Visit>
void for_each_word_descendant(const XmlNode& node, std::string_view name, Visit&& visit) {
    for (const XmlNode* child = node.first_child; child; child = child->next_sibling) {
        if (!child->is_element())
            continue;
        if (is_word_element(*child, name))
            visit(*child);
        for_each_word_descendant(*child, name, visit);
    }
}

const XmlNode* find_word_descendant(const XmlNode& node, std::string_view name) {
    for (const XmlNode* child = node.first_child; child; child = child->next_sibling) {
        if (!child->is_element())
            continue;
        if (is_word_element(*child, name))
            return child;
        if (const XmlNode* found = find_word_descendant(*child, name))
            return found;
    }
    return nullptr;
}

// Three outcomes: no element leaves the property unset so it can be inherited, an element without
// a value means true, and a value means true unless it is "false", "off" or "0". An explicit false
// is therefore distinct from unset and can switch off inherited bold.
std::optional<bool> read_toggle(const XmlNode& properties, std::string_view name) {
    const XmlNode* child = find_word_child(properties, name);
    if (child == nullptr)
        return std::nullopt;
    const std::string* value = word_attribute_value(*child, "val");
    if (value == nullptr)
        return true;
    return !(*value == "false" || *value == "off" || *value == "0");
}

std::optional<std::string> optional_copy(const std::string* value) {
    if (value == nullptr)
        return std::nullopt;
    return *value;
}

// Half-points to points, kept as the double that the float's shortest decimal reads as.
std::optional<double> read_size(std::string_view text) {
    // from_chars refuses a leading plus, so one is removed here. It stays when another sign
    // follows, which makes text such as "+-5" fail below instead of being read as -5.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-' && text[1] != '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    const char* end = text.data() + text.size();
    float half_points = 0;
    auto [stop, error] = std::from_chars(text.data(), end, half_points);
    // The whole text must be a number: "24" goes on to give 12 points, while "24pt" stays unset.
    // An out-of-range result passes this test because its syntax was valid; "1e60" ends up as
    // infinity.
    if (stop != end || (error != std::errc() && error != std::errc::result_out_of_range))
        return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Past the float range: the syntax is already checked, so the C reader gives the
        // overflowing or underflowing value, and narrowing it gives infinity or zero.
        half_points = static_cast<float>(std::strtod(std::string(text).c_str(), nullptr));
    }
    // Halving happens in float so that the text made below is the shortest one for the 32-bit
    // result. Casting directly to double would expose the float's rounding error as extra digits.
    float points = half_points * 0.5f;
    if (!std::isfinite(points))
        return static_cast<double>(points);
    char shortest[32];
    auto written = std::to_chars(shortest, shortest + sizeof shortest, points);
    double value = 0;
    std::from_chars(shortest, written.ptr, value);
    return value;
}

// The name rule: "title" gives 1, "heading" followed by an unsigned number gives that level
// within 1 to 6; compared lower-cased with spaces removed.
std::optional<uint32_t> heading_level_of_name(std::string_view name) {
    std::string folded = unicode_lower(name);
    // With case and spaces folded away, "Heading 2" and "heading2" are the same name, and "Heading
    // 2 Char" becomes "heading2char", whose tail is not a number and gives no level.
    std::erase(folded, ' ');
    if (folded == "title")
        return 1;
    constexpr std::string_view HEADING = "heading";
    // A bare "heading" without a number gives no level.
    if (folded.size() <= HEADING.size() || !folded.starts_with(HEADING))
        return std::nullopt;
    std::optional<uint64_t> number = parse_unsigned_decimal(std::string_view(folded).substr(7));
    if (!number)
        return std::nullopt;
    // Levels are clamped rather than refused: "heading 0" gives 1 and "heading 9" gives 6.
    if (*number == 0)
        return 1;
    return static_cast<uint32_t>(std::min<uint64_t>(*number, 6));
}

void put_text(std::vector<json::JsonValue::Member>& members, std::string_view key,
              const std::optional<std::string>& value) {
    if (value)
        members.emplace_back(std::string(key), json::JsonValue::string(*value));
}

void put_flag(std::vector<json::JsonValue::Member>& members, std::string_view key,
              std::optional<bool> value) {
    if (value)
        members.emplace_back(std::string(key), json::JsonValue::boolean(*value));
}

}  // namespace

// Matches on local names alone because theme elements are not in the WordprocessingML namespace
// that the word queries require. A missing font group, Latin entry or typeface leaves that key of
// the table as it was.
void load_theme_fonts(const XmlDocument& theme, WordStyleTable& table) {
    constexpr std::pair<std::string_view, std::string_view> PAIRS[] = {{"majorFont", "major"},
                                                                       {"minorFont", "minor"}};
    for (auto [element_name, key] : PAIRS) {
        const XmlNode* font = find_local_descendant(theme.document(), element_name);
        if (font == nullptr)
            continue;
        const XmlNode* latin = find_local_descendant(*font, "latin");
        if (latin == nullptr)
            continue;
        if (const std::string* typeface = any_attribute_value(*latin, "typeface"))
            table.theme_fonts.insert_or_assign(std::string(key), *typeface);
    }
}

// Styles without an id are skipped because nothing could refer to them. When an id occurs twice
// the later entry replaces the earlier one, and likewise the last style marked as default
// paragraph style wins.
void load_word_styles(const XmlDocument& styles, WordStyleTable& table) {
    if (const XmlNode* defaults = find_word_descendant(styles.document(), "rPrDefault"))
        table.document_defaults = read_run_properties(find_word_child(*defaults, "rPr"));
    for_each_word_descendant(styles.document(), "style", [&](const XmlNode& style) {
        const std::string* id = word_attribute_value(style, "styleId");
        if (id == nullptr)
            return;
        const std::string* is_default = word_attribute_value(style, "default");
        const std::string* type = word_attribute_value(style, "type");
        if (is_default && *is_default == "1" && type && *type == "paragraph")
            table.default_paragraph_style = *id;
        const XmlNode* paragraph_properties = find_word_child(style, "pPr");
        WordStyle entry;
        entry.based_on = word_attribute(style, "basedOn");
        // Falling back to the id keeps the heading name rule working for a style that has no name
        // element.
        entry.name = word_attribute(style, "name").value_or(*id);
        if (paragraph_properties != nullptr) {
            std::optional<std::string> outline =
                word_attribute(*paragraph_properties, "outlineLvl");
            std::optional<uint64_t> level =
                outline ? parse_unsigned_decimal(*outline) : std::nullopt;
            // The stored outline level counts from zero, so 0 becomes heading 1 and 5 becomes
            // heading 6. Levels 6 to 8 also become heading 6, and 9 or more sets no heading level.
            if (level && *level < 9)
                entry.heading_level = static_cast<uint32_t>(std::min<uint64_t>(*level, 5) + 1);
            entry.numbering = read_numbering_properties(*paragraph_properties);
        }
        entry.format = read_run_properties(find_word_child(style, "rPr"));
        table.styles.insert_or_assign(*id, std::move(entry));
    });
}

// Works in two passes: the first walks from the requested style towards its base and collects ids,
// the second applies them in reverse so the requested style has the last word. The collected views
// point into `style_id` and the table, so neither may change during the call.
ResolvedWordStyle resolve_word_style(const WordStyleTable& table, std::string_view style_id,
                                     IncludeDefaults include_defaults) {
    std::vector<std::string_view> chain;
    std::string_view id = style_id;
    while (true) {
        // An id already in the chain means a based-on cycle; the styles gathered so far are still
        // applied.
        if (std::find(chain.begin(), chain.end(), id) != chain.end())
            break;
        if (chain.size() >= MAX_STYLE_CHAIN)
            break;
        // The id is added before it is looked up, so an id missing from the table still takes part
        // in the name rule below.
        chain.push_back(id);
        auto found = table.styles.find(id);
        if (found == table.styles.end() || !found->second.based_on)
            break;
        id = *found->second.based_on;
    }
    ResolvedWordStyle resolved;
    if (include_defaults == IncludeDefaults::Yes)
        resolved.format = table.document_defaults;
    for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
        auto found = table.styles.find(*step);
        // For an id that is not in the table the id itself serves as the name: an undefined
        // "Heading2" still resolves to level 2, with no formatting of its own.
        std::string_view name = *step;
        if (found != table.styles.end()) {
            const WordStyle& style = found->second;
            merge_run_properties(resolved.format, style.format);
            if (style.heading_level)
                resolved.heading_level = style.heading_level;
            if (style.numbering)
                resolved.numbering = style.numbering;
            name = style.name;
        }
        // Runs after the outline level of the same style, so a style named "heading 2" with
        // outline level 0 ends as 2, not 1. A more derived style can still replace it in a later
        // round.
        if (std::optional<uint32_t> level = heading_level_of_name(name))
            resolved.heading_level = level;
    }
    return resolved;
}

RunFormat resolve_run_style(const WordStyleTable& table, const XmlNode& run,
                            const RunFormat& base) {
    RunFormat format = base;
    const XmlNode* properties = find_word_child(run, "rPr");
    if (properties != nullptr) {
        // Document defaults are left out here: they would be laid over `base` and undo what the
        // paragraph style had set.
        if (std::optional<std::string> style = word_attribute(*properties, "rStyle"))
            merge_run_properties(format,
                                 resolve_word_style(table, *style, IncludeDefaults::No).format);
    }
    // Direct formatting goes last so that it overrides both the character style and the paragraph.
    merge_run_properties(format, read_run_properties(properties));
    // The theme is consulted only after all merging, when no explicit font is left. A theme name
    // such as "majorHAnsi" picks the major typeface, and one that does not start with "major"
    // picks the minor. If the table lacks that typeface the font stays unset, but the theme name
    // is kept.
    if (!format.font && format.font_theme) {
        std::string_view key = format.font_theme->starts_with("major") ? "major" : "minor";
        auto typeface = table.theme_fonts.find(key);
        if (typeface != table.theme_fonts.end())
            format.font = typeface->second;
    }
    return format;
}

RunFormat read_run_properties(const XmlNode* run_properties) {
    RunFormat format;
    if (run_properties == nullptr)
        return format;
    if (const XmlNode* fonts = find_word_child(*run_properties, "rFonts")) {
        // The ascii font is preferred and hAnsi is the fallback; the theme pair below follows the
        // same order independently.
        const std::string* font = word_attribute_value(*fonts, "ascii");
        format.font = optional_copy(font ? font : word_attribute_value(*fonts, "hAnsi"));
        const std::string* theme = word_attribute_value(*fonts, "asciiTheme");
        format.font_theme =
            optional_copy(theme ? theme : word_attribute_value(*fonts, "hAnsiTheme"));
    }
    if (std::optional<std::string> size = word_attribute(*run_properties, "sz"))
        format.size_pt = read_size(*size);
    format.bold = read_toggle(*run_properties, "b");
    format.italic = read_toggle(*run_properties, "i");
    format.strike = read_toggle(*run_properties, "strike");
    // These text properties need a value: unlike the toggles above, an element without one leaves
    // the field unset.
    format.underline = word_attribute(*run_properties, "u");
    format.color = word_attribute(*run_properties, "color");
    format.highlight = word_attribute(*run_properties, "highlight");
    format.vertical_align = word_attribute(*run_properties, "vertAlign");
    return format;
}

void merge_run_properties(RunFormat& target, const RunFormat& overlay) {
    // Replacing both halves matters when the overlay names only a theme font: the inherited
    // explicit font is cleared, since it would otherwise win over the theme in resolve_run_style.
    if (overlay.font || overlay.font_theme) {
        target.font = overlay.font;
        target.font_theme = overlay.font_theme;
    }
    // The test asks whether the optional holds a value, not whether that value is true, so an
    // overlay with bold set to false replaces an inherited true.
    auto replace = [](auto& field, const auto& value) {
        if (value)
            field = value;
    };
    replace(target.size_pt, overlay.size_pt);
    replace(target.bold, overlay.bold);
    replace(target.italic, overlay.italic);
    replace(target.strike, overlay.strike);
    replace(target.underline, overlay.underline);
    replace(target.color, overlay.color);
    replace(target.highlight, overlay.highlight);
    replace(target.vertical_align, overlay.vertical_align);
}

json::JsonValue serialize_run_format(const RunFormat& format) {
    // Members are added in ascending byte order of their keys.
    std::vector<json::JsonValue::Member> members;
    put_flag(members, "bold", format.bold);
    put_text(members, "color", format.color);
    put_text(members, "font", format.font);
    put_text(members, "fontTheme", format.font_theme);
    put_text(members, "highlight", format.highlight);
    put_flag(members, "italic", format.italic);
    // JSON has no notation for infinity or NaN, so a non-finite size is written as null, while an
    // unset size adds no member at all.
    if (format.size_pt) {
        double size = *format.size_pt;
        members.emplace_back("sizePt", std::isfinite(size) ? json::JsonValue::floating(size, "")
                                                           : json::JsonValue::null());
    }
    put_flag(members, "strike", format.strike);
    put_text(members, "underline", format.underline);
    put_text(members, "verticalAlign", format.vertical_align);
    return json::JsonValue::object(std::move(members));
}

}  // namespace quillet::word
