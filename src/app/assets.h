// The embedded front end: a read-only table of files, each stored brotli-compressed at build time
// and decompressed per request. The desktop program and the test host serve the page from it, so
// both answer a request path the same way (exact path, then the fallbacks, then the entry page).
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace quillet::app {

// The content-security policy attached to every HTML response of the embedded front end.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self'; "
    "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; font-src 'self' data: blob:; "
    "connect-src 'self' ipc: http://ipc.localhost; object-src 'none'; frame-src 'none'; "
    "base-uri 'self'";

// One embedded file: its URL path (beginning with "/"), its brotli-compressed bytes and the size
// of the original file.
struct AssetEntry {
    std::string_view path;
    std::string_view compressed;
    size_t size = 0;
};

// The whole table, entries sorted by path (byte order). Lives for the whole process.
struct AssetTable {
    std::span<const AssetEntry> entries;
};

// The table generated at build time from the front end's build output. Defined by the generated
// asset target that an executable links (the desktop program and the test host link the front
// end's table; the desktop tests link a table of test pages).
const AssetTable& embedded_asset_table();

// One answered request.
struct ServedAsset {
    std::string path;               // the table path that answered
    std::string_view content_type;  // chosen by the extension of `path`
    std::string body;               // decompressed bytes
    bool is_html = false;           // attach CONTENT_SECURITY_POLICY when true
};

// The entry with exactly this path, or nullptr. Any thread.
const AssetEntry* find_asset(const AssetTable& table, std::string_view path);

// The entry that answers a request path: the root serves "/index.html"; otherwise the path as
// given, then the path followed by ".html", then the path followed by "/index.html", and finally
// "/index.html". nullptr only when even the entry page is missing. Any thread.
const AssetEntry* resolve_asset(const AssetTable& table, std::string_view request_path);

// Resolves and decompresses a request path. Fails with "Not found: " + the path when nothing
// answers, or "The embedded file " + path + " is damaged." when its bytes do not decompress to
// the recorded size. Any thread.
Result<ServedAsset> serve_asset(const AssetTable& table, std::string_view request_path);

// The content type for a path's extension (case-insensitive); "application/octet-stream" when
// the extension is unknown.
std::string_view content_type_for(std::string_view path);

// Brotli at the strongest setting; used by the build-time packer and by tests.
Result<std::string> compress_asset(std::string_view bytes);

// Decompresses one entry; fails with the damaged-file sentence above.
Result<std::string> decompress_asset(const AssetEntry& entry);

}  // namespace quillet::app
