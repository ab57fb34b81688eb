// The commands that change the library's structure: sources, the scan, templates, project
// creation, and opening web links. Each hands its work to the blocking pool; the library
// commands return the snapshot with hasKey flags read from the keyring.
#pragma once

#include <string>

#include "base/result.h"
#include "records/library.h"
#include "records/library_snapshot.h"
#include "records/templates.h"
#include "runtime/app_state.h"
#include "runtime/runtime.h"
#include "runtime/shell.h"

namespace quillet::commands {

// add_source: adds or re-connects the folder, scans, then requests a reconciliation.
asio::awaitable<Result<LibrarySnapshot>> add_source(runtime::AppState& state,
                                                    runtime::AppHandle app, std::string path);

// set_source_connected: requests a reconciliation only when connecting.
asio::awaitable<Result<LibrarySnapshot>> set_source_connected(runtime::AppState& state,
                                                              runtime::AppHandle app,
                                                              std::string id, bool connected);

// remove_source: removes the rows; requests nothing.
asio::awaitable<Result<LibrarySnapshot>> remove_source(runtime::AppState& state, std::string id);

// scan_sources: the scan, then a reconciliation request.
asio::awaitable<Result<LibrarySnapshot>> scan_sources(runtime::AppState& state,
                                                      runtime::AppHandle app);

// create_project: creates the folder from the template and registers it, then requests a
// reconciliation.
asio::awaitable<Result<Project>> create_project(runtime::AppState& state, runtime::AppHandle app,
                                                std::string source_id, std::string name,
                                                std::string template_id, std::string client);

// save_template / delete_template: no event and no reconciliation.
asio::awaitable<Result<Template>> save_template(runtime::AppState& state, Template value);
asio::awaitable<Result<void>> delete_template(runtime::AppState& state, std::string id);

// open_external_url: opens an http or https link with the default browser.
asio::awaitable<Result<void>> open_external_url(runtime::AppHandle app, std::string url);

}  // namespace quillet::commands
