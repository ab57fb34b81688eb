// Project paths and names: every project file that crosses the command boundary is a project id
// plus a project-relative path, and these functions turn such a pair into a location on disk that
// lies inside the project's registered folder and was reached without following any symbolic
// link. They also hold the name rule for new entries, kept strict so projects stay portable to
// file systems with stricter names. None of them keeps state or takes a lock.
#pragma once

#include <string>
#include <string_view>

#include "base/fs.h"
#include "base/result.h"

namespace quillet {

// Whether a caller accepts the empty path (the project folder itself).
enum class EmptyPath { Refused, Allowed };

// Turns user text into a project-relative path: every "\" becomes "/", and the result is one or
// more plain names joined by "/". Fails with "A relative path inside the project is required."
// (empty when refused, a leading "/" or "\", any ":"), "Path traversal and empty path components
// are not allowed." (an empty, "." or ".." piece anywhere, checked before any name rule), or the
// first name's refusal from validate_windows_name. Any thread.
Result<std::string> normalize_project_relative_path(std::string_view path, EmptyPath empty);

// The name rule for one file or folder name. Fails with "Use a valid Windows folder or file name
// without separators, trailing dots or spaces." (blank, white space at either end, over 200 bytes,
// a trailing ".", a control or forbidden character, or text that is not UTF-8) or "That name is
// reserved by Windows." (device names such as CON or LPT1 as the stem). Any thread.
Result<void> validate_windows_name(std::string_view name);

// Text of a location for messages: the location itself, with byte sequences that are not UTF-8
// replaced by U+FFFD. Never fails.
std::string display_path(std::string_view location);

// The caller's path with every "\" turned into "/", as results report it and as paths are
// compared. Pure.
std::string with_forward_slashes(std::string_view path);

// True when `location` is `root` or lies below it, compared name by name: "/a/bc" does not lie
// within "/a/b". Both are absolute locations without a trailing "/" (except "/" itself). Pure.
bool lies_within(std::string_view location, std::string_view root);

// Joins a location and a project-relative path with "/" ("" leaves the location as it is).
std::string join_location(std::string_view location, std::string_view relative);

// An entry of a project reached without following any link: an O_PATH descriptor of the folder
// that holds it and its name there ("." when the entry is the project folder itself). Every later
// step (open, create, remove, rename, list) acts relative to `folder`, so a folder on the way that
// is swapped for a link after the walk cannot redirect it. `location` is the entry's canonical
// location, for messages and for rules that look at the name.
struct ProjectEntry {
    UniqueFd folder;
    std::string name;
    std::string location;
};

// The existing entry `path` of the project registered at `registered_folder`, with the failures of
// resolve_in_project_folder. Blocking; any thread.
Result<ProjectEntry> open_in_project_folder(std::string_view registered_folder,
                                            std::string_view path);

// The place of a new entry `path` (not empty): no name of the path may have the temporary form
// (refuse_temporary_name's sentence, before anything on disk is looked at), and its parent must
// resolve inside the project and be a folder ("Parent is not a directory."). Fails otherwise with
// the sentences of normalisation and resolve_in_project_folder. Blocking; any thread.
Result<ProjectEntry> open_new_entry_in_project_folder(std::string_view registered_folder,
                                                      std::string_view path);

// The canonical location of an existing entry `path` inside the project registered at
// `registered_folder`; the empty path gives the canonical project root. Fails with "Project is
// unavailable: " + system text (the folder cannot be examined), "Linked project folders are not
// followed." (the folder is a symbolic link), the system text alone (its canonical form cannot be
// read), "The registered project folder has been redirected." (a link above it or a changed
// name), a normalisation sentence, "Cannot access " + location + ": " + system text (a missing or
// unreadable component), "Symbolic links and junctions are not followed." (a link at any depth),
// or "Path is outside the project.". Blocking; any thread.
Result<std::string> resolve_in_project_folder(std::string_view registered_folder,
                                              std::string_view path);

// The location of a file to be written whose parent folders may still be missing. Every existing
// component must resolve inside the project; a link anywhere gives "Symbolic links and junctions
// are not followed.", an existing file in a parent position gives "A parent path is not a
// directory.", any failure other than "not found" the system text. Blocking.
Result<std::string> check_write_target_in_project_folder(std::string_view registered_folder,
                                                         std::string_view path);

// The parent part of a project-relative path ("a/b/c" → "a/b", "a" → "") and its last name.
std::string_view relative_parent(std::string_view relative);
std::string_view relative_last_name(std::string_view relative);

}  // namespace quillet
