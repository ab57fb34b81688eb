// The content rules of the file index.
#include "indexing/index_content.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/fs.h"
#include "base/fs_read.h"
#include "base/os_error.h"
#include "base/text.h"
#include "indexing/index_seams.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

// Whole names in lower case. They need their own list because "makefile" has no dot and is not
// among the extensions below.
constexpr std::array<std::string_view, 4> TEXT_NAMES = {"readme", "license", "makefile",
                                                        "dockerfile"};

// The array size must match the entries: unfilled slots would be empty strings, and a name ending
// in "." has an empty last piece that would match them.
constexpr std::array<std::string_view, 67> TEXT_EXTENSIONS = {
    "c",     "h",     "r",     "md",     "js",     "ts",     "rs",        "py",   "cc",   "cs",
    "go",    "rb",    "sh",    "kt",     "ex",     "hs",     "fs",        "pl",   "pm",   "mdx",
    "txt",   "jsx",   "tsx",   "htm",    "css",    "cpp",    "hpp",       "php",  "vue",  "yml",
    "xml",   "sql",   "ps1",   "bat",    "ini",    "cfg",    "csv",       "log",  "kts",  "lua",
    "exs",   "erl",   "hrl",   "clj",    "lhs",    "fsx",    "f90",       "tex",  "rst",  "json",
    "html",  "scss",  "sass",  "less",   "java",   "toml",   "yaml",      "dart", "cljs", "adoc",
    "swift", "scala", "cmake", "svelte", "gradle", "groovy", "properties"};

// An unfilled slot here would make names without an extension private.
constexpr std::array<std::string_view, 5> PRIVATE_EXTENSIONS = {"pem", "p12", "pfx", "key", "kdbx"};

template <size_t N>
bool contains(const std::array<std::string_view, N>& list, std::string_view value) {
    for (auto item : list) {
        if (item == value)
            return true;
    }
    return false;
}

// Keeps the nanoseconds so that two writes within one second can still differ: 2 s and 5 ns give
// 2'000'000'005.
int64_t modified_nanos(const struct stat& metadata) {
    return static_cast<int64_t>(metadata.st_mtim.tv_sec) * 1'000'000'000 + metadata.st_mtim.tv_nsec;
}

std::string changed_text(const std::string& path) {
    return display_path(path) + " changed during indexing; it will be retried.";
}

}  // namespace

bool is_index_private_name(std::string_view lower_name, std::string_view lower_extension) {
    // A prefix test, so ".env.local" counts too; ".env" itself has no extension for the list below
    // to catch.
    if (lower_name.starts_with(".env"))
        return true;
    for (auto word : {"credential", "secret", "password"}) {
        if (lower_name.find(word) != std::string_view::npos)
            return true;
    }
    if (lower_name == "id_rsa" || lower_name == "id_ed25519")
        return true;
    return contains(PRIVATE_EXTENSIONS, lower_extension);
}

bool is_index_text_candidate(std::string_view lower_name) {
    if (contains(TEXT_NAMES, lower_name))
        return true;
    size_t dot = lower_name.rfind('.');
    // Without a dot the whole name is the piece, so a file named "json" qualifies, as does
    // ".json".
    std::string_view last_piece =
        dot == std::string_view::npos ? lower_name : lower_name.substr(dot + 1);
    return contains(TEXT_EXTENSIONS, last_piece);
}

std::string_view index_name_extension(std::string_view lower_name) {
    size_t dot = lower_name.rfind('.');
    // A leading dot alone starts no extension: ".profile" gives "", while "a.tar.gz" gives "gz".
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return lower_name.substr(dot + 1);
}

// Returns an empty IndexContent for a file that gets no text, and fails when the file cannot be
// read or changes meanwhile. The name and size tests come first, so what they rule out is never
// opened.
Result<IndexContent> read_index_content(const std::string& path, std::string_view name,
                                        uint64_t walk_size) {
    std::string lower_name = unicode_lower(name);
    if (is_index_private_name(lower_name, index_name_extension(lower_name)))
        return IndexContent{};
    if (walk_size > INDEX_CONTENT_FILE_LIMIT || !is_index_text_candidate(lower_name))
        return IndexContent{};

    ReadResult<OpenedFile> opened = open_regular_file_at(AT_FDCWD, path, INDEX_CONTENT_FILE_LIMIT);
    // A failed open is passed on as the read's error, so the one switch below covers both steps,
    // and past it `opened` holds a file.
    ReadResult<std::string> read =
        opened ? read_bounded(opened->fd.get(), INDEX_CONTENT_FILE_LIMIT,
                              static_cast<uint64_t>(opened->metadata.st_size))
               : std::unexpected(opened.error());
    if (!read) {
        const ReadFailure& failure = read.error();
        switch (failure.refusal) {
            case ReadRefusal::NotFound:
            case ReadRefusal::CannotInspect:
                return fail("Cannot inspect " + display_path(path) + ": " + failure.system_text());
            case ReadRefusal::Link:
            case ReadRefusal::BecameLink:
                return fail("File changed to a link while indexing.");
            // FIFOs, sockets and devices have no text, and a file over the limit keeps none;
            // they are indexed by name only.
            case ReadRefusal::NotRegular:
            case ReadRefusal::TooLarge:
                return IndexContent{};
            case ReadRefusal::Replaced:
            case ReadRefusal::GrewBeyondLimit:
                return fail(changed_text(path));
            case ReadRefusal::CannotRead:
                break;
        }
        return fail("Cannot read " + display_path(path) + ": " + failure.system_text());
    }
    // The metadata read before the open; the descriptor must still be that file.
    const struct stat& before = opened->before;
    if (opened->metadata.st_ino != before.st_ino)
        return fail(changed_text(path));
    std::string bytes = std::move(*read);
    TRY(index_checkpoint(IndexCheckpoint::ContentRead, path));

    struct stat after{};
    // Asks the path again without following a link, so a link put in its place is seen itself.
    if (::lstat(path.c_str(), &after) != 0)
        return fail(last_os_error_text());
    // Comparing with `before` covers the span from ahead of the open to the end of the read; the
    // time catches an edit that keeps the size.
    if (after.st_size != before.st_size || modified_nanos(after) != modified_nanos(before) ||
        S_ISLNK(after.st_mode))
        return fail(changed_text(path));

    // NUL is valid UTF-8, so it needs its own test. The whole text is tested even if only a prefix
    // is kept: one bad byte near the end leaves the file without text.
    if (bytes.find('\0') != std::string::npos || !is_valid_utf8(bytes))
        return IndexContent{};
    size_t cut = utf8_prefix(bytes, INDEX_CONTENT_STORED_LIMIT).size();
    // An empty file ends here as None, not as Whole with no text.
    if (cut == 0)
        return IndexContent{};
    if (cut < bytes.size()) {
        bytes.resize(cut);
        return IndexContent{ContentState::Prefix, std::move(bytes)};
    }
    return IndexContent{ContentState::Whole, std::move(bytes)};
}

}  // namespace quillet
