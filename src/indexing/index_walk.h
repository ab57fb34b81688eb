// The directory walker of the index pass: entries in the order the file system lists them,
// nested .gitignore files (when asked) rooted at their own folders with letter case significant,
// a filter asked before an entry is reported and before a folder is entered, and symbolic links
// never followed. Names that are not valid UTF-8 or that hold a backslash cannot be stored
// faithfully as "/"-separated paths, so they are skipped and counted as excluded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/folder_listings.h"
#include "base/result.h"
#include "indexing/exclusion_rules.h"

namespace quillet {

// One walked entry.
struct WalkEntry {
    std::string path;      // relative to the root, "/" separators; "" for the root
    std::string name;      // the name on disk; "" for the root
    std::string location;  // absolute location on disk
    uint32_t depth = 0;    // number of path components
    bool directory = false;
    bool link = false;     // a symbolic link (never followed)
    uint64_t size = 0;     // bytes; 0 for a folder
    std::string modified;  // nanoseconds since 1970 in decimal; "0" before 1970
};

enum class GitignoreRules { Ignored, Followed };

// Decides whether a non-root entry is kept; a rejected folder is not entered.
using WalkFilter = std::function<bool(const WalkEntry&)>;
// Receives every kept entry, the root first; a failure stops the walk with that failure.
using WalkVisitor = std::function<Result<void>(const WalkEntry&)>;

// The folder listings a walk keeps from one pass to the next. With `reuse` false every folder is
// listed again and its listing kept anew.
struct WalkListings {
    FolderListingCache& cache;
    bool reuse = true;
};

// Walks `root` (an absolute folder). `skipped_names` counts entries skipped for their names.
// Fails with "Cannot read folder <location>: <os text>" when a folder cannot be opened or
// listed, "Cannot read metadata of <location>: <os text>" when an entry's metadata cannot be
// read (an entry that vanished meanwhile is passed over), the visitor's failure, or the text of
// a .gitignore that cannot be read. With `listings`, a folder of the root's file system whose
// names are kept and which has not changed since is not listed again (folder_listings.h).
// Blocking; one thread.
Result<void> walk_project_folder(const std::string& root, GitignoreRules gitignore,
                                 const WalkFilter& filter, const WalkVisitor& visitor,
                                 uint64_t& skipped_names, WalkListings* listings = nullptr);

// The filter of the index: keeps an entry unless the folder rules (for folders, asked for the
// folder and its ancestors) or the file rules exclude it, or it is a link; a rejected entry adds
// one to `excluded`. The root is always kept.
bool index_walk_filter(const ExclusionMatcher& matcher, uint64_t& excluded, const WalkEntry& entry);

}  // namespace quillet
