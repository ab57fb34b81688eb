// Differential check against pandoc: on generated body-only documents (headings, emphasis,
// lists, links, one-paragraph table cells, tracked changes, fields, content controls) the words
// of our Markdown, with its syntax removed, equal the words of `pandoc -t plain`.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "app/child_process.h"
#include "support/temp_folder.h"
#include "word/docx_package.h"
#include "word/word_document.h"

namespace quillet::word {
namespace {

// An absolute path, so the check that pandoc exists and the run itself use the same program
// whatever PATH says.
constexpr const char* PANDOC = "/usr/bin/pandoc";

// The words of a text once Markdown or plain-text layout is removed: link targets, syntax and
// escape characters, list markers and table rules.
std::vector<std::string> words_of(std::string text) {
    text = std::regex_replace(text, std::regex(R"(\]\([^)]*\))"), " ");
    // The tag goes as a whole, because blanking its angle brackets alone would leave "br" behind
    // as a word.
    text = std::regex_replace(text, std::regex("<br>"), " ");
    for (char& c : text)
        if (std::string_view("#*_~[]|\\`<>").find(c) != std::string_view::npos)
            c = ' ';
    std::vector<std::string> words;
    std::istringstream stream(text);
    // A token is dropped when all of it is layout, such as "-", ":---:" or "1.". A hyphen inside a
    // longer word does not match.
    static const std::regex LAYOUT(R"([-=+:]+|\d+\.)");
    for (std::string word; stream >> word;)
        if (!std::regex_match(word, LAYOUT))
            words.push_back(word);
    return words;
}

// Builds random WordprocessingML from a seed by nesting: body() joins paragraphs and tables, and
// these are filled with runs, bare or wrapped by inline_content(). Each choice draws on the one
// state through next(), so adding or removing a draw changes whatever the same seed generates
// after it.
class Generator {
public:
    explicit Generator(uint64_t seed) : m_state(seed) {}

    // A linear congruential step that relies on unsigned wraparound. The shift drops the low 33
    // bits, which repeat with short periods in such a generator. The result lies in 0 to bound -
    // 1, so bound must not be 0.
    uint64_t next(uint64_t bound) {
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (m_state >> 33) % bound;
    }
    std::string word() {
        // Plain lower-case letters need no escaping in XML or Markdown, and words_of() leaves them
        // whole.
        static constexpr const char* WORDS[] = {"alpha", "beta", "gamma", "delta", "epsilon",
                                                "zeta",  "eta",  "theta", "iota",  "kappa"};
        return WORDS[next(std::size(WORDS))];
    }
    std::string words(int count) {
        std::string text;
        for (int index = 0; index < count; ++index)
            text += (index ? " " : "") + word();
        return text;
    }
    // The text ends with a space, kept by xml:space, so that the words of neighbouring runs cannot
    // fuse into one.
    std::string run() {
        const char* properties[] = {"", "<w:b/>", "<w:i/>", "<w:b/><w:i/>", "<w:strike/>"};
        return "<w:r><w:rPr>" + std::string(properties[next(std::size(properties))]) +
               "</w:rPr><w:t xml:space=\"preserve\">" + words(1 + static_cast<int>(next(3))) +
               " </w:t></w:r>";
    }
    std::string inline_content() {
        switch (next(6)) {
            // rIdLink resolves through the relationships part that the test adds, so the two must
            // change together.
            case 0:
                return "<w:hyperlink r:id=\"rIdLink\">" + run() + "</w:hyperlink>";
            case 1:
                return "<w:ins w:id=\"1\" w:author=\"a\" w:date=\"2024-01-01T00:00:00Z\">" + run() +
                       "</w:ins>";
            // "removed" is not in WORDS, so deleted text that one side keeps shows up as an extra
            // word.
            case 2:
                return "<w:del w:id=\"2\" w:author=\"a\" w:date=\"2024-01-01T00:00:00Z\"><w:r>"
                       "<w:delText>removed</w:delText></w:r></w:del>";
            // The run between "separate" and "end" is the field's stored result. The instruction
            // DATE before it must not count as text.
            case 3:
                return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText "
                       "xml:space=\"preserve\"> DATE </w:instrText></w:r><w:r><w:fldChar "
                       "w:fldCharType=\"separate\"/></w:r>" +
                       run() + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
            case 4:
                return "<w:sdt><w:sdtPr><w:alias w:val=\"control\"/></w:sdtPr><w:sdtContent>" +
                       run() + "</w:sdtContent></w:sdt>";
            default:
                return run();
        }
    }
    // Draw 0 gives a heading of level 1 to 3, draw 1 a list item, and draws 2 and 3 a plain
    // paragraph. If each inline piece is a deletion, the paragraph has no words.
    std::string paragraph() {
        std::string properties;
        switch (next(4)) {
            case 0:
                properties = "<w:pStyle w:val=\"Heading" + std::to_string(1 + next(3)) + "\"/>";
                break;
            case 1:
                properties = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
                break;
            default:
                break;
        }
        std::string content;
        for (int index = 0, count = 1 + static_cast<int>(next(4)); index < count; ++index)
            content += inline_content();
        return "<w:p><w:pPr>" + properties + "</w:pPr>" + content + "</w:p>";
    }
    std::string table() {
        // Drawn once, so the grid and each row have the same number of columns.
        int columns = 1 + static_cast<int>(next(3));
        // Real documents always carry the grid; pandoc drops a table without one.
        std::string xml = "<w:tbl><w:tblPr/><w:tblGrid>";
        for (int column = 0; column < columns; ++column)
            xml += "<w:gridCol w:w=\"2000\"/>";
        xml += "</w:tblGrid>";
        for (int row = 0, rows = 1 + static_cast<int>(next(3)); row < rows; ++row) {
            xml += "<w:tr>";
            for (int column = 0; column < columns; ++column)
                xml += "<w:tc><w:p>" + run() + "</w:p></w:tc>";
            xml += "</w:tr>";
        }
        return xml + "</w:tbl>";
    }
    std::string body() {
        std::string body;
        // The empty paragraph keeps a table apart from one drawn right after it and adds no words.
        for (int index = 0, count = 3 + static_cast<int>(next(6)); index < count; ++index)
            body += next(5) == 0 ? table() + "<w:p/>" : paragraph();
        return body;
    }

private:
    uint64_t m_state;
};

TEST(WordPandocDifferential, AgreesOnTheWordsOfGeneratedDocuments) {
    if (!std::filesystem::exists(PANDOC))
        GTEST_SKIP() << "pandoc is not installed (scripts/setup installs it)";
    testing::TempFolder folder;
    for (uint64_t seed = 1; seed <= 12; ++seed) {
        Generator generator(seed);
        testing::DocxPackage package;
        package.body(generator.body());
        package.add("word/_rels/document.xml.rels",
                    testing::relationships_xml({{"rIdLink", "https://example.com/page"}}));
        std::string bytes = package.bytes();
        auto ours = extract_word_document(bytes);
        ASSERT_TRUE(ours) << ours.error();
        std::filesystem::path file = folder.path() / ("doc" + std::to_string(seed) + ".docx");
        testing::write_bytes(file, bytes);
        // HOME points into the temporary folder, which keeps a user's own pandoc data directory
        // out of the result.
        testing::ProcessOutcome theirs = testing::run_process(
            PANDOC, {"-f", "docx", "-t", "plain", "--wrap=none", file.string()},
            {{"HOME", folder.path().string()}, {"PATH", "/usr/bin:/bin"}});
        ASSERT_EQ(theirs.exit_status, 0) << theirs.err;
        // Vector equality also compares order and repetitions, so a moved or doubled word fails.
        // The check does not stop the loop, and the remaining seeds still run.
        EXPECT_EQ(words_of(ours->markdown), words_of(theirs.out)) << "seed " << seed << "\nours:\n"
                                                                  << ours->markdown << "\npandoc:\n"
                                                                  << theirs.out;
    }
}

}  // namespace
}  // namespace quillet::word
