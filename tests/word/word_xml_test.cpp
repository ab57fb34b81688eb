// Word XML access: parsing limits, namespace-exact element and attribute lookup, numbering
// references, Markdown escaping and the extraction record's JSON form.
#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "word/docx_package.h"
#include "word/word_extraction.h"
#include "word/word_styles.h"
#include "word/word_xml.h"

namespace quillet::word {
namespace {

using testing::WORD_NAMESPACES;

// Nearly every refusal tested here starts with this prefix. The nesting depth refusal is the
// exception: it comes back as the bare DEPTH_MESSAGE sentence.
constexpr std::string_view PARSE_PREFIX = "Word XML could not be parsed completely: ";
constexpr std::string_view DEPTH_MESSAGE = "Word XML exceeds the supported nesting depth.";

// Declares the prefixes on the root so that test fragments can stay short. The content is pasted
// in verbatim, so it has to be well-formed XML itself.
std::string with_namespaces(std::string_view root_content) {
    return "<w:root " + std::string(WORD_NAMESPACES) + ">" + std::string(root_content) +
           "</w:root>";
}

TEST(ParseWordPart, RefusesDocumentTypesAndMalformedText) {
    // A document type is refused with or without an entity in it. The last two inputs have no root
    // element: one is empty, the other holds only a declaration and a comment.
    for (std::string_view text : {
             std::string_view("<!DOCTYPE a []><a/>"),
             std::string_view("<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>"),
             std::string_view("<a><b></a>"),
             std::string_view(""),
             std::string_view("<?xml version=\"1.0\"?><!-- only a comment -->"),
         }) {
        auto parsed = parse_word_part(text);
        ASSERT_FALSE(parsed) << text;
        EXPECT_TRUE(parsed.error().starts_with(PARSE_PREFIX)) << parsed.error();
    }
    // The exact sentence is pinned only for document types; the loop above checks just the prefix
    // for the other inputs.
    EXPECT_EQ(parse_word_part("<!DOCTYPE a []><a/>").error(),
              std::string(PARSE_PREFIX) + "document type declarations are not allowed");
}

TEST(ParseWordPart, CountsNodesUpTo250000) {
    // The root, then alternating element and comment nodes; adjacent text and CDATA are one node.
    auto part_with_nodes = [](size_t nodes) {
        std::string text = "<a>";
        // Counting starts at 1 because the root is already one node, so the part has exactly
        // `nodes` nodes. Odd steps add an element and even steps a comment, which leaves no text
        // that could merge and upset the count.
        for (size_t index = 1; index < nodes; ++index)
            text += index % 2 ? "<b/>" : "<!---->";
        return text + "</a>";
    };
    EXPECT_TRUE(parse_word_part(part_with_nodes(250'000)));
    auto refused = parse_word_part(part_with_nodes(250'001));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), std::string(PARSE_PREFIX) + "the part has more than 250,000 nodes");

    std::string merged = "<a>";
    // Runs from 2 to 249,999 and so adds 249,998 elements. With the root that makes 249,999,
    // leaving room for exactly one more node.
    for (size_t index = 2; index < 250'000; ++index)
        merged += "<b/>";
    merged += "x<![CDATA[y]]>z&amp;</a>";  // one text node: exactly 250,000 nodes in all
    auto parsed = parse_word_part(merged);
    ASSERT_TRUE(parsed) << parsed.error();
    // The text, the CDATA section and the decoded entity must end up in one node. Counted
    // separately they would pass the limit and the parse would fail.
    EXPECT_EQ(parsed->root()->last_child->text, "xyz&");
}

TEST(ParseWordPart, AllowsElements127DeepButNoChildBelowThem) {
    // Puts `innermost` inside 127 open elements, so whatever it holds sits at level 128. The empty
    // string gives the deepest part that is still accepted.
    auto nested = [](std::string_view innermost) {
        std::string text;
        for (int level = 0; level < 127; ++level)
            text += "<e>";
        text += innermost;
        for (int level = 0; level < 127; ++level)
            text += "</e>";
        return text;
    };
    EXPECT_TRUE(parse_word_part(nested("")));
    // The limit holds for each of these node kinds, not just for elements: text, a comment or a
    // processing instruction at level 128 is refused too.
    for (std::string_view child : {"text", "<!--c-->", "<?pi x?>", "<f/>"}) {
        auto parsed = parse_word_part(nested(child));
        ASSERT_FALSE(parsed) << child;
        EXPECT_EQ(parsed.error(), DEPTH_MESSAGE);
    }
}

TEST(WordElements, MatchOnlyTheWordNamespaceForms) {
    // The four candidates are a `p` without a namespace, one whose namespace merely begins with
    // the Word one, and the transitional and strict forms. There is no white space between them,
    // so each sibling is an element and the results line up by position.
    auto parsed = parse_word_part(
        "<root xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:s=\"http://purl.oclc.org/ooxml/wordprocessingml/main\" "
        "xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/mainx\">"
        "<p/><x:p/><w:p/><s:p/></root>");
    ASSERT_TRUE(parsed);
    std::vector<bool> matches;
    for (const XmlNode* child = parsed->root()->first_child; child; child = child->next_sibling)
        matches.push_back(is_word_element(*child, "p"));
    EXPECT_EQ(matches, (std::vector<bool>{false, false, true, true}));
    // The lookup has to pass over the two foreign `p` elements and return the third child, the
    // first real match.
    EXPECT_EQ(find_word_child(*parsed->root(), "p"),
              parsed->root()->first_child->next_sibling->next_sibling);
}

TEST(WordElements, ReadValTransitionalFirstAndNeverWithoutNamespace) {
    // On `pStyle` the strict attribute is written first, so a lookup that took the first match in
    // document order would return the wrong value.
    auto parsed = parse_word_part(
        "<w:root xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:s=\"http://purl.oclc.org/ooxml/wordprocessingml/main\">"
        "<w:jc val=\"left\"/><w:pStyle s:val=\"strict\" w:val=\"transitional\"/>"
        "<w:ind s:val=\"only-strict\"/><w:b w:val=\"\"/></w:root>");
    ASSERT_TRUE(parsed);
    const XmlNode& root = *parsed->root();
    // The name given is that of a child of `root`, whose `val` is returned. An unqualified `val`
    // counts as absent.
    EXPECT_EQ(word_attribute(root, "jc"), std::nullopt);
    EXPECT_EQ(word_attribute(root, "pStyle"), "transitional");
    EXPECT_EQ(word_attribute(root, "ind"), "only-strict");
    // An empty value is still a value, and callers can tell it from a missing attribute or a
    // missing child, which give nullopt.
    EXPECT_EQ(word_attribute(root, "b"), "");
    EXPECT_EQ(word_attribute(root, "missing"), std::nullopt);
}

TEST(ReadNumberingProperties, ReadsIdAndLevel) {
    struct Case {
        std::string_view numbering;
        std::optional<NumberingReference> expected;
    };
    // The id decides whether there is a reference at all: a missing id or "0" gives nullopt, even
    // with a level present. A level never invalidates the reference: "+2" reads as 2, while a
    // negative, digitless, overflowing or missing level falls back to 0.
    const Case cases[] = {
        {"<w:numPr><w:numId w:val=\"0\"/><w:ilvl w:val=\"1\"/></w:numPr>", std::nullopt},
        {"<w:numPr><w:numId w:val=\"5\"/><w:ilvl w:val=\"+2\"/></w:numPr>",
         NumberingReference{"5", 2}},
        {"<w:numPr><w:numId w:val=\"5\"/><w:ilvl w:val=\"-1\"/></w:numPr>",
         NumberingReference{"5", 0}},
        {"<w:numPr><w:numId w:val=\"5\"/><w:ilvl w:val=\"+\"/></w:numPr>",
         NumberingReference{"5", 0}},
        {"<w:numPr><w:numId w:val=\"7\"/><w:ilvl w:val=\"99999999999999999999\"/></w:numPr>",
         NumberingReference{"7", 0}},
        {"<w:numPr><w:numId w:val=\"5\"/></w:numPr>", NumberingReference{"5", 0}},
        {"<w:numPr><w:ilvl w:val=\"1\"/></w:numPr>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& test : cases) {
        auto parsed = parse_word_part(with_namespaces(test.numbering));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(read_numbering_properties(*parsed->root()), test.expected) << test.numbering;
    }
}

TEST(EscapeMarkdown, EscapesTheTenSyntaxCharactersOnly) {
    EXPECT_EQ(escape_markdown("a_b*c\\d"), "a\\_b\\*c\\\\d");
    // All ten characters in one string. Each gets exactly one backslash, and the backslash in the
    // input is itself doubled, so inserted backslashes must not be escaped again.
    EXPECT_EQ(escape_markdown("#*<>[\\]_`~"), "\\#\\*\\<\\>\\[\\\\\\]\\_\\`\\~");
    // Characters that have a meaning in Markdown only in some positions, and an existing entity,
    // pass through unchanged.
    EXPECT_EQ(escape_markdown("(x)! - 1. &amp; é"), "(x)! - 1. &amp; é");
}

TEST(SerializeWordExtraction, WritesTheMembersInDeclaredOrder) {
    // Empty lists are written as empty arrays, not left out, so readers find all four members in
    // every record.
    EXPECT_EQ(serialize_word_extraction({}),
              R"({"markdown":"","paragraphs":[],"sections":[],"warnings":[]})");
    WordExtraction extraction;
    extraction.markdown = "a\n\"b\"";
    // An empty object and an empty array show that paragraphs and sections are written as the JSON
    // values they hold, without a fixed shape.
    extraction.paragraphs.push_back(json::JsonValue::object());
    extraction.sections.push_back(json::JsonValue::array());
    extraction.warnings = {"w"};
    EXPECT_EQ(serialize_word_extraction(extraction),
              R"({"markdown":"a\n\"b\"","paragraphs":[{}],"sections":[[]],"warnings":["w"]})");
}

TEST(WordExtractionLength, EqualsTheSerialisedLengthAfterEveryStep) {
    WordExtraction extraction;
    extraction.warnings = {std::string(EXTRACTION_NOTE), "quote \" and \\"};
    // Built after the warnings are set, so the starting total already has to include them and
    // their escaped quote and backslash.
    WordExtractionLength length(extraction);
    EXPECT_EQ(length.total(), serialize_word_extraction(extraction).size());
    auto paragraph = [](std::string text) {
        return json::JsonValue::object({{"text", json::JsonValue::string(std::move(text))},
                                        {"list", json::JsonValue::null()}});
    };
    // The pieces cover short escapes, control characters, non-ASCII text and the empty string. The
    // explicit length 5 keeps the embedded NUL, where a plain C string would end after "nul".
    const std::string pieces[] = {"plain", "tab\tline\nfeed\r", std::string("nul\0\x01", 5),
                                  "é \"quoted\" \\ \b\f", ""};
    for (const std::string& piece : pieces) {
        extraction.markdown += piece;
        // Two paragraphs are added in each step, so one update has to account for several new
        // items as well as their separating commas.
        extraction.paragraphs.push_back(paragraph(piece));
        extraction.paragraphs.push_back(paragraph(piece + "x"));
        // Sections grow only in some steps: "plain" has 5 bytes and adds one, the tab piece has 14
        // and adds none. The total must hold whether or not a list changed.
        if (piece.size() % 2)
            extraction.sections.push_back(
                json::JsonValue::object({{"part", json::JsonValue::string(piece)},
                                         {"properties", json::JsonValue::array()}}));
        // Called after the record has grown, with just the text appended to the Markdown. Skipping
        // a step or passing other text would leave the running total out of line with the record.
        length.update(extraction, piece);
        EXPECT_EQ(length.total(), serialize_word_extraction(extraction).size()) << piece;
    }
}

}  // namespace
}  // namespace quillet::word
