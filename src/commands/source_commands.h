// The commands that change the library's structure: sources, the scan, templates, project
// creation, and opening web links. Each hands its work to the blocking pool; the library
// commands return the snapshot with hasKey flags read from the keyring.
#pragma once

#include <string>

#include "app/app_state.h"
#include "app/runtime.h"
#include "app/shell.h"
#include "base/result.h"
#include "records/library.h"
#include "records/library_snapshot.h"
#include "records/templates.h"

namespace quillet::commands {

// add_source: adds or re-connects the folder, scans, then requests a reconciliation.
asio::awaitable<Result<LibrarySnapshot>> add_source(app::AppState& state, app::AppHandle app,
                                                    std::string path);

// set_source_connected: requests a reconciliation only when connecting.
asio::awaitable<Result<LibrarySnapshot>> set_source_connected(app::AppState& state,
                                                              app::AppHandle app, std::string id,
                                                              bool connected);

// remove_source: removes the rows; requests nothing.
asio::awaitable<Result<LibrarySnapshot>> remove_source(app::AppState& state, std::string id);

// scan_sources: the scan, then a reconciliation request.
asio::awaitable<Result<LibrarySnapshot>> scan_sources(app::AppState& state, app::AppHandle app);

// create_project: creates the folder from the template and registers it, then requests a
// reconciliation.
asio::awaitable<Result<Project>> create_project(app::AppState& state, app::AppHandle app,
                                                std::string source_id, std::string name,
                                                std::string template_id, std::string client);

// save_template / delete_template: no event and no reconciliation.
asio::awaitable<Result<Template>> save_template(app::AppState& state, Template value);
asio::awaitable<Result<void>> delete_template(app::AppState& state, std::string id);

// open_external_url: opens an http or https link with the default browser.
asio::awaitable<Result<void>> open_external_url(app::AppHandle app, std::string url);

}  // namespace quillet::commands
