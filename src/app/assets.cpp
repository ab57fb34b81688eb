// Lookup and decompression of the embedded front end. The fallbacks let the page use clean paths
// ("/help" for "/help.html") and send any unknown path to the entry page, which starts the
// application from its beginning.
#include "app/assets.h"

#include <brotli/decode.h>
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace quillet::app {
namespace {

// Turns a request path into a decompressed file with its content type. serve_asset runs the chain:
// resolve_asset tries candidate paths through the binary search of find_asset, decompress_asset
// restores the bytes, and content_type_for reads the extension. compress_asset is the opposite
// direction and produces the form that the table stores. Nothing is cached, so each request
// decompresses anew.
constexpr std::string_view ENTRY_PAGE = "/index.html";

// Keys are lower case and without the dot. The array size must match the list: a larger one would
// leave empty keys, which a path ending in a dot would match.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> CONTENT_TYPES = {{
    {"html", "text/html"},
    {"htm", "text/html"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"css", "text/css"},
    {"wasm", "application/wasm"},
    {"json", "application/json"},
    {"map", "application/json"},
    {"png", "image/png"},
    {"webp", "image/webp"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"ttf", "font/ttf"},
    {"otf", "font/otf"},
    {"pfb", "application/x-font-type1"},
    {"icc", "application/vnd.iccprofile"},
    {"txt", "text/plain"},
}};

std::string lower_ascii(std::string_view text) {
    std::string lowered(text);
    // std::tolower is undefined for negative values, hence the cast for bytes above 127.
    for (char& c : lowered)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

}  // namespace

const AssetEntry* find_asset(const AssetTable& table, std::string_view path) {
    // Finds the first entry not below `path`, which needs the table in byte order. With "/a" and
    // "/c" in the table, "/b" lands on "/c", so the path is compared again below.
    auto it = std::lower_bound(
        table.entries.begin(), table.entries.end(), path,
        [](const AssetEntry& entry, std::string_view wanted) { return entry.path < wanted; });
    if (it == table.entries.end() || it->path != path)
        return nullptr;
    return &*it;
}

// "/docs/" tries "/docs/", "/docs/.html" and "/docs/index.html" before the entry page. An exact
// file wins over the fallbacks.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path) {
    if (request_path.empty() || request_path == "/")
        return find_asset(table, ENTRY_PAGE);
    std::string path(request_path);
    if (const AssetEntry* exact = find_asset(table, path))
        return exact;
    if (const AssetEntry* page = find_asset(table, path + ".html"))
        return page;
    // "/docs/" and "/docs" both mean the folder's index page.
    std::string folder_index = path.ends_with('/') ? path + "index.html" : path + "/index.html";
    if (const AssetEntry* index = find_asset(table, folder_index))
        return index;
    return find_asset(table, ENTRY_PAGE);
}

std::string_view content_type_for(std::string_view path) {
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: in "/v1.2/readme" the dot is at 3 and the
    // slash at 5, so there is no extension.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return "application/octet-stream";
    std::string extension = lower_ascii(path.substr(dot + 1));
    for (const auto& [known, type] : CONTENT_TYPES) {
        if (known == extension)
            return type;
    }
    return "application/octet-stream";
}

Result<std::string> compress_asset(std::string_view bytes) {
    size_t capacity = BrotliEncoderMaxCompressedSize(bytes.size());
    // Brotli returns 0 when the bound does not fit in size_t.
    if (capacity == 0)
        capacity = bytes.size() + 1024;
    std::string out(capacity, '\0');
    // Goes in as the room available and comes back as the bytes produced, to which the buffer is
    // then cut.
    size_t written = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()),
                               &written, reinterpret_cast<uint8_t*>(out.data())))
        return fail("Brotli compression failed.");
    out.resize(written);
    return out;
}

Result<std::string> decompress_asset(const AssetEntry& entry) {
    std::string out(entry.size, '\0');
    size_t written = out.size();
    BrotliDecoderResult result = BrotliDecoderDecompress(
        entry.compressed.size(), reinterpret_cast<const uint8_t*>(entry.compressed.data()),
        &written, reinterpret_cast<uint8_t*>(out.data()));
    // The buffer has exactly the recorded size, so longer content fails for lack of room, and
    // shorter content is caught by the comparison of `written`.
    if (result != BROTLI_DECODER_RESULT_SUCCESS || written != entry.size)
        return fail("The embedded file " + std::string(entry.path) + " is damaged.");
    return out;
}

Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path) {
    const AssetEntry* entry = resolve_asset(table, request_path);
    if (entry == nullptr)
        return fail("Not found: " + std::string(request_path));
    std::string body = TRY(decompress_asset(*entry));
    // Uses the path of the entry, not of the request: "/help" has no extension, but "/help.html"
    // that answers it gives "text/html", and `is_html` depends on that.
    std::string_view type = content_type_for(entry->path);
    return ServedAsset{.path = std::string(entry->path),
                       .content_type = type,
                       .body = std::move(body),
                       .is_html = type == "text/html"};
}

}  // namespace quillet::app
