// Word styles: run property reading, the font pair, sizes as the shortest float decimal, style
// chains with cycles and the 32-step cap, the heading name rule and theme fonts.
#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "word/docx_package.h"
#include "word/word_styles.h"

namespace quillet::word {
namespace {

// Comparing the whole record as JSON also catches a field that should have stayed unset, since
// unset fields are left out. The expected strings list their keys alphabetically.
std::string json_of(const RunFormat& format) {
    json::JsonWriter writer;
    writer.value(serialize_run_format(format));
    return writer.take();
}

// A failed parse is recorded and null is passed on, so the test goes on to its comparison.
RunFormat properties_of(std::string_view run_properties) {
    auto parsed = parse_word_part(testing::word_part_xml("w:rPr", run_properties));
    EXPECT_TRUE(parsed);
    return read_run_properties(parsed ? parsed->root() : nullptr);
}

// Fills one table from up to two parts. Without a theme the theme fonts stay unloaded.
WordStyleTable styles_of(std::string_view styles, std::string_view theme = "") {
    WordStyleTable table;
    auto parsed = parse_word_part(testing::word_part_xml("w:styles", styles));
    EXPECT_TRUE(parsed);
    if (parsed)
        load_word_styles(*parsed, table);
    if (!theme.empty()) {
        auto theme_part = parse_word_part(theme);
        EXPECT_TRUE(theme_part);
        if (theme_part)
            load_theme_fonts(*theme_part, table);
    }
    return table;
}

// Makes paragraph styles only, so tests that need a character style or a default flag write out
// the element.
std::string style(std::string_view id, std::string_view inside) {
    return "<w:style w:type=\"paragraph\" w:styleId=\"" + std::string(id) + "\">" +
           std::string(inside) + "</w:style>";
}

TEST(ReadRunProperties, ReadsEveryFieldIntoTheRecord) {
    struct Case {
        std::string_view properties;
        std::string_view json;
    };
    // Sizes are in half points, so 24 gives 12.0 and 21.3 gives 10.65. "abc" leaves the size
    // unset, while 1e40 is beyond the range of a float and is written as null. A switch is off for
    // "0", "off" and "false", and on for a missing value or other text such as "no". An attribute
    // without its w: prefix is ignored.
    const Case cases[] = {
        {"", "{}"},
        {"<w:sz w:val=\"24\"/>", R"({"sizePt":12.0})"},
        {"<w:sz w:val=\"23\"/>", R"({"sizePt":11.5})"},
        {"<w:sz w:val=\"21.3\"/>", R"({"sizePt":10.65})"},
        {"<w:sz w:val=\"abc\"/>", "{}"},
        {"<w:sz w:val=\"1e40\"/>", R"({"sizePt":null})"},
        {"<w:b w:val=\"0\"/><w:i/><w:strike w:val=\"no\"/>",
         R"({"bold":false,"italic":true,"strike":true})"},
        {"<w:b w:val=\"off\"/><w:i w:val=\"false\"/><w:strike w:val=\"\"/>",
         R"({"bold":false,"italic":false,"strike":true})"},
        {"<w:rFonts w:hAnsi=\"Arial\" w:hAnsiTheme=\"minorHAnsi\"/><w:u w:val=\"single\"/>"
         "<w:color w:val=\"FF0000\"/><w:highlight w:val=\"yellow\"/><w:vertAlign "
         "w:val=\"superscript\"/>",
         R"({"color":"FF0000","font":"Arial","fontTheme":"minorHAnsi","highlight":"yellow",)"
         R"("underline":"single","verticalAlign":"superscript"})"},
        {"<w:u/><w:color val=\"00FF00\"/>", "{}"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(json_of(properties_of(test.properties)), test.json) << test.properties;
}

// Font and theme font act as one value: an overlay that sets either replaces both. "Arial"
// therefore clears minorHAnsi, which would otherwise still be attached to a font it does not
// belong to. Bold set to false counts as set and overrides true.
TEST(MergeRunProperties, MovesTheFontPairTogether) {
    RunFormat target;
    target.font = "Body";
    target.font_theme = "minorHAnsi";
    target.bold = true;
    RunFormat overlay;
    overlay.font = "Arial";
    overlay.bold = false;
    merge_run_properties(target, overlay);
    EXPECT_EQ(json_of(target), R"({"bold":false,"font":"Arial"})");

    RunFormat theme_only;
    theme_only.font_theme = "majorBidi";
    merge_run_properties(target, theme_only);
    EXPECT_EQ(json_of(target), R"({"bold":false,"fontTheme":"majorBidi"})");
    // An empty overlay has neither half of the pair, so the target keeps its theme font.
    merge_run_properties(target, RunFormat{});
    EXPECT_EQ(json_of(target), R"({"bold":false,"fontTheme":"majorBidi"})");
}

TEST(ResolveWordStyle, FollowsChainsWithCyclesAndAtMost32Styles) {
    // A and B are based on each other, so the walk has to stop when it meets A again. Bold comes
    // from B, while A's own italic wins over the one B switches off.
    WordStyleTable cycle =
        styles_of(style("A", "<w:basedOn w:val=\"B\"/><w:rPr><w:i/></w:rPr>") +
                  style("B", "<w:basedOn w:val=\"A\"/><w:rPr><w:b/><w:i w:val=\"0\"/></w:rPr>"));
    EXPECT_EQ(json_of(resolve_word_style(cycle, "A", IncludeDefaults::No).format),
              R"({"bold":true,"italic":true})");

    // S0 based on S1 … S39: only S0 to S31 take part.
    std::string chain;
    for (int index = 0; index < 40; ++index) {
        // S31 is the 32nd style of the chain and S32 the 33rd. Italic without bold in the result
        // puts the cut exactly between them.
        std::string properties = index == 31   ? "<w:rPr><w:i/></w:rPr>"
                                 : index == 32 ? "<w:rPr><w:b/></w:rPr>"
                                               : "";
        chain += style("S" + std::to_string(index),
                       "<w:basedOn w:val=\"S" + std::to_string(index + 1) + "\"/>" + properties);
    }
    EXPECT_EQ(json_of(resolve_word_style(styles_of(chain), "S0", IncludeDefaults::No).format),
              R"({"italic":true})");
}

TEST(ResolveWordStyle, GivesHeadingLevelsByOutlineThenName) {
    // The outline level counts from 0, so H1's value 0 means heading level 1.
    WordStyleTable table = styles_of(
        style("H1", "<w:name w:val=\"heading 1\"/><w:pPr><w:outlineLvl w:val=\"0\"/></w:pPr>") +
        style("Odd", "<w:name w:val=\"heading 3\"/><w:pPr><w:outlineLvl w:val=\"1\"/></w:pPr>") +
        style("Derived", "<w:name w:val=\"Quote\"/><w:basedOn w:val=\"H1\"/>") +
        style("Deep", "<w:pPr><w:outlineLvl w:val=\"7\"/></w:pPr>") +
        style("Body", "<w:pPr><w:outlineLvl w:val=\"9\"/></w:pPr>"));
    struct Case {
        std::string_view id;
        std::optional<uint32_t> level;
    };
    // Ids missing from the table are judged by their own text, and levels are clamped to 1 to 6:
    // "heading 7" gives 6 and "heading0" gives 1. Odd has outline level 1, which would mean 2, but
    // its name "heading 3" decides. Derived takes level 1 from its base, Deep's 7 ends at 6, and
    // Body's 9 means no heading. A sign, a missing number or one too large to hold gives no level.
    const Case cases[] = {
        {"Heading2", 2},  {"Title", 1},
        {"heading 7", 6}, {"heading0", 1},
        {"Heading", {}},  {"headingx", {}},
        {"heading+", {}}, {"heading-1", {}},
        {"Odd", 3},       {"Derived", 1},
        {"Deep", 6},      {"Body", {}},
        {"HEADING 4", 4}, {"heading99999999999999999999", {}},
    };
    for (const Case& test : cases)
        EXPECT_EQ(resolve_word_style(table, test.id, IncludeDefaults::Yes).heading_level,
                  test.level)
            << test.id;
}

TEST(LoadWordStyles, TakesTheLastDefaultParagraphStyleAndDocumentDefaults) {
    WordStyleTable table = styles_of(
        "<w:docDefaults><w:rPrDefault><w:rPr><w:sz w:val=\"22\"/></w:rPr></w:rPrDefault>"
        "</w:docDefaults>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"First\"/>"
        "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Second\"/>"
        "<w:style w:type=\"paragraph\" w:default=\"true\" w:styleId=\"Third\"/>"
        "<w:style w:type=\"character\" w:default=\"1\" w:styleId=\"Chars\"/>");
    // The later of two defaults wins. Third comes after Second but does not count, because its
    // flag is "true" and not "1", and Chars is a character style.
    EXPECT_EQ(table.default_paragraph_style, "Second");
    // The document default of 22 half points appears as 11.0 only when defaults are asked for. The
    // style itself sets nothing.
    EXPECT_EQ(json_of(resolve_word_style(table, "Second", IncludeDefaults::Yes).format),
              R"({"sizePt":11.0})");
    EXPECT_EQ(json_of(resolve_word_style(table, "Second", IncludeDefaults::No).format), "{}");
    // With no default declared the table falls back to "Normal".
    EXPECT_EQ(styles_of("").default_paragraph_style, "Normal");
}

TEST(ResolveRunStyle, FillsThemeFontsAndLetsCharacterStylesClearThem) {
    constexpr std::string_view THEME =
        R"(<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:themeElements>)"
        R"(<a:fontScheme><a:majorFont><a:latin typeface="Major Face"/></a:majorFont>)"
        R"(<a:minorFont><a:latin typeface="Minor Face"/></a:minorFont></a:fontScheme>)"
        R"(</a:themeElements></a:theme>)";
    WordStyleTable table = styles_of(
        "<w:style w:type=\"character\" w:styleId=\"Plain\"><w:rPr><w:rFonts w:ascii=\"Courier\"/>"
        "</w:rPr></w:style>",
        THEME);
    // Returns the parsed part and not its root, so the caller holds the part in a variable while
    // it uses the root.
    auto run_of = [](std::string_view properties) {
        return parse_word_part(
            testing::word_part_xml("w:r", "<w:rPr>" + std::string(properties) + "</w:rPr>"));
    };
    // Stands for the format a run inherits before its own style and properties are applied.
    RunFormat themed_base;
    themed_base.font_theme = "minorHAnsi";
    struct Case {
        std::string_view properties;
        RunFormat base;
        std::string_view json;
    };
    // A theme name that starts with "major" takes the major face and others the minor one, so
    // "majo" gives "Minor Face". The Plain style names a font directly, which clears the inherited
    // theme font. With no run properties the inherited theme name stays and supplies the face.
    const Case cases[] = {
        {"<w:rFonts w:asciiTheme=\"minorHAnsi\"/>",
         {},
         R"({"font":"Minor Face","fontTheme":"minorHAnsi"})"},
        {"<w:rFonts w:asciiTheme=\"majorBidi\"/>",
         {},
         R"({"font":"Major Face","fontTheme":"majorBidi"})"},
        {"<w:rFonts w:asciiTheme=\"majo\"/>", {}, R"({"font":"Minor Face","fontTheme":"majo"})"},
        {"<w:rStyle w:val=\"Plain\"/>", themed_base, R"({"font":"Courier"})"},
        {"", themed_base, R"({"font":"Minor Face","fontTheme":"minorHAnsi"})"},
    };
    for (const Case& test : cases) {
        auto run = run_of(test.properties);
        ASSERT_TRUE(run);
        EXPECT_EQ(json_of(resolve_run_style(table, *run->root(), test.base)), test.json)
            << test.properties;
    }
    auto without_theme = run_of("<w:rFonts w:asciiTheme=\"minorHAnsi\"/>");
    ASSERT_TRUE(without_theme);
    // With no theme loaded there is no face to fill in, so the theme name stands alone and font
    // stays unset.
    EXPECT_EQ(json_of(resolve_run_style(WordStyleTable{}, *without_theme->root(), {})),
              R"({"fontTheme":"minorHAnsi"})");
}

}  // namespace
}  // namespace quillet::word
