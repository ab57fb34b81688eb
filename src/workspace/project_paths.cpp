// Project path rules and the link-free resolution of project paths. Resolution opens the project
// folder through its handle and walks the path one name at a time from there, reading each name's
// metadata with AT_SYMLINK_NOFOLLOW and opening it with O_PATH|O_NOFOLLOW, so a link at any depth
// is refused rather than followed, and the final location is read back from the descriptor itself.
#include "workspace/project_paths.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "base/os_error.h"
#include "base/text.h"
#include "workspace/atomic_write.h"
#include "workspace/project_folder.h"
#include "workspace/project_io.h"

namespace quillet {

namespace {

constexpr std::string_view RELATIVE_PATH_REQUIRED =
    "A relative path inside the project is required.";
constexpr std::string_view TRAVERSAL_REFUSED =
    "Path traversal and empty path components are not allowed.";
constexpr std::string_view INVALID_NAME =
    "Use a valid Windows folder or file name without separators, trailing dots or spaces.";
constexpr std::string_view RESERVED_NAME = "That name is reserved by Windows.";
constexpr std::string_view LINK_REFUSED = "Symbolic links and junctions are not followed.";
constexpr size_t MAX_NAME_BYTES = 200;

// Keeps empty pieces, so that normalisation can refuse them: "a//b" gives "a", "", "b", "a/" gives
// "a", "", and "" gives one empty piece. The views point into `path`, which must outlive them.
std::vector<std::string_view> split_pieces(std::string_view path) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            pieces.push_back(path.substr(start));
            return pieces;
        }
        pieces.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
}

// Scanning bytes is enough for the ASCII characters, because every byte of a longer UTF-8 sequence
// is 0x80 or above. The C2 test relies on the caller having checked for valid UTF-8, where C2 is
// always a lead byte.
bool has_control_or_forbidden_character(std::string_view name) {
    constexpr std::string_view FORBIDDEN = "<>:/\\|?*\"";
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char byte = static_cast<unsigned char>(name[i]);
        if (byte < 0x20 || byte == 0x7F ||
            FORBIDDEN.find(static_cast<char>(byte)) != FORBIDDEN.npos)
            return true;
        // U+0080 to U+009F are encoded as C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < name.size()) {
            unsigned char next = static_cast<unsigned char>(name[i + 1]);
            if (next >= 0x80 && next <= 0x9F)
                return true;
        }
    }
    return false;
}

// The stem ends at the first dot and ASCII case is ignored, so "con.tar.gz" is reserved as "CON".
// The digit must be 1 to 9 and the stem four bytes long: "com1.txt" is reserved, "com0" and
// "com10" are not.
bool is_reserved_stem(std::string_view name) {
    std::string stem(name.substr(0, name.find('.')));
    for (char& c : stem) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    constexpr std::array<std::string_view, 6> FIXED = {"CON", "PRN",    "AUX",
                                                       "NUL", "CONIN$", "CONOUT$"};
    for (std::string_view reserved : FIXED) {
        if (stem == reserved)
            return true;
    }
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

std::string with_forward_slashes(std::string_view path) {
    std::string copy(path);
    std::ranges::replace(copy, '\\', '/');
    return copy;
}

bool lies_within(std::string_view location, std::string_view root) {
    if (location == root)
        return true;
    // The general test below would look for a second "/" right after the root, which "/etc" does
    // not have.
    if (root == "/")
        return location.starts_with('/');
    // The size comparison comes first so that the index after the root is in range.
    return location.size() > root.size() && location.starts_with(root) &&
           location[root.size()] == '/';
}

Result<std::string> normalize_project_relative_path(std::string_view path, EmptyPath empty) {
    if (path.empty()) {
        if (empty == EmptyPath::Allowed)
            return std::string();
        return fail(std::string(RELATIVE_PATH_REQUIRED));
    }
    // Tested on the text as given, hence both slashes. A colon is refused here, so "C:/x" gets
    // this sentence and not the one of the name rule.
    if (path.front() == '/' || path.front() == '\\' || path.find(':') != std::string_view::npos)
        return fail(std::string(RELATIVE_PATH_REQUIRED));
    std::string copy = with_forward_slashes(path);
    std::vector<std::string_view> pieces = split_pieces(copy);
    // A pass of its own before the names are checked, so "a?/.." is reported as traversal although
    // "a?" is a bad name too.
    for (std::string_view piece : pieces) {
        if (piece.empty() || piece == "." || piece == "..")
            return fail(std::string(TRAVERSAL_REFUSED));
    }
    for (std::string_view piece : pieces)
        TRY(validate_windows_name(piece));
    return copy;
}

Result<void> validate_windows_name(std::string_view name) {
    // The order matters: the empty test guards name.back(), and the UTF-8 test precedes the checks
    // that read the text as characters. The limit counts bytes, so 100 two-byte letters just fit.
    if (name.empty() || !is_valid_utf8(name) ||
        trim_unicode_whitespace(name).size() != name.size() || name.size() > MAX_NAME_BYTES ||
        name.back() == '.' || has_control_or_forbidden_character(name))
        return fail(std::string(INVALID_NAME));
    if (is_reserved_stem(name))
        return fail(std::string(RESERVED_NAME));
    return {};
}

std::string display_path(std::string_view location) {
    if (is_valid_utf8(location))
        return std::string(location);
    // Replace each maximal ill-formed prefix with U+FFFD, one byte at a time.
    std::string text;
    size_t start = 0;
    while (start < location.size()) {
        size_t length = 1;
        // Finds the shortest valid run of one to four bytes, which is exactly one character. A
        // sequence cut off after two bytes, such as E2 82, never becomes valid, so each of its
        // bytes turns into its own U+FFFD.
        while (length <= 4 && start + length <= location.size()) {
            if (is_valid_utf8(location.substr(start, length)))
                break;
            ++length;
        }
        // A break above leaves `length` within both bounds; running out of tries leaves it past
        // one of them.
        if (length <= 4 && start + length <= location.size()) {
            text.append(location.substr(start, length));
            start += length;
        } else {
            text.append("\xEF\xBF\xBD");
            start += 1;
        }
    }
    return text;
}

std::string join_location(std::string_view location, std::string_view relative) {
    if (relative.empty())
        return std::string(location);
    std::string joined(location);
    // Avoids a double slash when the location is "/".
    if (joined.empty() || joined.back() != '/')
        joined.push_back('/');
    joined.append(relative);
    return joined;
}

std::string_view relative_parent(std::string_view relative) {
    size_t slash = relative.rfind('/');
    // A single name has the parent "", which the walk below takes as the project folder itself.
    return slash == std::string_view::npos ? std::string_view() : relative.substr(0, slash);
}

std::string_view relative_last_name(std::string_view relative) {
    size_t slash = relative.rfind('/');
    return slash == std::string_view::npos ? relative : relative.substr(slash + 1);
}

namespace {

// The walk of open_in_project_folder, also handing back the descriptor of the entry itself.
struct Walked {
    ProjectEntry entry;
    // Kept beside the entry, whose `folder` is the parent, so that a new entry can be made inside
    // the folder the walk ended at.
    UniqueFd self;
};

Result<Walked> walk_project_path(std::string_view registered_folder, std::string_view path) {
    ProjectFolderHandle project = TRY(ProjectFolderHandle::open_registered(registered_folder));
    std::string root = project.location();
    UniqueFd current = std::move(project).release();

    // Normalised only after the folder is open, so an unavailable project is reported before a bad
    // path.
    std::string relative = TRY(normalize_project_relative_path(path, EmptyPath::Allowed));
    if (relative.empty()) {
        // The entry's folder and the entry itself are both the project folder here. Each UniqueFd
        // closes its own descriptor, so a duplicate is needed.
        UniqueFd self(::fcntl(current.get(), F_DUPFD_CLOEXEC, 0));
        if (!self.valid())
            return fail(last_os_error_text());
        return Walked{{std::move(current), ".", root}, std::move(self)};
    }

    std::string location = root;
    UniqueFd parent;
    std::string last_name;
    for (std::string_view name : split_pieces(relative)) {
        location = join_location(location, name);
        last_name.assign(name);
        // Read before opening because O_PATH with O_NOFOLLOW opens a link without an error; this
        // check is what gives a link its own sentence.
        Result<struct stat> metadata = stat_entry_at(current.get(), last_name);
        if (!metadata)
            return fail("Cannot access " + display_path(location) + ": " + metadata.error());
        if (S_ISLNK(metadata->st_mode))
            return fail(std::string(LINK_REFUSED));
        // Any kind of entry: the caller decides what it must be. A link swapped in after the
        // metadata read is opened as the link itself, and nothing below it can be reached.
        Result<UniqueFd> next = open_no_follow_at(current.get(), last_name, O_PATH);
        if (!next)
            return fail("Cannot access " + display_path(location) + ": " + next.error());
        // Moves one level down and closes the folder above the old parent. For "a/b", the first
        // round leaves the project folder as parent and "a" as current, the second "a" as parent
        // and "b" as current.
        parent = std::exchange(current, std::move(*next));
    }
    // `location` above serves messages only. The kernel's own path is what is compared and
    // returned, which catches a folder moved out of the project during the walk.
    std::string canonical = TRY(descriptor_location(current.get()));
    if (!lies_within(canonical, root))
        return fail("Path is outside the project.");
    return Walked{{std::move(parent), std::move(last_name), std::move(canonical)},
                  std::move(current)};
}

}  // namespace

Result<ProjectEntry> open_in_project_folder(std::string_view registered_folder,
                                            std::string_view path) {
    Walked walked = TRY(walk_project_path(registered_folder, path));
    return std::move(walked.entry);
}

Result<std::string> resolve_in_project_folder(std::string_view registered_folder,
                                              std::string_view path) {
    Walked walked = TRY(walk_project_path(registered_folder, path));
    // Only text leaves this function: both descriptors close on return, so later steps reach the
    // entry by name again.
    return std::move(walked.entry.location);
}

Result<ProjectEntry> open_new_entry_in_project_folder(std::string_view registered_folder,
                                                      std::string_view path) {
    std::string relative = TRY(normalize_project_relative_path(path, EmptyPath::Refused));
    // Before the walk, so a missing folder of a temporary name is told the same as an existing
    // one: a folder of that name would hide everything made below it.
    TRY(refuse_temporary_name(relative));
    Walked parent = TRY(walk_project_path(registered_folder, relative_parent(relative)));
    // The folder's own descriptor, not its name: the new entry is made exactly where the walk
    // ended, whatever happens to the names on the way afterwards.
    struct stat metadata{};
    // The walk accepts any kind of entry, so the parent may still turn out to be a file.
    if (::fstat(parent.self.get(), &metadata) != 0 || !S_ISDIR(metadata.st_mode))
        return fail("Parent is not a directory.");
    std::string name(relative_last_name(relative));
    // Whether the name already exists is not checked here. The parent's own descriptor becomes the
    // `folder` of the result, and the one above it closes on return.
    return ProjectEntry{std::move(parent.self), name, join_location(parent.entry.location, name)};
}

Result<std::string> check_write_target_in_project_folder(std::string_view registered_folder,
                                                         std::string_view path) {
    std::string relative = TRY(normalize_project_relative_path(path, EmptyPath::Refused));
    // The empty path checks the registered folder and gives its canonical location, from which the
    // prefixes below are built.
    std::string root = TRY(resolve_in_project_folder(registered_folder, ""));
    std::vector<std::string_view> names = split_pieces(relative);
    size_t prefix_end = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        // Grows by one name and its slash each round: "a/bc/d" gives 1, 4 and 6, so the prefixes
        // are "a", "a/bc" and "a/bc/d".
        prefix_end += names[i].size() + (i == 0 ? 0 : 1);
        std::string_view prefix = std::string_view(relative).substr(0, prefix_end);
        bool missing = false;
        Result<struct stat> metadata = lstat_location(join_location(root, prefix), &missing);
        if (!metadata) {
            // A missing name is allowed at any depth; the names below it are then normally missing
            // as well, and the loop runs to its end.
            if (missing)
                continue;
            return fail(metadata.error());
        }
        if (S_ISLNK(metadata->st_mode))
            return fail(std::string(LINK_REFUSED));
        bool last = i + 1 == names.size();
        // An existing folder, or an existing target of any kind but a link, must also pass the
        // link-free walk from the project folder. What is left is a non-folder with names still to
        // come below it.
        if (S_ISDIR(metadata->st_mode) || last) {
            TRY(resolve_in_project_folder(registered_folder, prefix));
            continue;
        }
        return fail("A parent path is not a directory.");
    }
    // Nothing has been created or kept open: the caller gets a location whose parent folders it
    // may still have to make.
    return join_location(root, relative);
}

}  // namespace quillet
