// The commands that change the library's sources, the scan, and opening web links. Each is a
// blocking body named by its command-table row; the library commands return the snapshot with
// hasKey flags read from the keyring, and their rows declare the reconciliation that follows.
// Project creation and the templates are the workspace's own bodies
// (workspace/project_creation.h, workspace/templates.h); create_project's row declares the
// reconciliation that follows it.
#pragma once

#include <string>

#include "ai/keyring.h"
#include "base/guarded.h"
#include "base/result.h"
#include "commands/blocking_command.h"
#include "records/identifiers.h"
#include "records/library.h"
#include "records/library_snapshot.h"
#include "runtime/app_state.h"
#include "runtime/shell.h"

namespace quillet::commands {

// add_source: adds or re-connects the folder and scans (its row then asks for a
// reconciliation). Blocking.
Result<LibrarySnapshot> add_source(WorkspaceState& workspace, Keyring& keyring,
                                   const FolderPath& path);

// set_source_connected: stops the replies of projects that left the library and asks for a
// reconciliation only when connecting. Blocking.
Result<Answer<LibrarySnapshot>> set_source_connected(WorkspaceState& workspace, Keyring& keyring,
                                                     Guarded<RunningChats>& running_chats,
                                                     const SourceId& id, bool connected);

// remove_source: removes the rows and stops the replies of its projects; asks for nothing.
// Blocking.
Result<LibrarySnapshot> remove_source(WorkspaceState& workspace, Keyring& keyring,
                                      Guarded<RunningChats>& running_chats, const SourceId& id);

// scan_sources: the scan (its row then asks for a reconciliation). Blocking.
Result<LibrarySnapshot> scan_sources(WorkspaceState& workspace, Keyring& keyring);

// open_external_url: opens an http or https link with the default browser. Unlike the other
// commands, its row reports a failed background task by the bare description. Blocking.
Result<void> open_external_url(runtime::AppHandle app, const std::string& url);

}  // namespace quillet::commands
