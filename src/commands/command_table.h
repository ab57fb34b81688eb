// The program's one command table: every command the front end may call, sorted by name, each
// naming its blocking body (or, for the few others, its handler) and the body's argument keys. A
// command joins only when its work exists; the front end's `CommandMap` (ui/src/api/
// commandTypes.ts) declares the same names and keys, and a test keeps the two in step.
#pragma once

#include <array>

#include "commands/blocking_command.h"
#include "commands/command_bodies.h"
#include "commands/dispatch.h"

namespace quillet::commands {

// Binds the names the front end calls to the C++ functions that do the work, entirely at compile
// time. A row made with blocking runs a plain function on the blocking pool and then its
// after-steps, while a run_command row names a handler instead. The dispatcher finds a row by
// binary search and calls its start function, which gets the row back and so reads its options.
// The order of the rows is therefore part of the contract, and the assertion at the end enforces
// it.
inline constexpr std::array COMMAND_TABLE{
    blocking<&add_source, "path">("add_source", {.after = After::Reconcile}),
    blocking<&ai_preferences>("ai_preferences", {.task_failure = TaskFailure::Unprefixed}),
    run_command<&list_provider_models, "provider">("ai_provider_catalog"),
    blocking<&apply_project_overview, "projectId", "content", "revision">("apply_project_overview"),
    blocking<&approve_assistant_sources, "projectId", "approvalId", "allow">(
        "approve_assistant_sources"),
    run_command<&ask_ai, "projectId", "prompt", "includeOverview">("ask_ai"),
    blocking<&bootstrap>("bootstrap"),
    blocking<&choose_directory>("choose_directory"),
    blocking<&choose_integration_file, "providerId", "fieldKey">("choose_integration_file"),
    blocking<&clear_project_index, "projectId">(
        "clear_project_index",
        {.after = After::LibraryChanged, .lane = runtime::BlockingLane::Index}),
    blocking<&complete_word_document, "projectId", "id", "totalPages">("complete_word_document"),
    blocking<&create_chat, "projectId">("create_chat"),
    blocking<&create_entry, "projectId", "path", "directory">("create_entry"),
    blocking<&create_project, "sourceId", "name", "templateId", "client">(
        "create_project", {.after = After::Reconcile}),
    blocking<&decide_assistant_action, "projectId", "chatId", "actionId", "approve">(
        "decide_assistant_action"),
    blocking<&delete_chat, "chatId", "projectId">("delete_chat"),
    blocking<&delete_chat_message, "chatId", "projectId", "messageId">("delete_chat_message"),
    blocking<&delete_template, "id">("delete_template"),
    blocking<&detect_supported_tools>("detect_supported_tools"),
    blocking<&discard_assistant_sources, "projectId", "sourceIds">("discard_assistant_sources"),
    run_command<&discard_inspector_context, "contextId">("discard_inspector_context"),
    run_command<&draft_project_overview, "projectId", "contextId">("draft_project_overview"),
    blocking<&examine_file, "projectId", "path">("examine_file"),
    blocking<&execute_file_operation, "projectId", "request", "confirmationToken">(
        "execute_file_operation"),
    blocking<&get_assistant_access, "projectId">("get_assistant_access"),
    blocking<&get_chat, "chatId", "projectId">("get_chat"),
    blocking<&get_inspector_write_access, "projectId">("get_inspector_write_access"),
    blocking<&git_info, "projectId">("git_info"),
    run_command<&index_defaults>("index_defaults"),
    blocking<&index_statistics>("index_statistics"),
    blocking<&index_status>("index_status"),
    run_command<&integration_catalog>("integration_catalog"),
    blocking<&integration_workspace, "id">("integration_workspace"),
    blocking<&launch_tool, "projectId", "toolId", "path">("launch_tool"),
    blocking<&list_chats, "projectId">("list_chats"),
    blocking<&list_directory, "projectId", "path">("list_directory"),
    blocking<&list_integrations>("list_integrations"),
    run_command<&open_ai_provider, "provider", "signIn">("open_ai_provider"),
    blocking<&open_chat, "chatId", "projectId">("open_chat"),
    blocking<&open_external_url, "url">("open_external_url",
                                        {.task_failure = TaskFailure::Unprefixed}),
    blocking<&open_integration_project, "id", "projectId">("open_integration_project"),
    run_command<&parse_word_page, "projectId", "id", "page", "totalPages", "pageText", "image">(
        "parse_word_page"),
    blocking<&prepare_assistant_sources, "projectId", "paths">("prepare_assistant_sources"),
    blocking<&prepare_inspector_context, "projectId", "profileId", "options">(
        "prepare_inspector_context"),
    run_command<&prepare_word_document, "projectId", "path", "instructions">(
        "prepare_word_document"),
    blocking<&prepare_word_source, "projectId", "id">("prepare_word_source"),
    blocking<&preview_file_operation, "projectId", "request">("preview_file_operation"),
    blocking<&read_file, "projectId", "path">("read_file"),
    blocking<&read_image, "projectId", "path">("read_image"),
    blocking<&rebuild_index>("rebuild_index"),
    blocking<&reindex_project, "projectId">(
        "reindex_project", {.after = After::LibraryChanged, .lane = runtime::BlockingLane::Index}),
    blocking<&remove_integration, "id">("remove_integration"),
    blocking<&remove_source, "id">("remove_source"),
    blocking<&save_ai_key, "provider", "key">("save_ai_key",
                                              {.task_failure = TaskFailure::Unprefixed}),
    blocking<&save_integration, "integration">("save_integration"),
    blocking<&save_preferred_local_models, "provider", "models">(
        "save_preferred_local_models", {.task_failure = TaskFailure::Unprefixed}),
    blocking<&save_settings, "settings">("save_settings"),
    blocking<&save_template, "template">("save_template"),
    blocking<&scan_sources>("scan_sources", {.after = After::Reconcile}),
    blocking<&search_files, "query", "projectId", "mode">("search_files",
                                                          {.lane = runtime::BlockingLane::Search}),
    blocking<&search_folders, "query">("search_folders", {.lane = runtime::BlockingLane::Search}),
    blocking<&send_chat_message, "chatId", "projectId", "prompt", "includeOverview", "sourceIds",
             "scopeProjectIds">("send_chat_message"),
    blocking<&set_ai_selection, "mode", "choice">("set_ai_selection",
                                                  {.task_failure = TaskFailure::Unprefixed}),
    blocking<&set_assistant_access, "projectId", "mode">("set_assistant_access"),
    blocking<&set_chat_archived, "chatId", "projectId", "archived">("set_chat_archived"),
    blocking<&set_inspector_write_access, "projectId", "enabled">("set_inspector_write_access"),
    blocking<&set_source_connected, "id", "connected">("set_source_connected"),
    blocking<&stop_chat, "chatId", "projectId">("stop_chat"),
    run_command<&test_ai_provider, "provider">("test_ai_provider"),
    blocking<&touch_project, "id">("touch_project"),
    blocking<&update_project, "id", "patch">("update_project"),
    blocking<&write_file, "projectId", "path", "content", "revision", "force">("write_file"),
};

// Lookup by binary search can miss a row that is out of place, and the call would then be reported
// as an unknown command, so a misplaced row stops the build instead. The comparison is strict and
// by character, which also rejects a repeated name. A name that is the beginning of another goes
// first: "delete_chat" must stand before "delete_chat_message".
static_assert(is_sorted_table(COMMAND_TABLE), "the command table must be sorted by name");

}  // namespace quillet::commands
