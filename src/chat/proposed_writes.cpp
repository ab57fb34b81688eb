// Reading and validating proposed writes. The checks run in a fixed order so that a reply that
// breaks several rules always gets the same sentence; the parent-folder test comes last because
// it compares all pairs of the (at most eight) paths.
#include "chat/proposed_writes.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_set>

#include "base/text.h"
#include "workspace/atomic_write.h"
#include "workspace/project_paths.h"

namespace quillet {

namespace {

// Formats a text file cannot stand for: archives, office documents, images, media, fonts,
// compiled code and data stores.
constexpr std::array<std::string_view, 98> BINARY_EXTENSIONS = {
    "o",     "7z",    "gz",    "xz",     "br",     "so",      "db",      "h5",      "doc",  "dot",
    "xls",   "xlt",   "ppt",   "pps",    "pot",    "odt",     "ods",     "odp",     "pdf",  "png",
    "jpg",   "gif",   "bmp",   "ico",    "tif",    "psd",     "zip",     "rar",     "tar",  "tgz",
    "bz2",   "zst",   "exe",   "dll",    "bin",    "msi",     "apk",     "jar",     "war",  "crx",
    "pyc",   "pyo",   "obj",   "pdb",    "mp3",    "wav",     "ogg",     "aac",     "m4a",  "wma",
    "mp4",   "mov",   "avi",   "mkv",    "wmv",    "ttf",     "otf",     "eot",     "orc",  "npy",
    "npz",   "docx",  "docm",  "dotx",   "dotm",   "xlsx",    "xlsm",    "xlsb",    "xltx", "xltm",
    "pptx",  "pptm",  "ppsx",  "potx",   "epub",   "jpeg",    "webp",    "tiff",    "heic", "avif",
    "appx",  "vsix",  "rlib",  "flac",   "opus",   "webm",    "woff",    "avro",    "hdf5", "dylib",
    "class", "woff2", "arrow", "sqlite", "duckdb", "sqlite3", "parquet", "feather",
};

// The sentences from here down go to the caller whole; each says what was wrong and what to do, or
// that nothing was applied.
constexpr std::string_view INVALID_ARGUMENTS =
    "The AI returned invalid file-action arguments. Expected path and content strings; no file "
    "changes were applied.";
constexpr std::string_view UNSUPPORTED_ARGUMENTS =
    "The AI returned unsupported file-action arguments. Only path and content are accepted; no "
    "file changes were applied.";
constexpr std::string_view NO_PATH_STRING =
    "The AI returned a file action without a valid path string; no file changes were applied.";
constexpr std::string_view NO_CONTENT_STRING =
    "The AI returned a file action without a valid content string; no file changes were applied.";

// The count is spelled out in the text, so it has to change together with MAX_PROPOSED_WRITES. The
// same holds for the sizes named in NOT_PLAIN_TEXT and OVER_TOTAL.
constexpr std::string_view TOO_MANY_WRITES =
    "The assistant proposed more than 8 file changes. Ask for a smaller group of changes.";
// Also the answer for a path over MAX_PROPOSED_PATH_BYTES, not just for absolute forms.
constexpr std::string_view NOT_RELATIVE =
    "Assistant file paths must be relative paths inside the current project.";
constexpr std::string_view NOT_PLAIN_TEXT =
    "Assistant writes must contain plain text up to 2 MiB per file, without binary data.";
constexpr std::string_view OVER_TOTAL =
    "The proposed file contents exceed the 1 MiB action limit. Ask for smaller changes.";
constexpr std::string_view SAME_FILE =
    "The assistant proposed the same file more than once. Ask for one complete change per file.";
constexpr std::string_view PARENT_AND_CHILD =
    "A proposed file is also used as another file's parent folder. Ask for distinct file targets.";

// Names the path because a reply can carry several writes and only one of them may be the binary
// one.
std::string binary_format_sentence(std::string_view path) {
    return "The assistant can save UTF-8 text files, but cannot create or edit the binary format "
           "of " +
           std::string(path) +
           ". Use a text output such as .md or .csv, or export the document with an application "
           "that supports that format. Nothing was written.";
}

}  // namespace

// The tests run from the outside in: object, member names, then member types. With exactly two
// members and both names found, no other member can be present, so {"path": "a"} and an object
// with a third key get the same sentence.
Result<ProposedWrite> parse_write_arguments(const json::JsonValue& arguments) {
    if (!arguments.is_object())
        return fail(std::string(INVALID_ARGUMENTS));
    const json::JsonValue* path = arguments.find("path");
    const json::JsonValue* content = arguments.find("content");
    // A repeated key counts as a member of its own, so two "path" members are refused here.
    if (arguments.members().size() != 2 || path == nullptr || content == nullptr)
        return fail(std::string(UNSUPPORTED_ARGUMENTS));
    // The path is tested first, so {"path": 1, "content": 2} is reported as a path problem.
    if (!path->is_string())
        return fail(std::string(NO_PATH_STRING));
    if (!content->is_string())
        return fail(std::string(NO_CONTENT_STRING));
    return ProposedWrite{path->as_string(), content->as_string()};
}

// Only the last extension counts: "site.tar.gz" is looked up as "gz". A name such as ".zip" counts
// as having the extension "zip".
bool has_binary_extension(std::string_view path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
    // name. Cutting at the slash keeps a dot in a folder name, as in "v1.zip/notes", from being
    // taken for an extension.
    std::string_view name = path.substr(path.find_last_of('/') + 1);
    size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension(name.substr(dot + 1));
    // Only A to Z are changed, which matches the table's ASCII lower-case entries and does not
    // depend on the locale.
    std::ranges::transform(extension, extension.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return std::ranges::find(BINARY_EXTENSIONS, extension) != BINARY_EXTENSIONS.end();
}

// Works on its own copy of the writes and edits the paths in place, so the later checks of one
// write see the path as the earlier steps left it. No writes at all is valid and returns an empty
// vector.
Result<std::vector<ProposedWrite>> validate_proposed_writes(std::vector<ProposedWrite> writes) {
    if (writes.size() > MAX_PROPOSED_WRITES)
        return fail(std::string(TOO_MANY_WRITES));
    size_t total_bytes = 0;
    std::unordered_set<std::string> seen;
    std::vector<std::string> lowered;
    for (ProposedWrite& write : writes) {
        std::string& path = write.path;
        // Must look at the path as received. After the two rewrites below, "\a" would begin with
        // "/" and "//a" would have lost a slash, so neither form could be told apart any more.
        if (path.starts_with('\\') || path.starts_with("//") ||
            path.size() > MAX_PROPOSED_PATH_BYTES)
            return fail(std::string(NOT_RELATIVE));
        if (path.starts_with('/'))
            path.erase(0, 1);
        // Comes before the normalizing, extension and duplicate checks, which take "/" as the only
        // separator: "docs\a.md" is checked as "docs/a.md".
        std::ranges::replace(path, '\\', '/');
        TRY(normalize_project_relative_path(path, EmptyPath::Refused));
        TRY(refuse_temporary_name(path));
        if (has_binary_extension(path))
            return fail(binary_format_sentence(path));
        // A file between 1 and 2 MiB passes this test and is then refused by the total below, with
        // the other sentence.
        if (write.content.size() > MAX_PROPOSED_FILE_BYTES ||
            write.content.find('\0') != std::string::npos)
            return fail(std::string(NOT_PLAIN_TEXT));
        // The sum cannot overflow: at most eight contents of at most 2 MiB each were let through.
        // With files of 600 and 500 KiB the second one fails, as 1,100 is over 1,024 KiB.
        total_bytes += write.content.size();
        if (total_bytes > MAX_PROPOSED_TOTAL_BYTES)
            return fail(std::string(OVER_TOTAL));
        // "Docs/A.md" and "docs/a.md" fold to the same key and count as one file. The set keeps a
        // copy, so the string can still be moved into the list afterwards.
        std::string folded = unicode_lower(path);
        if (!seen.insert(folded).second)
            return fail(std::string(SAME_FILE));
        lowered.push_back(std::move(folded));
    }
    // Uses the folded paths, so "Docs" and "docs/a.md" clash too. The size test skips a path
    // paired with itself and keeps the index in range. The slash test tells folders from mere
    // prefixes: "docs" clashes with "docs/a.md" but not with "docs-old/a.md".
    for (const std::string& parent : lowered) {
        for (const std::string& child : lowered) {
            if (child.size() > parent.size() && child.starts_with(parent) &&
                child[parent.size()] == '/')
                return fail(std::string(PARENT_AND_CHILD));
        }
    }
    return writes;
}

}  // namespace quillet
