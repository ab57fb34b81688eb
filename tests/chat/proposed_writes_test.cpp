// The arguments of one proposed write and the validation of a reply's writes: one row per rule
// and per boundary, each with the exact sentence.
#include "chat/proposed_writes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet {
namespace {

// Checks the two steps a proposed write passes through: parse_write_arguments reads path and
// content from one JSON value, then validate_proposed_writes rewrites the paths and accepts or
// refuses the group as a whole. The first step judges just the shape, so an empty path passes
// there and is refused in the second. Both tables flatten a result into one string, either the
// accepted values or the error sentence. The last test checks has_binary_extension by itself
// against a full list of extensions and some near misses.
const std::string NOT_RELATIVE =
    "Assistant file paths must be relative paths inside the current project.";
const std::string NOT_PLAIN_TEXT =
    "Assistant writes must contain plain text up to 2 MiB per file, without binary data.";
const std::string OVER_TOTAL =
    "The proposed file contents exceed the 1 MiB action limit. Ask for smaller changes.";
const std::string SAME_FILE =
    "The assistant proposed the same file more than once. Ask for one complete change per file.";
// The rows pin the pattern down to ".quillet-", six letters or digits and ".tmp", in any component
// of the path. Five characters, an underscore or ".TMP" make an ordinary name.
const std::string RESERVED_FOR_TEMPORARY = "That name is reserved for Quillet's temporary files.";
const std::string PARENT_AND_CHILD =
    "A proposed file is also used as another file's parent folder. Ask for distinct file targets.";

// The path is expected after rewriting but in its own letter case: docs\.zip is reported as
// docs/.zip, and Report.DOCX keeps its capitals.
std::string binary_sentence(const std::string& path) {
    return "The assistant can save UTF-8 text files, but cannot create or edit the binary format "
           "of " +
           path +
           ". Use a text output such as .md or .csv, or export the document with an application "
           "that supports that format. Nothing was written.";
}

TEST(ParseWriteArguments, AcceptsExactlyPathAndContentStrings) {
    struct Case {
        const char* arguments;
        std::string expected;  // "path|content" or the sentence
    };
    // For values that are no object at all, such as an array or a bare string.
    const std::string invalid =
        "The AI returned invalid file-action arguments. Expected path and content strings; no "
        "file changes were applied.";
    // The set of members is checked before their types. A missing content, a third member, "Path"
    // with a capital and a repeated path all end here.
    const std::string unsupported =
        "The AI returned unsupported file-action arguments. Only path and content are accepted; "
        "no file changes were applied.";
    // Path is checked before content, so a write with null for both reports the path.
    const std::string no_path =
        "The AI returned a file action without a valid path string; no file changes were applied.";
    const std::string no_content =
        "The AI returned a file action without a valid content string; no file changes were "
        "applied.";
    // Parsing neither trims nor rewrites: the path " \x " comes back with its spaces and
    // backslash. The NUL is added as a char, because a plain literal would end before it and the
    // row would expect empty content.
    const Case cases[] = {
        {R"({"content":"b","path":"a"})", "a|b"},
        {R"({"path":"","content":""})", "|"},
        {R"({"path":" \\x ","content":"\u0000"})", std::string(" \\x |") + '\0'},
        {R"(["a","b"])", invalid},
        {R"("a")", invalid},
        {R"({"path":"a"})", unsupported},
        {R"({"path":"a","content":"b","mode":"x"})", unsupported},
        {R"({"Path":"a","content":"b"})", unsupported},
        {R"({"path":"a","path":"b"})", unsupported},
        {R"({"path":1,"content":"b"})", no_path},
        {R"({"path":null,"content":null})", no_path},
        {R"({"path":"a","content":["b"]})", no_content},
    };
    for (const Case& c : cases) {
        auto value = json::parse_json(c.arguments);
        // Stops before *value is read without a value. It also requires the JSON parser to let a
        // repeated member through, since parse_write_arguments is the one expected to refuse it.
        ASSERT_TRUE(value) << c.arguments;
        auto write = parse_write_arguments(*value);
        std::string got = write ? write->path + "|" + write->content : write.error();
        EXPECT_EQ(got, c.expected) << c.arguments;
    }
}

// Gives every file the same size, one byte unless told otherwise, so rows about paths stay far
// from the size limits.
std::vector<ProposedWrite> files(std::initializer_list<std::string> paths, size_t bytes = 1) {
    std::vector<ProposedWrite> writes;
    for (const std::string& path : paths)
        writes.push_back({path, std::string(bytes, 'x')});
    return writes;
}

TEST(ValidateProposedWrites, AppliesEachRuleInOrder) {
    // Builds a path of exactly 4,096 bytes: 40 folders of 101 bytes with their slash make 4,040,
    // and 56 more letters fill the rest. Short components keep the total length the only thing
    // under test.
    std::string long_path;
    for (int i = 0; i < 40; ++i)
        long_path += std::string(100, 'a') + "/";
    long_path += std::string(4096 - long_path.size(), 'b');
    ASSERT_EQ(long_path.size(), 4096u);

    // 8 x 131,072 bytes is 1,048,576, exactly 1 MiB, so the count and the total both sit on their
    // limits and must pass.
    std::vector<ProposedWrite> eight_full =
        files({"1", "2", "3", "4", "5", "6", "7", "8"}, 131'072);
    std::vector<ProposedWrite> eight_over = eight_full;
    // The total becomes 1,048,577 bytes, while each file stays far below 2 MiB, so the refusal can
    // come only from the total.
    eight_over.back().content += 'x';

    struct Case {
        const char* name;
        std::vector<ProposedWrite> writes;
        std::string expected;  // the rewritten paths joined by "," or the sentence
    };
    // Some rows fix the order of the rules. A file of 2,097,153 bytes breaks both size limits and
    // must report the one per file; 1,572,864 bytes breaks just the total. In ok.md, x.png, //y.md
    // the second write decides, although the third has a bad path. "//Docs/a.md" and "/\a.md" get
    // different sentences, so a leading slash followed by a backslash is not treated as two
    // slashes. Duplicates and parent folders are compared without regard to letter case, and a
    // parent needs the slash: docs2 is not inside docs.
    const Case cases[] = {
        {"backslashes become slashes", files({"Docs\\Notes.md"}), "Docs/Notes.md"},
        {"one leading slash removed", files({"/Docs/a.md"}), "Docs/a.md"},
        {"two leading slashes", files({"//Docs/a.md"}), NOT_RELATIVE},
        {"leading backslash", files({"\\Docs\\a.md"}), NOT_RELATIVE},
        {"4,096 bytes pass", files({long_path}), long_path},
        {"4,097 bytes", files({long_path + "c"}), NOT_RELATIVE},
        {"empty", files({""}), "A relative path inside the project is required."},
        {"only a slash", files({"/"}), "A relative path inside the project is required."},
        {"slash then backslash", files({"/\\a.md"}),
         "A relative path inside the project is required."},
        {"drive", files({"C:/a.md"}), "A relative path inside the project is required."},
        {"parent step", files({"docs/../a.md"}),
         "Path traversal and empty path components are not allowed."},
        {"empty component", files({"docs//a.md"}),
         "Path traversal and empty path components are not allowed."},
        {"reserved name", files({"docs/CON.md"}), "That name is reserved by Windows."},
        {"temporary name", files({"docs\\.quillet-aB3xY9.tmp"}), RESERVED_FOR_TEMPORARY},
        {"temporary name at the top", files({".quillet-abc123.tmp"}), RESERVED_FOR_TEMPORARY},
        {"temporary folder name", files({"notes/.quillet-abc123.tmp/minutes.md"}),
         RESERVED_FOR_TEMPORARY},
        {"near temporary names",
         files({".quillet-abc12.tmp", ".quillet-abc123.TMP", ".quillet-abc_12.tmp"}),
         ".quillet-abc12.tmp,.quillet-abc123.TMP,.quillet-abc_12.tmp"},
        {"binary in capitals", files({"Report.DOCX"}), binary_sentence("Report.DOCX")},
        {"last extension counts", files({"a.tar.gz"}), binary_sentence("a.tar.gz")},
        {"dot name", files({"docs\\.zip"}), binary_sentence("docs/.zip")},
        {"text formats", files({"a.md", "b.csv", "Makefile", "c.zip.txt", "zip"}),
         "a.md,b.csv,Makefile,c.zip.txt,zip"},
        {"extension of a folder ignored", files({"x.zip/a.md"}), "x.zip/a.md"},
        {"tiny NUL", {{"a.md", std::string("a\0b", 3)}}, NOT_PLAIN_TEXT},
        {"over 2 MiB", files({"a.md"}, 2'097'153), NOT_PLAIN_TEXT},
        {"1.5 MiB alone", files({"a.md"}, 1'572'864), OVER_TOTAL},
        {"8 x 128 KiB", eight_full, "1,2,3,4,5,6,7,8"},
        {"one byte more", eight_over, OVER_TOTAL},
        {"nine writes", files({"1", "2", "3", "4", "5", "6", "7", "8", "9"}),
         "The assistant proposed more than 8 file changes. Ask for a smaller group of changes."},
        {"same file in other case", files({"docs/a.md", "Docs/A.md"}), SAME_FILE},
        {"same file through a backslash", files({"docs/a.md", "/docs\\a.md"}), SAME_FILE},
        {"parent first", files({"docs", "docs/a.md"}), PARENT_AND_CHILD},
        {"child first, other case", files({"Docs/a.md/b", "docs/A.md"}), PARENT_AND_CHILD},
        {"prefix without slash", files({"docs/a.md", "docs-old/b.md", "docs2"}),
         "docs/a.md,docs-old/b.md,docs2"},
        {"first failing write decides", files({"ok.md", "x.png", "//y.md"}),
         binary_sentence("x.png")},
    };
    for (const Case& c : cases) {
        auto validated = validate_proposed_writes(c.writes);
        std::string got;
        if (validated) {
            for (size_t i = 0; i < validated->size(); ++i) {
                got += (i ? "," : "") + (*validated)[i].path;
                // Validation may rewrite paths but must leave contents alone and keep the order,
                // since results and inputs are matched by index.
                EXPECT_EQ((*validated)[i].content, c.writes[i].content) << c.name;
            }
        } else {
            got = validated.error();
        }
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

// The list is repeated here in full, so an extension dropped from the code fails by name.
TEST(ValidateProposedWrites, KnowsEveryBinaryExtensionAndOnlyThose) {
    const std::string listed =
        "o 7z gz xz br so db h5 doc dot xls xlt ppt pps pot odt ods odp pdf png jpg gif bmp ico "
        "tif psd zip rar tar tgz bz2 zst exe dll bin msi apk jar war crx pyc pyo obj pdb mp3 wav "
        "ogg aac m4a wma mp4 mov avi mkv wmv ttf otf eot orc npy npz docx docm dotx dotm xlsx xlsm "
        "xlsb xltx xltm pptx pptm ppsx potx epub jpeg webp tiff heic avif appx vsix rlib flac opus "
        "webm woff avro hdf5 dylib class woff2 arrow sqlite duckdb sqlite3 parquet feather";
    size_t count = 0;
    for (size_t start = 0; start < listed.size();) {
        // After the last word find returns npos, which min cuts down to the length of the list.
        // The next start is then one past the end, and the loop stops.
        size_t end = std::min(listed.find(' ', start), listed.size());
        std::string extension = listed.substr(start, end - start);
        EXPECT_TRUE(has_binary_extension("dir/name." + extension)) << extension;
        start = end + 1;
        ++count;
    }
    // Guards the list itself: a word lost from it, or two run together, would change the count.
    EXPECT_EQ(count, 98u);
    // Near misses: zipx, mp and sqlite4 resemble listed extensions, "a." has an empty one, and in
    // zip/a the word is a folder. A match by prefix or anywhere in the path would fail here.
    for (const char* text : {"a.md", "a.csv", "a.json", "a.txt", "a.svg", "a.html", "a.", "a",
                             "a.zipx", "a.mp", "a.sqlite4", "zip/a"})
        EXPECT_FALSE(has_binary_extension(text)) << text;
}

}  // namespace
}  // namespace quillet
