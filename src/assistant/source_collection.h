// Collection of attached sources: up to 64 selected project paths expanded, depth first and
// without following links, into the readable files under each, with coverage warnings for what
// was skipped and the entries the AI exclusion rules exclude. Every limit refuses the whole call
// as soon as it is passed; nothing is opened here but folders, so collection stays cheap.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "workspace/workspace_state.h"

namespace quillet::assistant {

// Whether the AI exclusion rules apply: Off when the project's access mode is full.
enum class ExclusionRules { Apply, Off };

inline constexpr size_t MAX_SELECTED_PATHS = 64;
inline constexpr size_t MAX_WALKED_ENTRIES = 10'000;
inline constexpr size_t MAX_WALK_DEPTH = 48;
inline constexpr size_t MAX_FOLDER_ENTRIES = 10'000;
inline constexpr uint64_t MAX_SOURCE_FILE_BYTES = 8'388'608;
inline constexpr size_t MAX_READABLE_FILES = 500;

// One accepted selection: its path as normalised (case as given), its readable files sorted by
// bytes (each the selected path, "/" and the names on disk), its warnings in walk order, and
// whether the selected entry is a folder (following links).
struct CollectedSource {
    std::string path;
    std::vector<std::string> files;
    std::vector<std::string> warnings;
    bool directory = false;

    bool operator==(const CollectedSource&) const = default;
};

// A collected request not yet extracted. `excluded_entries` holds path + " — " + reason for each
// distinct excluded entry, `excluded_paths` the paths alone; both sorted by bytes.
struct CollectedSelection {
    std::vector<CollectedSource> selections;
    std::vector<std::string> excluded_entries;
    std::vector<std::string> excluded_paths;

    bool operator==(const CollectedSelection&) const = default;
};

// True when a file of this name may be read as a source: its lower-cased extension is one of
// the text, data, Office and configuration types, or its whole lower-cased name is README,
// LICENSE, Makefile, Dockerfile or one of the ignore files. Whether it may be sent is decided by
// the exclusion rules, not here.
bool is_readable_source_name(std::string_view name);

// Expands `paths` of project `project_id`. Each path has every "\" turned into "/" and trailing
// "/" removed; a path equal to an earlier one after Unicode lower-casing is skipped silently
// (so "docs" and "Docs" are one selection even where they are two folders on disk). Folders are
// walked depth first, smallest name first; links and other non-regular entries become warnings,
// and so does an entry below a selected folder whose name no project path can address (one
// holding a backslash, or one the project path rules refuse, such as aux.md or a:b.md).
// Fails with "Choose between 1 and 64 files or folders.", "Choose a file or folder inside the
// project using a relative path.", "This folder contains too many entries or nested levels.
// Select smaller subfolders.", "This folder contains more than 10,000 entries. Select smaller
// subfolders.", "A source contains a filename that is not UTF-8.", "This file type cannot be
// included. Supported sources include text, CSV, XLSX and DOCX.", <path> " exceeds the 8 MiB
// file limit. Select smaller sources; no content was truncated.", "The selection contains more
// than 500 readable files. Select smaller subfolders.", <path> " contains no supported, regular
// files to include.", or the sentence of project loading, path resolution, the exclusion rules
// or the file system. With ExclusionRules::Off nothing is classified. Blocking; the caller holds
// assistant_lock, which keeps two preparations from interleaving.
Result<CollectedSelection> collect_source_files(WorkspaceState& workspace,
                                                std::string_view project_id,
                                                const std::vector<std::string>& paths,
                                                ExclusionRules rules);

}  // namespace quillet::assistant
