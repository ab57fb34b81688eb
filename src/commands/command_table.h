// The program's one command table: every command the front end may call, sorted by name, each
// with its handler's adapter. A command joins only when its work exists; the front end's
// ui/src/api/commands.ts mirrors these names, and a test keeps the two lists equal.
#pragma once

#include <array>

#include "commands/choose_directory.h"
#include "commands/dispatch.h"
#include "commands/file_commands.h"
#include "commands/index_commands.h"
#include "commands/index_defaults.h"
#include "commands/library_commands.h"
#include "commands/settings_commands.h"
#include "commands/source_commands.h"

namespace quillet::commands {

inline constexpr std::array COMMAND_TABLE{
    run_command<&add_source, "path">("add_source"),
    run_command<&bootstrap>("bootstrap"),
    run_command<&choose_directory>("choose_directory"),
    run_command<&clear_project_index, "projectId">("clear_project_index"),
    run_command<&create_entry, "projectId", "path", "directory">("create_entry"),
    run_command<&create_project, "sourceId", "name", "templateId", "client">("create_project"),
    run_command<&delete_template, "id">("delete_template"),
    run_command<&execute_file_operation, "projectId", "request", "confirmationToken">(
        "execute_file_operation"),
    run_command<&index_defaults>("index_defaults"),
    run_command<&index_statistics>("index_statistics"),
    run_command<&index_status>("index_status"),
    run_command<&list_directory, "projectId", "path">("list_directory"),
    run_command<&open_external_url, "url">("open_external_url"),
    run_command<&preview_file_operation, "projectId", "request">("preview_file_operation"),
    run_command<&read_file, "projectId", "path">("read_file"),
    run_command<&read_image, "projectId", "path">("read_image"),
    run_command<&rebuild_index>("rebuild_index"),
    run_command<&reindex_project, "projectId">("reindex_project"),
    run_command<&remove_source, "id">("remove_source"),
    run_command<&save_ai_key, "provider", "key">("save_ai_key"),
    run_command<&save_settings, "settings">("save_settings"),
    run_command<&save_template, "template">("save_template"),
    run_command<&scan_sources>("scan_sources"),
    run_command<&search_files, "query", "projectId", "mode">("search_files"),
    run_command<&search_folders, "query">("search_folders"),
    run_command<&set_source_connected, "id", "connected">("set_source_connected"),
    run_command<&touch_project, "id">("touch_project"),
    run_command<&update_project, "id", "patch">("update_project"),
    run_command<&write_file, "projectId", "path", "content", "revision", "force">("write_file"),
};

static_assert(is_sorted_table(COMMAND_TABLE), "the command table must be sorted by name");

}  // namespace quillet::commands
