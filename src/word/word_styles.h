// Word styles and run formatting: the style table, document defaults and theme fonts of a
// package, how a style id resolves through its based-on chain, and the formatting record every
// run reports. Only bold, italic and strike reach the Markdown; all fields reach the records.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/json_value.h"
#include "word/word_xml.h"

namespace quillet::word {

// The formatting of one run; every field may be unset.
struct RunFormat {
    std::optional<std::string> font;
    std::optional<std::string> font_theme;
    // Points as the shortest decimal that reads back as the same 32-bit float (sz "21.3" gives
    // 10.65, never 10.649999618530273); may be non-finite, which the JSON form writes as null.
    std::optional<double> size_pt;
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<bool> strike;
    std::optional<std::string> underline;
    std::optional<std::string> color;
    std::optional<std::string> highlight;
    std::optional<std::string> vertical_align;

    bool operator==(const RunFormat&) const = default;
};

// One entry of the style table.
struct WordStyle {
    std::optional<uint32_t> heading_level;  // 1 to 6
    std::string name;                       // the style's name, else its id
    std::optional<std::string> based_on;
    RunFormat format;
    std::optional<NumberingReference> numbering;
};

struct ResolvedWordStyle {
    std::optional<uint32_t> heading_level;
    RunFormat format;
    std::optional<NumberingReference> numbering;
};

// Most styles one based-on chain visits.
inline constexpr size_t MAX_STYLE_CHAIN = 32;

// What the extraction keeps of a package's styles part and theme.
struct WordStyleTable {
    std::string default_paragraph_style = "Normal";
    RunFormat document_defaults;
    std::map<std::string, WordStyle, std::less<>> styles;
    std::map<std::string, std::string, std::less<>> theme_fonts;  // "major", "minor" -> typeface
};

// Reads the major and minor Latin typefaces of a theme part into `table.theme_fonts`.
void load_theme_fonts(const XmlDocument& theme, WordStyleTable& table);

// Reads the document defaults, the default paragraph style and every style of a styles part.
void load_word_styles(const XmlDocument& styles, WordStyleTable& table);

enum class IncludeDefaults { No, Yes };

// Resolves a style id through at most MAX_STYLE_CHAIN based-on steps (a cycle stops the chain);
// more derived styles override, and within one style the name rule ("Title", "heading N")
// applies after the outline level. Paragraph styles include the document defaults; character
// styles do not.
ResolvedWordStyle resolve_word_style(const WordStyleTable& table, std::string_view style_id,
                                     IncludeDefaults include_defaults);

// The effective formatting of a run over its paragraph's `base`: character style, then direct
// formatting, then a theme font for an unset font.
RunFormat resolve_run_style(const WordStyleTable& table, const XmlNode& run, const RunFormat& base);

// The run properties of an `rPr` element; every field unset for nullptr.
RunFormat read_run_properties(const XmlNode* run_properties);

// Lays `overlay` over `target`: the font pair moves together, every other set field replaces.
void merge_run_properties(RunFormat& target, const RunFormat& overlay);

// The JSON object of a format: one member per set field, keys in ascending byte order.
json::JsonValue serialize_run_format(const RunFormat& format);

}  // namespace quillet::word
