// Excerpt compaction, signature lines and JSON manifest summaries: the byte limits, the order in
// which lines are chosen, and what a manifest summary may name.
#include "inspector/evidence_excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

// "line N " padded with "x" to `width` bytes.
std::string numbered_line(int n, size_t width) {
    std::string line = "line " + std::to_string(n) + " ";
    // The width must cover the "line N " prefix, because resize would otherwise cut into the
    // number that tells the lines apart.
    line.resize(width, 'x');
    return line;
}

// Under the limit only the outer whitespace goes; the blank line between the title and the body
// stays.
TEST(CompactExcerpt, AShortTextIsSentWholeAndTrimmed) {
    std::string text = "\n  # Title\n\nBody text of 1,000 bytes at most.  \n";
    EXPECT_EQ(compact_excerpt(text, 2048, SourceMode::Off),
              "# Title\n\nBody text of 1,000 bytes at most.");
}

TEST(CompactExcerpt, ALongTextKeepsItsHeadThenHeadingsThenTheRest) {
    std::string text;
    // The text is 30 * 91 + 15 = 2745 bytes against a limit of 1000, so it has to be compacted.
    for (int n = 1; n <= 30; ++n) {
        text += numbered_line(n, 90) + "\n";
        if (n == 20)
            text += "# Late heading\n";
    }
    std::string excerpt = compact_excerpt(text, 1000, SourceMode::Off);
    std::string expected;
    for (int n = 1; n <= 6; ++n)
        expected += numbered_line(n, 90) + "\n";
    expected += "# Late heading\n";
    // 6 * 91 + 15 = 561 bytes used; lines 7 to 10 fit (4 * 91 = 364, 925 bytes in all); the room
    // left for line 11 is 75 bytes, so it is cut to 74 bytes and the next room is under 16.
    for (int n = 7; n <= 10; ++n)
        expected += numbered_line(n, 90) + "\n";
    // The cut line has no newline after it, so the excerpt ends at 925 + 74 = 999 bytes.
    expected += numbered_line(11, 90).substr(0, 74);
    EXPECT_EQ(excerpt, expected);
    EXPECT_LE(excerpt.size(), 1000u);
}

TEST(CompactExcerpt, ARepeatedLineIsUsedOnceAndLinesStopAt240BytesOnACharacter) {
    std::string heading = "# Install";
    // One repeat of the heading ends in "\r\n" and still counts as the same line, so line endings
    // play no part in the comparison.
    std::string text = heading + "\n" + heading + "\r\n" + std::string(300, 'a') + "\n" + heading +
                       "\n" + std::string(239, 'b') + "\xc3\xa9" + "tail\n";
    // One byte over the limit forces compaction; the 240th byte falls inside the "é".
    std::string compacted = compact_excerpt(text, text.size() - 1, SourceMode::Off);
    // The limit of 577 bytes leaves room for all of this, so only the rules for single lines
    // shorten it. The 300-byte line stops at 240, and the "b" line stops at 239 because the
    // two-byte character would not fit whole.
    EXPECT_EQ(compacted, heading + "\n" + std::string(240, 'a') + "\n" + std::string(239, 'b'));
}

TEST(SignatureLine, PrefixesDecideWhatIsKept) {
    struct Case {
        std::string_view line;
        std::optional<std::string> expected;
    };
    // Import-like lines are kept whole, braces included, while declarations end before their body
    // or assigned value, so 'value' never reaches the result. A prefix must match in letter case
    // and as a whole word: "Import os" and "importer.load()" give nothing, and neither does a bare
    // "fn".
    const Case cases[] = {
        {"import { a } from 'b';", "import { a } from 'b';"},
        {"use std::io::{self, Read};", "use std::io::{self, Read};"},
        {"#include <vector>", "#include <vector>"},
        {"export const KEY = 'value';", "export const KEY"},
        {"pub fn run(args: &[String]) -> Result<()> {",
         "pub fn run(args: &[String]) -> Result<()>"},
        {"def main(argv):", "def main(argv):"},
        {"class Widget extends Base {", "class Widget extends Base"},
        {"function go(a, b) { return a; }", "function go(a, b)"},
        {"type Id = string;", "type Id"},
        {"Import os", std::nullopt},
        {"// fn commented()", std::nullopt},
        {"importer.load()", std::nullopt},
        {"fn", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(signature_line(c.line), c.expected) << c.line;
}

TEST(CompactExcerpt, SourceModeKeepsOnlySignatureLines) {
    std::string source =
        "// header comment\nimport os\n\nclass Runner {\n  value = 1;\n}\nclass Runner {\n"
        "print('x')\n";
    // The source is far below 4096 bytes and is filtered all the same, unlike short text with the
    // mode off. The second Runner line is dropped as a repeat.
    EXPECT_EQ(compact_excerpt(source, 4096, SourceMode::On), "import os\nclass Runner");
    // Source without any signature line gives an empty excerpt, not the original text.
    EXPECT_EQ(compact_excerpt("x = 1\n# comment\n", 4096, SourceMode::On), "");
}

TEST(JsonManifest, ListsCountEveryMemberAndNameTheFirst24InByteOrder) {
    std::string dependencies;
    // The names are written from dep30 down to dep01, so the ascending list expected below can
    // only come from sorting. The leading zero makes byte order agree with number order.
    for (int n = 30; n >= 1; --n) {
        if (!dependencies.empty())
            dependencies += ",";
        dependencies += "\"dep" + std::string(n < 10 ? "0" : "") + std::to_string(n) + "\":\"1\"";
    }
    // The four devDependencies are all counted, but the one with an address and the one of 81
    // bytes are not named. The description, the productName with its line break and the "tasks"
    // array leave no trace in the summary.
    std::string manifest = R"({"version":"1.2.0","name":"app","type":"module","description":"x",)"
                           R"("productName":"line\nbreak","dependencies":{)" +
                           dependencies + R"(},"scripts":{},"tasks":[],"devDependencies":{)" +
                           R"("b":"1","alice@example.com":"1",")" + std::string(81, 'z') +
                           R"(":"1","a":"1"}})";
    std::string names;
    for (int n = 1; n <= 24; ++n)
        names += (n > 1 ? ", dep" : "dep") + std::string(n < 10 ? "0" : "") + std::to_string(n);
    // The order of the summary is its own: the manifest has version before name and scripts before
    // devDependencies. An empty object still gets a line, with a count of 0.
    EXPECT_EQ(summarize_json_manifest(manifest, 4096),
              "name: app\nversion: 1.2.0\ntype: module\ndependencies (30 entries): " + names +
                  "\ndevDependencies (4 entries): a, b\nscripts (0 entries):");
    // Text that is not valid JSON, here through a trailing comma, gives no summary at all. Valid
    // JSON that is not an object gives an empty one.
    EXPECT_EQ(summarize_json_manifest("{\"name\": \"app\",}", 4096), std::nullopt);
    EXPECT_EQ(summarize_json_manifest("[1, 2]", 4096), "");
}

TEST(JsonManifest, NamesAreKnownByTheirLowerCaseName) {
    for (std::string_view name : {"package.json", "deno.json", "composer.json", "tauri.conf.json"})
        EXPECT_TRUE(is_json_manifest_name(name)) << name;
    // Neither the .json extension nor a known name at the start is enough: package.json5 is
    // refused.
    for (std::string_view name : {"tsconfig.json", "package.json5", "cargo.toml"})
        EXPECT_FALSE(is_json_manifest_name(name)) << name;
}

}  // namespace
}  // namespace quillet
