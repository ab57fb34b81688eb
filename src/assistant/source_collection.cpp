// The walk behind collect_source_files. The selected path is reached by the project entry walk
// (each folder opened from the project folder's descriptor, never through a link); every entry
// below it is reached from the descriptor of the folder that listed it, after the same name rule,
// so no link is followed and no name is looked up again from the working folder. A listing reads
// names through the folder's descriptor and stops one name past the limit.
#include "assistant/source_collection.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>

#include "assistant/ai_exclusion_services.h"
#include "base/fs_dir.h"
#include "base/os_error.h"
#include "base/text.h"
#include "workspace/project_paths.h"
#include "workspace/project_rows.h"

namespace quillet::assistant {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view WRONG_COUNT = "Choose between 1 and 64 files or folders.";
constexpr std::string_view NOT_RELATIVE =
    "Choose a file or folder inside the project using a relative path.";
constexpr std::string_view TOO_MANY_ENTRIES =
    "This folder contains too many entries or nested levels. Select smaller subfolders.";
constexpr std::string_view FOLDER_TOO_LARGE =
    "This folder contains more than 10,000 entries. Select smaller subfolders.";
constexpr std::string_view NOT_UTF8_NAME = "A source contains a filename that is not UTF-8.";
constexpr std::string_view UNSUPPORTED_SELECTION =
    "This file type cannot be included. Supported sources include text, CSV, XLSX and DOCX.";
constexpr std::string_view TOO_MANY_FILES =
    "The selection contains more than 500 readable files. Select smaller subfolders.";

constexpr std::array READABLE_EXTENSIONS = {
    "c"sv,     "h"sv,     "md"sv,    "js"sv,     "ts"sv,       "rs"sv,   "py"sv,   "cs"sv,
    "kt"sv,    "go"sv,    "rb"sv,    "sh"sv,     "mdx"sv,      "txt"sv,  "rst"sv,  "csv"sv,
    "tsv"sv,   "xml"sv,   "yml"sv,   "ini"sv,    "cfg"sv,      "jsx"sv,  "tsx"sv,  "mjs"sv,
    "cjs"sv,   "css"sv,   "cpp"sv,   "hpp"sv,    "php"sv,      "ps1"sv,  "bat"sv,  "sql"sv,
    "log"sv,   "env"sv,   "key"sv,   "pem"sv,    "adoc"sv,     "xlsx"sv, "docx"sv, "json"sv,
    "yaml"sv,  "toml"sv,  "conf"sv,  "html"sv,   "scss"sv,     "less"sv, "java"sv, "lock"sv,
    "jsonc"sv, "jsonl"sv, "swift"sv, "ndjson"sv, "markdown"sv,
};
constexpr std::array READABLE_NAMES = {
    "readme"sv,     "license"sv, "makefile"sv,         "dockerfile"sv,
    ".gitignore"sv, ".ignore"sv, ".inspectorignore"sv,
};

template <size_t N>
bool holds(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// A stacked entry: its project-relative path, its depth below the selected path, and the open
// folder it is reached through (for the selected path, the folder its entry walk ended in) with
// its name there.
struct WalkEntry {
    std::string path;
    size_t depth = 0;
    std::shared_ptr<const UniqueFd> parent;
    std::string name;
};

// The state of one call, shared by its selections.
struct Walk {
    std::string folder;  // the project's registered folder
    std::optional<AiExclusionContext> exclusions;
    size_t examined = 0;
    std::set<std::string> readable;  // lower-cased paths of every readable file
    std::set<std::string> excluded_entries;
    std::set<std::string> excluded_paths;
};

std::string cannot_access(std::string_view path) {
    return "Cannot access " + std::string(path) + ": " + last_os_error_text();
}

// The names of the open folder `folder`, sorted by bytes. Reads one name past the limit at most.
Result<std::vector<std::string>> list_folder(const UniqueFd& folder) {
    auto stream = TRY(DirectoryStream::duplicate(folder.get()));
    std::vector<std::string> names;
    while (const char* name = TRY(stream.next())) {
        if (names.size() == MAX_FOLDER_ENTRIES)
            return fail(std::string(FOLDER_TOO_LARGE));
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Lists a folder entry: links are warned at once, other children are stacked so that the
// smallest name comes out first. Children are examined through the folder, without following
// links, and the folder stays open until the last of them is taken.
Result<void> push_children(const WalkEntry& entry, UniqueFd folder, std::vector<WalkEntry>& stack,
                           CollectedSource& source) {
    auto shared = std::make_shared<const UniqueFd>(std::move(folder));
    std::vector<std::string> names = TRY(list_folder(*shared));
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        struct stat metadata{};
        std::string child = entry.path + "/" + *name;
        if (::fstatat(shared->get(), name->c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(cannot_access(child));
        if (!is_valid_utf8(*name))
            return fail(std::string(NOT_UTF8_NAME));
        if (S_ISLNK(metadata.st_mode)) {
            source.warnings.push_back("Skipped linked path: " + child);
            continue;
        }
        stack.push_back({std::move(child), entry.depth + 1, shared, *name});
    }
    return {};
}

// The attributes of an entry, not following links. Its name already passed the project path
// rules (walk_entry skips one that does not), and it is read through the folder that holds it,
// which the whole path's walk would reach; one that has since vanished or become a link is walked
// to from the project folder instead, so it fails exactly as the entry walk fails.
Result<struct stat> entry_metadata(const Walk& walk, const WalkEntry& entry) {
    struct stat metadata{};
    if (::fstatat(entry.parent->get(), entry.name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISLNK(metadata.st_mode))
        return metadata;
    ProjectEntry walked = TRY(open_in_project_folder(walk.folder, entry.path));
    if (::fstatat(walked.folder.get(), walked.name.c_str(), &metadata, AT_SYMLINK_NOFOLLOW) != 0)
        return fail(cannot_access(entry.path));
    return metadata;
}

// Opens a folder entry for listing without following a link.
Result<UniqueFd> open_folder(const WalkEntry& entry) {
    return open_no_follow_at(entry.parent->get(), entry.name, O_RDONLY | O_DIRECTORY);
}

Result<void> collect_file(Walk& walk, const WalkEntry& entry, const struct stat& metadata,
                          CollectedSource& source) {
    if (!is_readable_source_name(entry.name)) {
        if (entry.depth == 0)
            return fail(std::string(UNSUPPORTED_SELECTION));
        source.warnings.push_back("Skipped unsupported file: " + entry.path);
        return {};
    }
    if (static_cast<uint64_t>(metadata.st_size) > MAX_SOURCE_FILE_BYTES)
        return fail(entry.path +
                    " exceeds the 8 MiB file limit. Select smaller sources; no content was "
                    "truncated.");
    if (walk.readable.insert(unicode_lower(entry.path)).second &&
        walk.readable.size() > MAX_READABLE_FILES)
        return fail(std::string(TOO_MANY_FILES));
    source.files.push_back(entry.path);
    return {};
}

Result<void> walk_entry(Walk& walk, const WalkEntry& entry, std::vector<WalkEntry>& stack,
                        CollectedSource& source) {
    if (++walk.examined > MAX_WALKED_ENTRIES || entry.depth > MAX_WALK_DEPTH)
        return fail(std::string(TOO_MANY_ENTRIES));
    // A backslash would be read back as a separator, and the project path rules refuse some
    // names (device names such as aux.md, a colon), so no project path names such an entry
    // below the selection. Only a path the user selected is refused for its name.
    if (entry.path.find('\\') != std::string::npos ||
        (entry.depth > 0 && !normalize_project_relative_path(entry.name, EmptyPath::Refused))) {
        source.warnings.push_back("Skipped unsupported file: " + entry.path);
        return {};
    }
    struct stat metadata = TRY(entry_metadata(walk, entry));
    bool folder = S_ISDIR(metadata.st_mode);
    if (walk.exclusions) {
        auto reason = TRY(classify_ai_path(*walk.exclusions, entry.path,
                                           folder ? EntryKind::Folder : EntryKind::File));
        if (reason) {
            walk.excluded_entries.insert(entry.path + " — " +
                                         std::string(exclusion_reason_text(*reason)));
            walk.excluded_paths.insert(entry.path);
        }
    }
    if (folder)
        return push_children(entry, TRY(open_folder(entry)), stack, source);
    if (S_ISREG(metadata.st_mode))
        return collect_file(walk, entry, metadata, source);
    // Links, FIFOs, sockets and devices are never opened.
    source.warnings.push_back("Skipped non-regular entry: " + entry.path);
    return {};
}

Result<CollectedSource> collect_selection(Walk& walk, std::string path) {
    ProjectEntry selected = TRY(open_in_project_folder(walk.folder, path));
    auto folder = std::make_shared<const UniqueFd>(std::move(selected.folder));
    struct stat target{};
    CollectedSource source;
    source.directory =
        ::fstatat(folder->get(), selected.name.c_str(), &target, 0) == 0 && S_ISDIR(target.st_mode);
    source.path = path;
    std::vector<WalkEntry> stack;
    stack.push_back({std::move(path), 0, std::move(folder), std::move(selected.name)});
    while (!stack.empty()) {
        WalkEntry entry = std::move(stack.back());
        stack.pop_back();
        TRY(walk_entry(walk, entry, stack, source));
    }
    if (source.files.empty())
        return fail(source.path + " contains no supported, regular files to include.");
    std::sort(source.files.begin(), source.files.end());
    return source;
}

// Backslashes become "/" and trailing "/" go; empty or control characters are refused.
Result<std::string> normalized_selection(std::string_view path) {
    std::string normalized(path);
    std::replace(normalized.begin(), normalized.end(), '\\', '/');
    while (!normalized.empty() && normalized.back() == '/')
        normalized.pop_back();
    if (normalized.empty() || contains_control_character(normalized))
        return fail(std::string(NOT_RELATIVE));
    return normalized;
}

}  // namespace

bool is_readable_source_name(std::string_view name) {
    std::string lower = unicode_lower(name);
    size_t dot = lower.rfind('.');
    if (dot != std::string::npos &&
        holds(READABLE_EXTENSIONS, std::string_view(lower).substr(dot + 1)))
        return true;
    return holds(READABLE_NAMES, lower);
}

Result<CollectedSelection> collect_source_files(WorkspaceState& workspace,
                                                std::string_view project_id,
                                                const std::vector<std::string>& paths,
                                                ExclusionRules rules) {
    if (paths.empty() || paths.size() > MAX_SELECTED_PATHS)
        return fail(std::string(WRONG_COUNT));
    Project project = TRY(load_project(workspace, project_id));
    Walk walk{project.path, std::nullopt, 0, {}, {}, {}};
    if (rules == ExclusionRules::Apply)
        walk.exclusions =
            TRY(load_ai_exclusions(workspace, project_id, inspector_privacy_services()));
    CollectedSelection collected;
    std::set<std::string> accepted;
    for (const std::string& given : paths) {
        std::string path = TRY(normalized_selection(given));
        if (!accepted.insert(unicode_lower(path)).second)
            continue;
        collected.selections.push_back(TRY(collect_selection(walk, std::move(path))));
    }
    collected.excluded_entries.assign(walk.excluded_entries.begin(), walk.excluded_entries.end());
    collected.excluded_paths.assign(walk.excluded_paths.begin(), walk.excluded_paths.end());
    return collected;
}

}  // namespace quillet::assistant
