// Where the program keeps its data: the database folder (workspace.sqlite3) and the AI folder
// (preferences.json, agent folders). QUILLET_DATA_DIR puts both under one folder; otherwise they
// follow the XDG base folders, and data left by the earlier application identifier is copied over
// once. The legacy folders are only ever read.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace quillet::app {

// Names the per-user folders; it never changes from one version to the next.
inline constexpr const char* APP_IDENTIFIER = "quillet";
// The identifier of earlier versions, whose sibling folders are migrated once.
inline constexpr const char* LEGACY_APP_IDENTIFIER = "com.quillet.desktop";
// The folder below the database folder that holds the working folders of Word preparations.
inline constexpr const char* WORD_WORK_FOLDER = "word-work";

// The environment that decides the folders, read once so that tests can supply their own.
struct DataDirEnvironment {
    std::optional<std::string> quillet_data_dir = std::nullopt;
    std::optional<std::string> xdg_data_home = std::nullopt;
    std::optional<std::string> xdg_state_home = std::nullopt;
    std::optional<std::string> home = std::nullopt;

    // Reads QUILLET_DATA_DIR, XDG_DATA_HOME, XDG_STATE_HOME and HOME of this process.
    static DataDirEnvironment from_process();
};

struct DataDirs {
    std::string database_dir;  // holds workspace.sqlite3; created later by the workspace opener
    std::string ai_dir;        // always a folder named "ai"; not created at start-up
};

// The per-user folder for data ($XDG_DATA_HOME, else $HOME/.local/share) joined with the
// application identifier. A relative XDG value is ignored, as the XDG rules require. Fails with
// "Cannot find the per-user data folder: HOME is not set to an absolute path." when neither
// gives an absolute folder.
Result<std::string> user_data_folder(const DataDirEnvironment& environment);

// The same for state ($XDG_STATE_HOME, else $HOME/.local/state); the AI folder lives below it.
// Fails with "Cannot find the per-user state folder: HOME is not set to an absolute path.".
Result<std::string> user_state_folder(const DataDirEnvironment& environment);

// Resolves both folders. With QUILLET_DATA_DIR present its value (which must begin with "/";
// else "QUILLET_DATA_DIR must be an absolute directory path.") is the database folder and its
// "ai" subfolder the AI folder, and nothing is migrated. Otherwise the database folder is
// migrated (marker "workspace.sqlite3") before the state folder is looked at (marker "ai").
// Creates no folder except through a migration. Blocking.
Result<DataDirs> resolve_data_dirs(const DataDirEnvironment& environment);

// Returns the folder to use: new_dir when it holds the marker, has no parent, or its legacy
// sibling lacks the marker; otherwise copies the legacy folder into new_dir (the marker entry
// last, so that a partial copy is never taken for a complete one) and returns new_dir when the
// marker then exists there, else the legacy folder. Never fails. Blocking.
std::string migrate_legacy_data_dir(const std::string& new_dir, const std::string& marker);

}  // namespace quillet::app
