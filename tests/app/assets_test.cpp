// The embedded asset table: lookups with their fallbacks, content types, the policy text and the
// compression round trip, on a small table built here.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/assets.h"

namespace quillet::app {
namespace {

// Builds a sorted table of compressed files that lives as long as the fixture.
class AssetTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The two app-1a2b files are deliberately listed out of order, since .css sorts before
        // .js. The .bcmap content needs its explicit length, because it starts with a zero byte
        // and would otherwise be taken as empty.
        const std::vector<std::pair<std::string, std::string>> files = {
            {"/assets/app-1a2b.js", "export const answer = 42;\n"},
            {"/assets/app-1a2b.css", "body{background:#171819}"},
            {"/docs/index.html", "<p>docs</p>"},
            {"/empty.txt", ""},
            {"/help.html", "<p>help</p>"},
            {"/index.html", "<!doctype html><div id=\"root\"></div>"},
            {"/pdfjs/cmaps/Adobe-Japan1-UCS2.bcmap", std::string("\0\1\2\3", 4)},
        };
        for (const auto& [path, bytes] : files) {
            m_storage.push_back(compress_asset(bytes).value());
            m_paths.push_back(path);
            // This is the size before compression, which decompression is checked against.
            m_sizes.push_back(bytes.size());
        }
        // Entries are built in a second loop, once the storage vectors have stopped growing, so a
        // view into one of their strings cannot be invalidated by a later push_back.
        for (size_t i = 0; i < files.size(); ++i)
            m_entries.push_back({m_paths[i], m_storage[i], m_sizes[i]});
        // From here on an entry's position no longer matches its index in the storage vectors.
        std::sort(m_entries.begin(), m_entries.end(),
                  [](const AssetEntry& a, const AssetEntry& b) { return a.path < b.path; });
        m_table = AssetTable{m_entries};
    }

    // These vectors are members so that the strings and bytes behind the entries outlive SetUp.
    std::vector<std::string> m_storage;
    std::vector<std::string> m_paths;
    std::vector<size_t> m_sizes;
    std::vector<AssetEntry> m_entries;
    AssetTable m_table;
};

// The steps run from exact to general. For /docs there is no exact entry and no /docs.html, so
// /docs/index.html is served; /settings/ai fails every step and ends at the entry page.
TEST_F(AssetTableTest, RequestPathsResolveWithTheirFallbacks) {
    struct Case {
        const char* request;
        const char* served;
    };
    const Case cases[] = {
        {"", "/index.html"},             // the root
        {"/", "/index.html"},            //
        {"/index.html", "/index.html"},  // exact
        {"/assets/app-1a2b.js", "/assets/app-1a2b.js"},
        {"/help", "/help.html"},                // path + ".html"
        {"/docs", "/docs/index.html"},          // path + "/index.html"
        {"/docs/", "/docs/index.html"},         // a folder path with its slash
        {"/settings/ai", "/index.html"},        // nothing matches: the entry page
        {"/assets/missing.js", "/index.html"},  //
        {"/HELP.html", "/index.html"},          // lookups are exact, case included
        {"/empty.txt", "/empty.txt"},           // an empty file is still a file
    };
    for (const Case& c : cases) {
        const AssetEntry* entry = resolve_asset(m_table, c.request);
        ASSERT_NE(entry, nullptr) << c.request;
        EXPECT_EQ(entry->path, c.served) << c.request;
    }
}

TEST_F(AssetTableTest, ServingDecompressesAndMarksHtml) {
    auto script = serve_asset(m_table, "/assets/app-1a2b.js");
    ASSERT_TRUE(script) << script.error();
    EXPECT_EQ(script->body, "export const answer = 42;\n");
    EXPECT_EQ(script->content_type, "text/javascript");
    EXPECT_FALSE(script->is_html);

    // An unknown path is still a success. The result describes the file that was served, not the
    // request, so path and is_html are those of /index.html.
    auto page = serve_asset(m_table, "/anything/else");
    ASSERT_TRUE(page) << page.error();
    EXPECT_EQ(page->path, "/index.html");
    EXPECT_EQ(page->body, "<!doctype html><div id=\"root\"></div>");
    EXPECT_TRUE(page->is_html);

    // The leading zero byte would cut the body short if it passed through a C string anywhere on
    // the way.
    auto binary = serve_asset(m_table, "/pdfjs/cmaps/Adobe-Japan1-UCS2.bcmap");
    ASSERT_TRUE(binary) << binary.error();
    EXPECT_EQ(binary->body, std::string("\0\1\2\3", 4));

    // An empty body must count as success and not be mistaken for a missing or damaged file.
    auto empty = serve_asset(m_table, "/empty.txt");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->body, "");
}

TEST_F(AssetTableTest, ATableWithoutEntryPageAnswersNotFound) {
    // Filtering in order keeps the copied table sorted.
    std::vector<AssetEntry> without_index;
    for (const AssetEntry& entry : m_entries) {
        if (entry.path != "/index.html")
            without_index.push_back(entry);
    }
    AssetTable table{without_index};
    // The other fallbacks work without the entry page; only the last step has nothing to return,
    // which gives null here and an error naming the requested path from serve_asset.
    EXPECT_EQ(resolve_asset(table, "/help")->path, "/help.html");
    EXPECT_EQ(resolve_asset(table, "/"), nullptr);
    auto missing = serve_asset(table, "/nowhere");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "Not found: /nowhere");
    EXPECT_EQ(resolve_asset(AssetTable{}, "/index.html"), nullptr);
}

TEST_F(AssetTableTest, DamagedEntriesAreRefused) {
    std::string compressed = compress_asset("some text that compresses").value();
    // The stream itself is valid but unpacks to 25 bytes instead of the 3 claimed, so a size
    // mismatch alone counts as damage.
    AssetEntry wrong_size{"/a.txt", compressed, 3};
    EXPECT_EQ(decompress_asset(wrong_size).error(), "The embedded file /a.txt is damaged.");
    // The text is exactly 17 bytes long, so the size would fit if the bytes were passed through
    // unpacked. The refusal has to come from the decoder.
    AssetEntry garbage{"/b.txt", "not brotli at all", 17};
    EXPECT_EQ(decompress_asset(garbage).error(), "The embedded file /b.txt is damaged.");
}

// The extension is what follows the last dot of the file name, compared without regard to case, as
// photo.JPG shows. Unknown or absent extensions give application/octet-stream.
TEST(AssetContentTypes, FollowTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    const Case cases[] = {
        {"/index.html", "text/html"},
        {"/assets/index-abc.js", "text/javascript"},
        {"/pdfjs/build/pdf.worker.min.mjs", "text/javascript"},
        {"/assets/index-abc.css", "text/css"},
        {"/pdfjs/wasm/openjpeg.wasm", "application/wasm"},
        {"/assets/logo.png", "image/png"},
        {"/assets/photo.webp", "image/webp"},
        {"/assets/photo.JPG", "image/jpeg"},
        {"/assets/icon.svg", "image/svg+xml"},
        {"/assets/inter.woff2", "font/woff2"},
        {"/pdfjs/standard_fonts/FoxitSans.pfb", "application/x-font-type1"},
        {"/pdfjs/standard_fonts/LiberationSans-Regular.ttf", "font/ttf"},
        {"/pdfjs/iccs/CGATS001Compat-v2-micro.icc", "application/vnd.iccprofile"},
        {"/pdfjs/cmaps/78-H.bcmap", "application/octet-stream"},
        {"/pdfjs/LICENSE", "application/octet-stream"},
        {"/dir.d/README", "application/octet-stream"},  // a dot in a folder name is no extension
    };
    for (const Case& c : cases)
        EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(ContentSecurityPolicy, IsTheConfiguredTextOf266Characters) {
    // The checks below spell out only parts of the policy; the exact length catches an edit to the
    // rest unless it keeps the same length.
    EXPECT_EQ(CONTENT_SECURITY_POLICY.size(), 266u);
    EXPECT_TRUE(
        CONTENT_SECURITY_POLICY.starts_with("default-src 'self'; script-src 'self' "
                                            "'wasm-unsafe-eval'; worker-src 'self'; "));
    // The leading semicolon ties the match to the start of a directive.
    EXPECT_NE(CONTENT_SECURITY_POLICY.find("; object-src 'none'; frame-src 'none'; "),
              std::string_view::npos);
    EXPECT_TRUE(CONTENT_SECURITY_POLICY.ends_with("; base-uri 'self'"));
}

}  // namespace
}  // namespace quillet::app
