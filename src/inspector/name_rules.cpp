// The name rules as fixed lists. Each list is small, so a linear search is as fast as a hash
// lookup and keeps the lists readable as the plain words they are.
#include "inspector/name_rules.h"

#include <algorithm>
#include <string>

#include "base/text.h"

namespace quillet {

namespace {

// Sorts a single file or folder name by comparing its lower-cased form with the fixed word lists
// below: private or not, which kind of project document, source file or not. The four public
// functions at the end each lower-case the name once and pass it to the helpers, which compare
// bytes exactly, so a list entry with a capital letter would never match. No state is kept between
// calls.
constexpr std::string_view PRIVATE_WORDS[] = {"credential", "secret", "password"};
// Matched at the start of the name, so "id_rsa.pub" and "id_ed25519_work" are caught along with
// the bare key names.
constexpr std::string_view SSH_KEY_PREFIXES[] = {"id_rsa", "id_dsa", "id_ecdsa", "id_ed25519"};
constexpr std::string_view PRIVATE_FILE_NAMES[] = {"auth.txt", "auth.json", "token.txt",
                                                   "token.json", "tokens.json"};
// Written without the dot, because extension_of returns the text after it. Only the last extension
// is looked up: "data.tar.gz" is private through "gz", not through "tar".
constexpr std::string_view PRIVATE_EXTENSIONS[] = {
    "db",     "gz",     "7z",     "pem",     "p12",     "pfx",     "key",     "ppk",
    "jks",    "env",    "crt",    "cer",     "p7b",     "log",     "sql",     "csv",
    "tsv",    "zip",    "bak",    "tgz",     "rar",     "kdbx",    "dump",    "jsonl",
    "sqlite", "ndjson", "tfvars", "sqlite3", "parquet", "tfstate", "keystore"};
// Compared with the whole name and only for folders: a file called "build" or a folder called
// "build-tools" does not match.
constexpr std::string_view PRIVATE_FOLDER_NAMES[] = {
    "obj",      "bin",      "out",       "dist",        "venv",        "logs",    "build",
    "vault",    "dumps",    "target",    "vendor",      "backup",      "backups", "exports",
    "coverage", "datasets", "artifacts", "__pycache__", "node_modules"};
// Used by is_private_path alone, which compares them with the text before the first dot.
constexpr std::string_view PRIVATE_STEMS[] = {"secure",   "private",  "payroll",
                                              "invoices", "personal", "confidential"};
constexpr std::string_view DOCUMENTATION_EXTENSIONS[] = {"md", "mdx", "rst", "adoc", "markdown"};
// Whole names, extension included, since endings such as "txt", "json" or "toml" alone would not
// tell a manifest from other files.
constexpr std::string_view MANIFEST_NAMES[] = {"go.mod",
                                               "pom.xml",
                                               "gemfile",
                                               "mix.exs",
                                               "setup.py",
                                               "makefile",
                                               "deno.json",
                                               "setup.cfg",
                                               "cargo.toml",
                                               "dockerfile",
                                               "package.json",
                                               "build.gradle",
                                               "pubspec.yaml",
                                               "composer.json",
                                               "package.swift",
                                               "project.godot",
                                               "pyproject.toml",
                                               "cmakelists.txt",
                                               WEB_VIEW_SHELL_CONFIG_NAME,
                                               "requirements.txt",
                                               "build.gradle.kts"};
constexpr std::string_view MANIFEST_EXTENSIONS[] = {"sln",    "slnx",   "csproj",
                                                    "fsproj", "vbproj", "uproject"};
constexpr std::string_view SOURCE_EXTENSIONS[] = {
    "c",   "h",   "ts",  "js",  "py",  "rs",  "go",   "kt",    "cs",    "rb",
    "tsx", "jsx", "cpp", "hpp", "php", "vue", "java", "swift", "svelte"};

// Taking the array by reference lets the compiler deduce its length, so a list can grow without a
// count to keep in step.
template <size_t N>
bool is_one_of(std::string_view text, const std::string_view (&list)[N]) {
    return std::find(std::begin(list), std::end(list), text) != std::end(list);
}

// The text after the last ".", or nothing when the name has no ".".
std::optional<std::string_view> extension_of(std::string_view name) {
    // The last dot decides: "a.tar.gz" gives "gz". A name that ends in a dot has an extension that
    // is present but empty, which differs from having none and matches no list.
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return std::nullopt;
    // The result is a view into `name` and must not outlive it. A dot in last place makes dot + 1
    // equal to the size, which substr still accepts.
    return name.substr(dot + 1);
}

// `auto&` keeps the list an array with its length; taken by value it would decay to a pointer and
// is_one_of could not deduce N.
bool has_extension_in(std::string_view name, auto& list) {
    auto extension = extension_of(name);
    return extension && is_one_of(*extension, list);
}

// Expects a name already in lower case. `kind` matters only to the last test; the others treat
// files and folders alike, so a folder named "old.bak" is private too.
bool is_private_lower_name(std::string_view name, EntryKind kind) {
    if (name.starts_with('.'))
        return true;
    // Found anywhere in the name, so "my-passwords-old.txt" matches through "password".
    for (std::string_view word : PRIVATE_WORDS) {
        if (name.find(word) != std::string_view::npos)
            return true;
    }
    for (std::string_view prefix : SSH_KEY_PREFIXES) {
        if (name.starts_with(prefix))
            return true;
    }
    if (is_one_of(name, PRIVATE_FILE_NAMES) || has_extension_in(name, PRIVATE_EXTENSIONS))
        return true;
    return kind == EntryKind::Folder && is_one_of(name, PRIVATE_FOLDER_NAMES);
}

}  // namespace

// The lower-cased temporary lives until the whole return expression is done, so the view passed on
// stays valid during the call.
bool is_private_name(std::string_view name, EntryKind kind) {
    return is_private_lower_name(unicode_lower(name), kind);
}

bool is_private_path(std::string_view name, EntryKind kind) {
    // Kept in a local because `stem` below is a view into it.
    std::string lower = unicode_lower(name);
    if (is_private_lower_name(lower, kind))
        return true;
    // Cut at the first dot, unlike the extension: "payroll.march.xlsx" gives "payroll". Without a
    // dot, find returns npos and the whole name is the stem.
    std::string_view stem = std::string_view(lower).substr(0, lower.find('.'));
    return is_one_of(stem, PRIVATE_STEMS);
}

std::optional<ProjectFileKind> classify_root_document(std::string_view name) {
    std::string lower = unicode_lower(name);
    auto extension = extension_of(lower);
    // Cut at the last dot here, so "readme.de.md" has the stem "readme.de" and ends up as
    // Documentation instead of Primary.
    std::string_view stem = std::string_view(lower).substr(0, lower.rfind('.'));
    // The extension has to fit as well as the stem: "project.godot" fails this test and goes on to
    // be a Manifest by its full name.
    if ((stem == "project" || stem == "readme") &&
        (!extension || *extension == "txt" || is_one_of(*extension, DOCUMENTATION_EXTENSIONS)))
        return ProjectFileKind::Primary;
    if (is_one_of(lower, MANIFEST_NAMES) || has_extension_in(lower, MANIFEST_EXTENSIONS))
        return ProjectFileKind::Manifest;
    if (has_extension_in(lower, DOCUMENTATION_EXTENSIONS))
        return ProjectFileKind::Documentation;
    return std::nullopt;
}

// A name without a dot is never a source file. classify_root_document does not return
// ProjectFileKind::Source, so that kind has to be decided through this separate test.
bool is_source_file(std::string_view name) {
    return has_extension_in(unicode_lower(name), SOURCE_EXTENSIONS);
}

}  // namespace quillet
