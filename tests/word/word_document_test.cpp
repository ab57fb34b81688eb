// Word extraction end to end on small real packages: paragraphs and run groups, headings and
// lists across parts, tables, notes, part order and joins, and the package-side limits.
#include <gtest/gtest.h>

#include "base/json_writer.h"
#include "base/office_archive.h"
#include "word/docx_package.h"
#include "word/word_document.h"
#include "word/word_paragraph.h"

namespace quillet::word {
namespace {

using testing::DocxPackage;
using testing::paragraph;
using testing::word_part_xml;

// Folds both outcomes into one string, so a test can compare a success or a failure with a single
// EXPECT_EQ. The "ERROR: " prefix keeps a failure from passing as Markdown; records, sections and
// warnings are dropped here.
std::string extract_markdown(const DocxPackage& package) {
    auto extracted = extract_word_document(package.bytes());
    if (!extracted)
        return "ERROR: " + extracted.error();
    return extracted->markdown;
}

// The fragment lands inside w:body, where document_xml declares the prefixes w, r, wp, a and pic.
// Another prefix must be declared in the fragment itself, as the v:shape case does.
std::string body_markdown(std::string_view body) {
    return extract_markdown(DocxPackage().body(body));
}

// Gives the bare error text without the prefix of extract_markdown. An unexpected success becomes
// "no error", so the comparison fails with a readable message and error() is not called on a
// result that holds a value.
std::string extraction_error(const DocxPackage& package) {
    auto extracted = extract_word_document(package.bytes());
    return extracted ? std::string("no error") : extracted.error();
}

// Serialises a value so that whole records can be compared as text. The comparison is exact, so
// expected strings must match the writer's key order and spacing.
std::string json_of(const json::JsonValue& value) {
    json::JsonWriter writer;
    writer.value(value);
    return writer.take();
}

// Both arguments go into the XML unescaped: properties must be complete elements, and a raw & or <
// in the text would break the part. xml:space="preserve" marks the blanks at the edges as
// significant, which the whitespace cases depend on.
std::string run(std::string_view properties, std::string_view text) {
    return "<w:r><w:rPr>" + std::string(properties) + "</w:rPr><w:t xml:space=\"preserve\">" +
           std::string(text) + "</w:t></w:r>";
}

// The w:pPr element comes first in the paragraph, ahead of the runs. The second argument is raw
// XML, so several run() results can be concatenated into it.
std::string styled_paragraph(std::string_view paragraph_properties, std::string_view runs) {
    return "<w:p><w:pPr>" + std::string(paragraph_properties) + "</w:pPr>" + std::string(runs) +
           "</w:p>";
}

// Takes the list number first and the level second, although the XML holds them the other way
// round. Both are string views, so swapped arguments would still compile.
std::string list_properties(std::string_view num_id, std::string_view level) {
    return "<w:numPr><w:ilvl w:val=\"" + std::string(level) + "\"/><w:numId w:val=\"" +
           std::string(num_id) + "\"/></w:numPr>";
}

// List 1 uses abstract list 1, whose level 0 starts at 3. Level 2 is defined twice to show that
// the later definition, starting at 7, counts. List 2 points to abstract list 9, which is not
// defined, so its items fall back to a bullet. The heading and list tests share this data, so
// changing a start value alters the expected text of both.
constexpr std::string_view NUMBERING =
    "<w:abstractNum w:abstractNumId=\"1\">"
    "<w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/><w:numFmt w:val=\"decimal\"/></w:lvl>"
    "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/></w:lvl>"
    "<w:lvl w:ilvl=\"2\"><w:numFmt w:val=\"lowerRoman\"/></w:lvl>"
    "<w:lvl w:ilvl=\"2\"><w:start w:val=\"7\"/><w:numFmt w:val=\"upperLetter\"/></w:lvl>"
    "</w:abstractNum>"
    "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>"
    "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"9\"/></w:num>";

TEST(WordParagraphs, ConvertRunsGroupsAndEmphasis) {
    struct Case {
        std::string body;
        std::string_view markdown;
    };
    const std::string bold = "<w:b/>";
    // Neighbouring runs of equal emphasis share one pair of markers, and a colour difference does
    // not split them, but a comment or stray text between the runs does. For "a ", bold " b " and
    // "c", the blanks of the middle run move outside its markers, giving "a  **b** c". Deleted and
    // moved-away text and field instructions disappear, while inserted text and the field result
    // "7" stay. A note reference without an id is labelled "?", and a picture without a
    // description is called "Image" whatever its name attribute says.
    const Case cases[] = {
        {"<w:p>" + run(bold, "Hello ") + run(bold + "<w:color w:val=\"FF0000\"/>", "world") +
             "</w:p>",
         "**Hello world**"},
        {"<w:p>" + run(bold, "A run longer than a short string ") +
             run(bold, "and a second long run") + "</w:p>",
         "**A run longer than a short string and a second long run**"},
        {"<w:p>" + run(bold, "Hello") + "<!-- c -->" + run(bold, "world") + "</w:p>",
         "**Hello****world**"},
        {"<w:p>" + run(bold, "Hello") + " " + run(bold, "world") + "</w:p>", "**Hello****world**"},
        {"<w:p>" + run("<w:b/><w:i/><w:strike/>", "x") + "</w:p>", "~~***x***~~"},
        {"<w:p>" + run("", "a ") + run(bold, " b ") + run("", "c") + "</w:p>", "a  **b** c"},
        {"<w:p>" + run(bold, "   ") + "</w:p>", ""},
        {"<w:p>" + run("", "1_2*3 [x] #") + "</w:p>", "1\\_2\\*3 \\[x\\] \\#"},
        {"<w:p><w:r><w:t>a<!--c-->b</w:t><w:tab/><w:t>c</w:t><w:br/><w:t>d</w:t></w:r></w:p>",
         "a\tc\nd"},
        {"<w:p><w:del><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins>" + run("", "kept") +
             "</w:ins><w:moveFrom>" + run("", "moved") + "</w:moveFrom></w:p>",
         "kept"},
        {"<w:p><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE "
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
             run("", "7") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r></w:p>",
         "7"},
        {"<w:p><w:sdt><w:sdtContent>" + run("", "in control") + "</w:sdtContent></w:sdt></w:p>",
         "in control"},
        {"<w:p>" + run("", "a") + "<w:r><w:footnoteReference w:id=\"2\"/></w:r>" +
             "<w:r><w:t>b_</w:t><w:endnoteReference/></w:r></w:p>",
         "a[^footnoteReference-2]b\\_[^endnoteReference-?]"},
        {"<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"1\" name=\"P\" descr=\"Logo\"/>"
         "<a:graphic><a:graphicData><pic:pic><pic:nvPicPr><pic:cNvPr id=\"0\" name=\"x\"/>"
         "</pic:nvPicPr></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>",
         "\\[Image: Logo\\]\\[Image: Image\\]"},
        {"<w:p><w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\"/></w:pict></w:r>"
         "</w:p>",
         ""},
    };
    // EXPECT_EQ lets the remaining cases run after a mismatch, and the streamed body identifies
    // the case that failed.
    for (const Case& test : cases)
        EXPECT_EQ(body_markdown(test.body), test.markdown) << test.body;
}

TEST(WordParagraphs, EmphasizeKeepsMarkersInsideWhitespace) {
    RunFormat bold;
    bold.bold = true;
    // Markdown does not read ** followed by a blank as opening emphasis, so the outer whitespace
    // has to end up outside the markers.
    EXPECT_EQ(emphasize(" x ", bold), " **x** ");
    // Text of blanks alone comes back unchanged, because wrapping it would leave bare markers
    // around nothing.
    EXPECT_EQ(emphasize("   ", bold), "   ");
    // Newline and tab count as outer whitespace too. The underscore comes back escaped, so callers
    // must not escape the text again.
    EXPECT_EQ(emphasize("\n_a\t", bold), "\n**\\_a**\t");
}

TEST(WordParagraphs, WriteRecordsWithRunsAndProperties) {
    // The italic sits in the run properties of the paragraph, not in a run, and reaches both runs:
    // the bold one becomes bold italic and the plain one italic. The third run holds just a field
    // instruction and leaves no run record.
    auto extracted = extract_word_document(
        DocxPackage()
            .body(
                styled_paragraph("<w:jc w:val=\"center\"/><w:rPr><w:i/></w:rPr>",
                                 run("<w:b w:val=\"1\" w:val2=\"x\"/>", "Hi ") +
                                     "<w:r><w:t>there</w:t></w:r><w:r><w:instrText>X</w:instrText>"
                                     "</w:r>") +
                "<w:p/><w:sectPr><w:pgSz w:w=\"12240\"/></w:sectPr>")
            .bytes());
    // Must be an ASSERT, since the lines below dereference the result.
    ASSERT_TRUE(extracted) << extracted.error();
    EXPECT_EQ(extracted->markdown, "***Hi*** *there*");
    // The body has two paragraphs, but the empty w:p yields no record.
    ASSERT_EQ(extracted->paragraphs.size(), 1u);
    // Properties form one flat list in document order, with nested elements after their parent:
    // jc, rPr, then the i inside rPr. Prefixes are stripped from element and attribute names. The
    // run text keeps its trailing blank and carries no markers, and format names just the flags
    // that are set.
    EXPECT_EQ(
        json_of(extracted->paragraphs[0]),
        R"({"alignment":"center","headingLevel":null,"list":null,"part":"word/document.xml",)"
        R"("properties":[{"attributes":{"val":"center"},"name":"jc"},{"attributes":{},"name":"rPr"},)"
        R"({"attributes":{},"name":"i"}],"runs":[{"format":{"bold":true,"italic":true},)"
        R"("properties":[{"attributes":{"val":"1","val2":"x"},"name":"b"}],"text":"Hi "},)"
        R"({"format":{"italic":true},"properties":[],"text":"there"}],"style":"Normal","text":"Hi there"})");
    ASSERT_EQ(extracted->sections.size(), 1u);
    EXPECT_EQ(
        json_of(extracted->sections[0]),
        R"({"part":"word/document.xml","properties":[{"attributes":{"w":"12240"},"name":"pgSz"}]})");
    // A successful extraction still carries this one note, so an empty warnings list would be a
    // change in behaviour.
    EXPECT_EQ(extracted->warnings, std::vector<std::string>{std::string(EXTRACTION_NOTE)});
    // Pins the length of the note in bytes; any edit that changes its length must update this
    // number.
    EXPECT_EQ(EXTRACTION_NOTE.size(), 335u);
}

// Without their prefixes, w:left and x:left both become "left" and collide. The later one in the
// document replaces the earlier, so the value is "2".
TEST(WordParagraphs, KeepTheLaterOfTwoEqualAttributeNames) {
    auto parsed = parse_word_part(
        "<w:pPr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
        "xmlns:x=\"urn:x\"><w:ind w:left=\"1\" x:left=\"2\" w:right=\"3\"/></w:pPr>");
    ASSERT_TRUE(parsed);
    // There is no whitespace between the root tag and w:ind, so first_child is the w:ind element
    // itself.
    EXPECT_EQ(json_of(word_element_to_json(*parsed->root()->first_child)),
              R"({"attributes":{"left":"2","right":"3"},"name":"ind"})");
}

TEST(WordParagraphs, WriteHeadingsByOutlineLevelAndStyle) {
    DocxPackage package;
    package.add("word/styles.xml",
                word_part_xml("w:styles",
                              "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name "
                              "w:val=\"heading 1\"/></w:style>"
                              "<w:style w:type=\"paragraph\" w:styleId=\"Numbered\"><w:pPr>" +
                                  list_properties("1", "0") + "</w:pPr></w:style>"));
    package.add("word/numbering.xml", word_part_xml("w:numbering", NUMBERING));
    package.body(styled_paragraph("<w:outlineLvl w:val=\"2\"/>", run("", "three")) +
                 styled_paragraph("<w:outlineLvl w:val=\"7\"/>", run("", "six")) +
                 styled_paragraph("<w:pStyle w:val=\"Heading1\"/><w:outlineLvl w:val=\"9\"/>",
                                  run("", "plain")) +
                 styled_paragraph("<w:pStyle w:val=\"Heading1\"/>", run("", "one")) +
                 styled_paragraph("<w:pStyle w:val=\"Heading1\"/>" + list_properties("1", "0"),
                                  run("", "listed")) +
                 styled_paragraph("<w:pStyle w:val=\"Numbered\"/><w:numPr><w:numId w:val=\"0\"/>"
                                  "</w:numPr>",
                                  run("", "off")));
    auto extracted = extract_word_document(package.bytes());
    ASSERT_TRUE(extracted) << extracted.error();
    // Outline levels count from 0: value 2 gives three marks, and 7 would give eight but is capped
    // at six. Value 9 means body text and overrides the Heading1 style. A heading that is also a
    // list item is written as the list item, and numId 0 switches off the list inherited from the
    // Numbered style.
    EXPECT_EQ(extracted->markdown, "### three\n\n###### six\n\nplain\n\n# one\n\n3. listed\n\noff");
    // Checks the records separately because they keep what the Markdown drops: "listed" is written
    // as "3. listed" yet still has heading level 1. A list is stored as its number in text form
    // plus a numeric level.
    std::vector<std::string> levels_and_lists;
    for (const json::JsonValue& record : extracted->paragraphs)
        levels_and_lists.push_back(json_of(*record.find("headingLevel")) + " " +
                                   json_of(*record.find("list")));
    EXPECT_EQ(levels_and_lists, (std::vector<std::string>{"3 null", "6 null", "null null", "1 null",
                                                          "1 [\"1\",0]", "null null"}));
}

TEST(WordParagraphs, NumberListsPerLevelAcrossPartsWithoutRestarting) {
    DocxPackage package;
    package.add("word/numbering.xml", word_part_xml("w:numbering", NUMBERING));
    auto item = [](std::string_view num_id, std::string_view level, std::string_view text) {
        return styled_paragraph(list_properties(num_id, level), run("", text));
    };
    package.body(item("1", "0", "a") + item("1", "1", "nested") + item("1", "0", "   ") +
                 item("1", "0", "b") + item("1", "2", "roman") + item("1", "2", "again") +
                 item("2", "0", "no abstract") + item("1", "12", "deep") + item("3", "0", "x"));
    package.add("word/header1.xml", word_part_xml("w:hdr", item("1", "0", "c")));
    // Level 0 starts at 3, the blank item uses up no number, so b is 4, and the header continues
    // with 5 because counters carry over between parts. Roman and letter formats are both written
    // as decimals. Level 12 has no definition and becomes a bullet, its indent stopping at 32
    // spaces, eight steps of four. List 3 does not exist and is a bullet as well.
    EXPECT_EQ(extract_markdown(package),
              "3. a\n\n    - nested\n\n4. b\n\n        7. roman\n\n        8. again\n\n- no "
              "abstract\n\n                                - deep\n\n- x\n\n\n## header1\n\n5. c");
}

TEST(WordParagraphs, LinkOnlyAbsoluteWebAndMailTargetsOfThePartsOwnRelationships) {
    auto link = [](std::string_view id, std::string_view content) {
        return "<w:hyperlink r:id=\"" + std::string(id) + "\">" + std::string(content) +
               "</w:hyperlink>";
    };
    // Both parts use rId1 for different targets, so an id looked up in the wrong part's
    // relationships would show up as a wrong address.
    DocxPackage package;
    package.add("word/_rels/document.xml.rels",
                testing::relationships_xml({{"rId1", "https://body.example/a b(c)"},
                                            {"rId2", "file:///etc/passwd"},
                                            {"rId3", "mailto:someone@example.com"},
                                            {"rId4", "relative/page.html"},
                                            {"rId5", "HTTP://Upper.example"},
                                            {"rId6", "http://[bad"}}));
    package.add("word/_rels/header1.xml.rels",
                testing::relationships_xml({{"rId1", "https://header.example/"}}));
    package.body("<w:p>" + link("rId1", run("<w:b/>", "bold_link")) + "</w:p>" + "<w:p>" +
                 link("rId2", run("", "file")) + link("rId3", run("", " mail")) +
                 link("rId4", run("", " relative")) + link("rId9", run("", " missing")) +
                 "<w:hyperlink w:anchor=\"top\">" + run("", " bookmark") + "</w:hyperlink></w:p>" +
                 "<w:p>" + link("rId5", "") + link("rId6", run("", "bad")) + "</w:p>");
    package.add("word/header1.xml",
                word_part_xml("w:hdr", "<w:p>" + link("rId1", run("", "home")) + "</w:p>"));
    auto extracted = extract_word_document(package.bytes());
    ASSERT_TRUE(extracted) << extracted.error();
    // The blank and parentheses in the first target are percent-encoded, since they could end a
    // Markdown link destination early. A refused, malformed or missing target loses the link but
    // keeps its text. The scheme test ignores case and leaves the address as written, and a link
    // without content still yields empty brackets.
    EXPECT_EQ(extracted->markdown,
              "[**bold\\_link**](https://body.example/a%20b%28c%29)\n\n"
              "file[ mail](mailto:someone@example.com) relative missing bookmark\n\n"
              "[](HTTP://Upper.example)bad\n\n\n"
              "## header1\n\n[home](https://header.example/)");
    // The record holds the plain text, with neither the link, the bold markers nor the escaped
    // underscore.
    EXPECT_EQ(*extracted->paragraphs[0].find("text"), json::JsonValue::string("bold_link"));
}

TEST(WordTables, WritePaddedRowsSpansAndEscapes) {
    // An empty span leaves out w:tcPr altogether. The span is passed as text so that invalid
    // values such as "x" can be tested.
    auto cell = [](std::string_view content, std::string_view span = "") {
        std::string properties =
            span.empty() ? ""
                         : "<w:tcPr><w:gridSpan w:val=\"" + std::string(span) + "\"/></w:tcPr>";
        return "<w:tc>" + properties + std::string(content) + "</w:tc>";
    };
    auto row = [](std::string cells) { return "<w:tr>" + cells + "</w:tr>"; };
    struct Case {
        std::string body;
        std::string_view markdown;
    };
    // The widest row sets the column count: rows of 2, 3 and 1 cells are all padded to 3. A span
    // of 3 gives one filled and two empty cells, while "x" and "0" count as 1. Rows without cells
    // still produce one column, but a table without rows produces nothing. A nested table is
    // rendered first, then its pipes are escaped and its line breaks become <br>.
    const Case cases[] = {
        {"<w:tbl><w:tblPr/><w:tblGrid/>" + row(cell(paragraph("x")) + cell(paragraph("y"))) +
             row(cell(paragraph("1")) + cell(paragraph("2")) + cell(paragraph("3"))) +
             row(cell(paragraph("a"))) + "</w:tbl>",
         "| x | y |  |\n| --- | --- | --- |\n| 1 | 2 | 3 |\n| a |  |  |"},
        {"<w:tbl>" + row(cell(paragraph("A") + paragraph("B")) + cell(paragraph("a|b"))) +
             "</w:tbl>",
         "| A<br><br>B | a\\|b |\n| --- | --- |"},
        {"<w:tbl>" + row(cell(paragraph("s"), "3")) + row(cell(paragraph("t"), "x")) +
             row(cell(paragraph("u"), "0")) + "</w:tbl>",
         "| s |  |  |\n| --- | --- | --- |\n| t |  |  |\n| u |  |  |"},
        {"<w:tbl>" + row("") + row("") + "</w:tbl>" + paragraph("after"),
         "|  |\n|  |\n|  |\n\nafter"},
        {"<w:tbl><w:tblPr/></w:tbl>" + paragraph("only"), "only"},
        {"<w:tbl>" +
             row(cell("<w:tbl>" + row(cell(paragraph("i")) + cell(paragraph("j"))) + "</w:tbl>")) +
             "</w:tbl>",
         "| \\| i \\| j \\|<br>\\| --- \\| --- \\| |\n| --- |"},
        {"<w:del><w:tbl>" + row(cell(paragraph("gone"))) + "</w:tbl></w:del>", ""},
    };
    for (const Case& test : cases)
        EXPECT_EQ(body_markdown(test.body), test.markdown) << test.body;
    // One past the largest accepted span fails the whole document; the column count is not cut
    // down to fit.
    EXPECT_EQ(body_markdown("<w:tbl>" + row(cell(paragraph("wide"), "101")) + "</w:tbl>"),
              "ERROR: Word table span exceeds extraction limits.");
    // A span of 100 is still accepted. Comparing the first 12 characters, the text cell, one empty
    // cell and the start of the next, avoids spelling out the full row.
    EXPECT_EQ(
        body_markdown("<w:tbl>" + row(cell(paragraph("wide"), "100")) + "</w:tbl>").substr(0, 12),
        "| wide |  | ");
}

TEST(WordBlocks, RefuseNestingPast64Containers) {
    // Opens and closes the same number of wrappers, so the XML stays well formed and depth is the
    // one thing that varies.
    auto wrapped = [](int wrappers) {
        std::string body;
        for (int level = 0; level < wrappers; ++level)
            body += "<w:customXml>";
        body += paragraph("deep");
        for (int level = 0; level < wrappers; ++level)
            body += "</w:customXml>";
        return body;
    };
    // The two calls sit on either side of the boundary: 63 wrappers around a paragraph pass, and
    // one more is refused.
    EXPECT_EQ(body_markdown(wrapped(63)), "deep");
    EXPECT_EQ(body_markdown(wrapped(64)),
              "ERROR: Word layout exceeds the supported nesting depth.");
}

TEST(WordBlocks, WriteNoteDefinitionsWithIndentedContinuations) {
    DocxPackage package;
    package.body(paragraph("Body"));
    package.add(
        "word/footnotes.xml",
        word_part_xml("w:footnotes", "<w:footnote w:type=\"separator\" w:id=\"-1\">" +
                                         paragraph("---") + "</w:footnote><w:footnote w:id=\"1\">" +
                                         paragraph("One") + paragraph("Two") + "</w:footnote>"));
    package.add("word/header1.xml", word_part_xml("w:hdr", paragraph("Head")));
    package.add("word/header2.xml", word_part_xml("w:hdr", "<w:p><w:r><w:t> </w:t></w:r></w:p>"));
    // The blank line and "Two" are indented by four spaces, which keeps them inside the note
    // definition in Markdown. The label matches the one written for a reference in the body, so
    // the two link up. The separator note is skipped, and header2, holding a single blank, does
    // not even get a heading.
    EXPECT_EQ(extract_markdown(package),
              "Body\n\n\n## footnotes\n\n[^footnoteReference-1]: One\n    \n    Two\n\n\n## "
              "header1\n\nHead");
}

TEST(WordDocument, OrdersPartsAndFailsWithoutABody) {
    PackageTexts texts;
    // The texts are empty because selection goes by part name alone.
    for (std::string name : {"word/footer2.xml", "word/header1.xml", "word/footer10.xml",
                             "word/settings.xml", "word/comments.xml", "word/endnotes.xml",
                             "word/footnotes.xml", "word/document.xml", "word/headerless.rels"})
        texts.emplace(name, "");
    auto parts = select_word_parts(texts);
    ASSERT_TRUE(parts);
    // The body comes first and the rest follow in plain character order, so footer10 precedes
    // footer2. The settings part is left out.
    EXPECT_EQ(*parts, (std::vector<std::string>{"word/document.xml", "word/comments.xml",
                                                "word/endnotes.xml", "word/footer10.xml",
                                                "word/footer2.xml", "word/footnotes.xml",
                                                "word/header1.xml", "word/headerless.rels"}));
    EXPECT_EQ(extraction_error(
                  DocxPackage().add("word/header1.xml", word_part_xml("w:hdr", paragraph("h")))),
              "Word document has no word/document.xml content.");
    // An empty body is a success with empty Markdown, unlike a missing document part, which is an
    // error.
    EXPECT_EQ(body_markdown(""), "");
}

TEST(WordDocument, FailsOnBrokenOptionalPartsWithTheReadersText) {
    // The theme adds nothing to the Markdown, yet a broken one fails the whole extraction.
    EXPECT_EQ(extraction_error(DocxPackage().body("").add("word/theme/theme1.xml", "<a:theme")),
              "Word XML could not be parsed completely: unclosed token at line 1 column 1");
    // The text holds zero bytes, so the string needs an explicit length; built from the pointer
    // alone, it would end at the first zero. Subtracting 1 drops the literal's own terminator and
    // leaves 10 bytes.
    constexpr char UTF16[] = "\xFF\xFE<\0a\0/\0>\0";
    std::string utf16(UTF16, sizeof UTF16 - 1);
    EXPECT_EQ(extraction_error(DocxPackage().body("").add("word/styles.xml", utf16)),
              "Word part word/styles.xml is not valid UTF-8.");
    // Entity b would expand to just 12 characters, so the refusal comes from the declaration
    // itself and not from the expanded size.
    EXPECT_EQ(
        extraction_error(DocxPackage().add("word/document.xml",
                                           "<!DOCTYPE d [<!ENTITY a "
                                           "\"aaaa\"><!ENTITY b "
                                           "\"&a;&a;&a;\">]><d>&b;</d>")),
        "Word XML could not be parsed completely: document type declarations are not allowed");
}

}  // namespace
}  // namespace quillet::word
