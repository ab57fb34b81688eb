// The typed map of every back-end command: its argument object and its result, declared once in
// `CommandMap`. `COMMAND_ARGUMENTS` is derived from it and checked against it: the argument keys
// in the order of the back end's table, which a test compares with it.
import type * as R from "./records";

type None = Record<never, never>;
type Ignored = unknown;
type Scope = { projectId: string | null };
type ChatRef = { chatId: string; projectId: string | null };

export interface CommandMap {
  bootstrap: { args: None; result: R.LibrarySnapshot };
  add_source: { args: { path: string }; result: R.LibrarySnapshot };
  set_source_connected: { args: { id: string; connected: boolean }; result: R.LibrarySnapshot };
  remove_source: { args: { id: string }; result: R.LibrarySnapshot };
  scan_sources: { args: None; result: R.LibrarySnapshot };
  choose_directory: { args: None; result: string | null };
  update_project: { args: { id: string; patch: R.ProjectPatch }; result: R.Project };
  touch_project: { args: { id: string }; result: R.Project };
  create_project: {
    args: { sourceId: string; name: string; templateId: string; client: string };
    result: R.Project;
  };
  save_template: { args: { template: R.Template }; result: R.Template };
  delete_template: { args: { id: string }; result: Ignored };
  save_settings: { args: { settings: R.Settings }; result: R.Settings };
  list_directory: { args: { projectId: string; path: string }; result: R.DirectoryEntry[] };
  read_file: { args: { projectId: string; path: string }; result: R.FileContent };
  write_file: {
    args: {
      projectId: string;
      path: string;
      content: string;
      revision: string | null;
      force: boolean;
    };
    result: R.FileContent;
  };
  read_image: { args: { projectId: string; path: string }; result: string };
  create_entry: { args: { projectId: string; path: string; directory: boolean }; result: Ignored };
  preview_file_operation: {
    args: { projectId: string; request: R.FileOperationRequest };
    result: R.FileOperationPreview;
  };
  execute_file_operation: {
    args: { projectId: string; request: R.FileOperationRequest; confirmationToken: string };
    result: R.FileOperationResult;
  };
  search_files: {
    args: { query: string; projectId: string | null; mode: R.SearchMode };
    result: R.SearchHit[];
  };
  search_folders: { args: { query: string }; result: R.SearchHit[] };
  rebuild_index: { args: None; result: R.IndexStatus };
  index_status: { args: None; result: R.IndexStatus };
  reindex_project: { args: { projectId: string }; result: R.IndexStatus };
  clear_project_index: { args: { projectId: string }; result: R.IndexStatus };
  index_statistics: { args: None; result: R.ProjectIndexStats[] };
  index_defaults: { args: None; result: R.IndexSettings };
  ai_preferences: { args: None; result: R.AiPreferences };
  set_ai_selection: { args: { mode: R.AiMode; choice: R.ModelChoice }; result: R.AiPreferences };
  save_preferred_local_models: {
    args: { provider: R.Provider; models: string[] };
    result: R.AiPreferences;
  };
  ai_provider_catalog: { args: { provider: R.Provider }; result: R.ProviderCatalog };
  test_ai_provider: { args: { provider: R.Provider }; result: string };
  open_ai_provider: { args: { provider: R.Provider; signIn: boolean }; result: Ignored };
  save_ai_key: { args: { provider: R.Provider; key: string }; result: Ignored };
  ask_ai: {
    args: { projectId: string; prompt: string; includeOverview: boolean };
    result: string;
  };
  prepare_word_document: {
    args: { projectId: string; path: string; instructions: string };
    result: R.WordParseSession;
  };
  parse_word_page: {
    args: {
      projectId: string;
      id: string;
      page: number;
      totalPages: number;
      pageText: string;
      image: string;
    };
    result: Ignored;
  };
  complete_word_document: {
    args: { projectId: string; id: string; totalPages: number };
    result: R.WordDocumentResult;
  };
  prepare_word_source: { args: { projectId: string; id: string }; result: R.SourcePreparation };
  list_chats: { args: Scope; result: R.ChatSummary[] };
  create_chat: { args: Scope; result: R.ChatSummary };
  open_chat: { args: ChatRef; result: R.ChatView };
  get_chat: { args: ChatRef; result: R.ChatView };
  send_chat_message: {
    args: ChatRef & {
      prompt: string;
      includeOverview: boolean;
      sourceIds: string[];
      scopeProjectIds: string[];
    };
    result: R.ChatView;
  };
  stop_chat: { args: ChatRef; result: R.ChatView };
  set_chat_archived: { args: ChatRef & { archived: boolean }; result: R.ChatSummary };
  delete_chat: { args: ChatRef; result: null };
  delete_chat_message: { args: ChatRef & { messageId: string }; result: null };
  prepare_assistant_sources: {
    args: { projectId: string; paths: string[] };
    result: R.SourcePreparation;
  };
  approve_assistant_sources: {
    args: { projectId: string; approvalId: string; allow: boolean };
    result: R.SourcePreparation;
  };
  discard_assistant_sources: { args: { projectId: string; sourceIds: string[] }; result: null };
  examine_file: { args: { projectId: string; path: string }; result: R.SourceExtract };
  get_assistant_access: { args: { projectId: string }; result: R.AssistantAccess };
  set_assistant_access: {
    args: { projectId: string; mode: R.AccessMode };
    result: R.AssistantAccess;
  };
  decide_assistant_action: {
    args: { projectId: string; chatId: string; actionId: string; approve: boolean };
    result: R.FileAction;
  };
  prepare_inspector_context: {
    args: { projectId: string; profileId: string | null; options: R.ScanOptions };
    result: R.InspectorContextView;
  };
  discard_inspector_context: { args: { contextId: string }; result: null };
  draft_project_overview: {
    args: { projectId: string; contextId: string };
    result: R.OverviewDraft;
  };
  apply_project_overview: {
    args: { projectId: string; content: string; revision: string | null };
    result: R.FileContent | null;
  };
  get_inspector_write_access: { args: { projectId: string }; result: boolean };
  set_inspector_write_access: { args: { projectId: string; enabled: boolean }; result: boolean };
  integration_catalog: { args: None; result: R.IntegrationProviderDescriptor[] };
  list_integrations: { args: None; result: R.Integration[] };
  save_integration: { args: { integration: R.Integration }; result: Ignored };
  remove_integration: { args: { id: string }; result: Ignored };
  integration_workspace: { args: { id: string }; result: R.IntegrationWorkspace };
  open_integration_project: { args: { id: string; projectId: string }; result: Ignored };
  choose_integration_file: {
    args: { providerId: string; fieldKey: string };
    result: string | null;
  };
  git_info: { args: { projectId: string }; result: R.GitInfo };
  launch_tool: {
    args: { projectId: string; toolId: string; path: string | null };
    result: Ignored;
  };
  detect_supported_tools: { args: None; result: Record<string, R.DetectedTool> };
  open_external_url: { args: { url: string }; result: Ignored };
}

export type CommandName = keyof CommandMap;
export type CommandArgs<K extends CommandName> = CommandMap[K]["args"];
export type CommandResult<K extends CommandName> = CommandMap[K]["result"];
/** One argument of a command, by its key. */
export type CommandArg<K extends CommandName, A extends keyof CommandArgs<K>> = CommandArgs<K>[A];
/** A command as a function of its argument object, for a model that is handed its commands. */
export type CommandFunction<K extends CommandName> = (
  args: CommandArgs<K>,
) => Promise<CommandResult<K>>;
/**
 * A command as a function of plain arguments, the named keys of its argument object in the order
 * given: `PositionalCommand<"read_file", ["projectId", "path"]>` is `(projectId, path) => …`.
 */
export type PositionalCommand<
  K extends CommandName,
  Keys extends readonly (keyof CommandArgs<K>)[],
> = (
  ...args: { [I in keyof Keys]: CommandArgs<K>[Keys[I] & keyof CommandArgs<K>] }
) => Promise<CommandResult<K>>;

/** Every command with its argument keys, each list in the order of the back end's table row. */
export const COMMAND_ARGUMENTS = {
  bootstrap: [],
  add_source: ["path"],
  set_source_connected: ["id", "connected"],
  remove_source: ["id"],
  scan_sources: [],
  choose_directory: [],
  update_project: ["id", "patch"],
  touch_project: ["id"],
  create_project: ["sourceId", "name", "templateId", "client"],
  save_template: ["template"],
  delete_template: ["id"],
  save_settings: ["settings"],
  list_directory: ["projectId", "path"],
  read_file: ["projectId", "path"],
  write_file: ["projectId", "path", "content", "revision", "force"],
  read_image: ["projectId", "path"],
  create_entry: ["projectId", "path", "directory"],
  preview_file_operation: ["projectId", "request"],
  execute_file_operation: ["projectId", "request", "confirmationToken"],
  search_files: ["query", "projectId", "mode"],
  search_folders: ["query"],
  rebuild_index: [],
  index_status: [],
  reindex_project: ["projectId"],
  clear_project_index: ["projectId"],
  index_statistics: [],
  index_defaults: [],
  ai_preferences: [],
  set_ai_selection: ["mode", "choice"],
  save_preferred_local_models: ["provider", "models"],
  ai_provider_catalog: ["provider"],
  test_ai_provider: ["provider"],
  open_ai_provider: ["provider", "signIn"],
  save_ai_key: ["provider", "key"],
  ask_ai: ["projectId", "prompt", "includeOverview"],
  prepare_word_document: ["projectId", "path", "instructions"],
  parse_word_page: ["projectId", "id", "page", "totalPages", "pageText", "image"],
  complete_word_document: ["projectId", "id", "totalPages"],
  prepare_word_source: ["projectId", "id"],
  list_chats: ["projectId"],
  create_chat: ["projectId"],
  open_chat: ["chatId", "projectId"],
  get_chat: ["chatId", "projectId"],
  send_chat_message: [
    "chatId",
    "projectId",
    "prompt",
    "includeOverview",
    "sourceIds",
    "scopeProjectIds",
  ],
  stop_chat: ["chatId", "projectId"],
  set_chat_archived: ["chatId", "projectId", "archived"],
  delete_chat: ["chatId", "projectId"],
  delete_chat_message: ["chatId", "projectId", "messageId"],
  prepare_assistant_sources: ["projectId", "paths"],
  approve_assistant_sources: ["projectId", "approvalId", "allow"],
  discard_assistant_sources: ["projectId", "sourceIds"],
  examine_file: ["projectId", "path"],
  get_assistant_access: ["projectId"],
  set_assistant_access: ["projectId", "mode"],
  decide_assistant_action: ["projectId", "chatId", "actionId", "approve"],
  prepare_inspector_context: ["projectId", "profileId", "options"],
  discard_inspector_context: ["contextId"],
  draft_project_overview: ["projectId", "contextId"],
  apply_project_overview: ["projectId", "content", "revision"],
  get_inspector_write_access: ["projectId"],
  set_inspector_write_access: ["projectId", "enabled"],
  integration_catalog: [],
  list_integrations: [],
  save_integration: ["integration"],
  remove_integration: ["id"],
  integration_workspace: ["id"],
  open_integration_project: ["id", "projectId"],
  choose_integration_file: ["providerId", "fieldKey"],
  git_info: ["projectId"],
  launch_tool: ["projectId", "toolId", "path"],
  detect_supported_tools: [],
  open_external_url: ["url"],
} as const satisfies { readonly [K in CommandName]: readonly (keyof CommandArgs<K>)[] };

/** The argument keys a command declares in `CommandMap` but `COMMAND_ARGUMENTS` does not list. */
type UnlistedKeys = {
  [K in CommandName]: Exclude<keyof CommandArgs<K>, (typeof COMMAND_ARGUMENTS)[K][number]>;
}[CommandName];

/** Fails to compile, naming the key, when a command's argument type has a key the table lacks. */
export const EVERY_ARGUMENT_KEY_LISTED: [UnlistedKeys] extends [never] ? true : UnlistedKeys = true;

/** Events the back end emits and their payloads. */
export interface EventMap {
  "library-changed": null;
  "maintenance-error": string;
  "assistant-changed": { projectId: string | null; chatId: string };
  "assistant-files-changed": { projectId: string; paths: string[] };
}

export type EventName = keyof EventMap;
