// The one road from a screen to the back end: `invokeCommand` calls a named command through the
// page's shell object; `commandApi` gives each command a typed operation with positional
// parameters; `listenEvent` subscribes to back-end events. Outside the desktop program every
// command fails at once with a sentence that says how to start it.
import { isClassifiedCommand } from "./errorCatalog";
import { toAppError } from "./errors";
import type * as R from "./records";
import { DESKTOP_START_COMMAND, findShell, type QuilletShell, type Unsubscribe } from "./shell";
import type { CommandArgs, CommandName, CommandResult, EventMap, EventName } from "./commandTypes";

export { COMMAND_ARGUMENTS } from "./commandTypes";
export type { CommandMap, CommandName, EventMap, EventName } from "./commandTypes";
export { AppError, errorText, toAppError } from "./errors";

/** The failure of every command in an ordinary browser. */
export const BROWSER_FALLBACK_MESSAGE = `Open the desktop app to access local projects. From the app folder, run ${DESKTOP_START_COMMAND} to build and start it.`;

// Looked up once when the bundle loads: the desktop program defines the object before any page
// script runs, so a later appearance would not be the program's.
const shell: QuilletShell | undefined = findShell();

/** True when the page runs inside the desktop program. */
export const IN_DESKTOP_SHELL = shell !== undefined;

type ArgsParameter<K extends CommandName> = keyof CommandArgs<K> extends never
  ? []
  : [args: CommandArgs<K>];

/**
 * Runs a back-end command and resolves with its JSON result. Fails with the browser fallback
 * sentence outside the desktop program; with an `AppError` for assistant and AI commands; else
 * with the back end's sentence as the error's message.
 */
export async function invokeCommand<K extends CommandName>(
  command: K,
  ...args: ArgsParameter<K>
): Promise<CommandResult<K>> {
  if (!shell) throw new Error(BROWSER_FALLBACK_MESSAGE);
  try {
    return (await shell.invoke(
      command,
      (args[0] ?? {}) as Record<string, unknown>,
    )) as CommandResult<K>;
  } catch (failure) {
    if (isClassifiedCommand(command)) throw toAppError(failure, command);
    if (failure instanceof Error) throw failure;
    throw new Error(String(failure), { cause: failure });
  }
}

/**
 * Subscribes to a back-end event. Resolves with the function that ends the subscription; in an
 * ordinary browser no event ever arrives and the subscription is empty.
 */
export async function listenEvent<E extends EventName>(
  event: E,
  handler: (payload: EventMap[E]) => void,
): Promise<Unsubscribe> {
  if (!shell) return () => {};
  return shell.listen(event, (payload) => handler(payload as EventMap[E]));
}

/**
 * Hands the window's close requests to `handler` instead of closing. Resolves with the function
 * that gives the close back to the window; outside the desktop program there is no window.
 */
export async function onWindowCloseRequested(handler: () => void): Promise<Unsubscribe> {
  if (!shell) return () => {};
  return shell.window.onCloseRequested(handler);
}

/** Asks the desktop program to destroy the window, which ends the program. */
export async function destroyWindow(): Promise<void> {
  if (!shell) throw new Error(BROWSER_FALLBACK_MESSAGE);
  await shell.window.destroy();
}

/** One typed operation per command, named in camelCase after it. */
export const commandApi = {
  bootstrap: () => invokeCommand("bootstrap"),
  addSource: (path: string) => invokeCommand("add_source", { path }),
  setSourceConnected: (id: string, connected: boolean) =>
    invokeCommand("set_source_connected", { id, connected }),
  removeSource: (id: string) => invokeCommand("remove_source", { id }),
  scanSources: () => invokeCommand("scan_sources"),
  chooseDirectory: () => invokeCommand("choose_directory"),
  updateProject: (id: string, patch: R.ProjectPatch) =>
    invokeCommand("update_project", { id, patch }),
  touchProject: (id: string) => invokeCommand("touch_project", { id }),
  createProject: (sourceId: string, name: string, templateId: string, client: string) =>
    invokeCommand("create_project", { sourceId, name, templateId, client }),
  saveTemplate: (template: R.Template) => invokeCommand("save_template", { template }),
  deleteTemplate: (id: string) => invokeCommand("delete_template", { id }),
  saveSettings: (settings: R.Settings) => invokeCommand("save_settings", { settings }),
  listDirectory: (projectId: string, path: string) =>
    invokeCommand("list_directory", { projectId, path }),
  readFile: (projectId: string, path: string) => invokeCommand("read_file", { projectId, path }),
  writeFile: (
    projectId: string,
    path: string,
    content: string,
    revision: string | null,
    force = false,
  ) => invokeCommand("write_file", { projectId, path, content, revision, force }),
  readImage: (projectId: string, path: string) => invokeCommand("read_image", { projectId, path }),
  createEntry: (projectId: string, path: string, directory: boolean) =>
    invokeCommand("create_entry", { projectId, path, directory }),
  previewFileOperation: (projectId: string, request: R.FileOperationRequest) =>
    invokeCommand("preview_file_operation", { projectId, request }),
  executeFileOperation: (
    projectId: string,
    request: R.FileOperationRequest,
    confirmationToken: string,
  ) => invokeCommand("execute_file_operation", { projectId, request, confirmationToken }),
  searchFiles: (query: string, projectId: string | null, mode: R.SearchMode) =>
    invokeCommand("search_files", { query, projectId, mode }),
  searchFolders: (query: string) => invokeCommand("search_folders", { query }),
  rebuildIndex: () => invokeCommand("rebuild_index"),
  reindexProject: (projectId: string) => invokeCommand("reindex_project", { projectId }),
  clearProjectIndex: (projectId: string) => invokeCommand("clear_project_index", { projectId }),
  indexStatistics: () => invokeCommand("index_statistics"),
  indexDefaults: () => invokeCommand("index_defaults"),
  aiPreferences: () => invokeCommand("ai_preferences"),
  setAiSelection: (mode: R.AiMode, choice: R.ModelChoice) =>
    invokeCommand("set_ai_selection", { mode, choice }),
  savePreferredLocalModels: (provider: R.Provider, models: string[]) =>
    invokeCommand("save_preferred_local_models", { provider, models }),
  aiProviderCatalog: (provider: R.Provider) => invokeCommand("ai_provider_catalog", { provider }),
  testAiProvider: (provider: R.Provider) => invokeCommand("test_ai_provider", { provider }),
  openAiProvider: (provider: R.Provider, signIn: boolean) =>
    invokeCommand("open_ai_provider", { provider, signIn }),
  saveAiKey: (provider: R.Provider, key: string) => invokeCommand("save_ai_key", { provider, key }),
  prepareWordDocument: (projectId: string, path: string, instructions: string) =>
    invokeCommand("prepare_word_document", { projectId, path, instructions }),
  parseWordPage: (
    projectId: string,
    id: string,
    page: number,
    totalPages: number,
    pageText: string,
    image: string,
  ) => invokeCommand("parse_word_page", { projectId, id, page, totalPages, pageText, image }),
  completeWordDocument: (projectId: string, id: string, totalPages: number) =>
    invokeCommand("complete_word_document", { projectId, id, totalPages }),
  prepareWordSource: (projectId: string, id: string) =>
    invokeCommand("prepare_word_source", { projectId, id }),
  listChats: (projectId: string | null) => invokeCommand("list_chats", { projectId }),
  createChat: (projectId: string | null) => invokeCommand("create_chat", { projectId }),
  openChat: (chatId: string, projectId: string | null) =>
    invokeCommand("open_chat", { chatId, projectId }),
  getChat: (chatId: string, projectId: string | null) =>
    invokeCommand("get_chat", { chatId, projectId }),
  sendChatMessage: (
    chatId: string,
    projectId: string | null,
    prompt: string,
    includeOverview: boolean,
    sourceIds: string[] = [],
    scopeProjectIds: string[] = [],
  ) =>
    invokeCommand("send_chat_message", {
      chatId,
      projectId,
      prompt,
      includeOverview,
      sourceIds,
      scopeProjectIds,
    }),
  stopChat: (chatId: string, projectId: string | null) =>
    invokeCommand("stop_chat", { chatId, projectId }),
  setChatArchived: (chatId: string, projectId: string | null, archived: boolean) =>
    invokeCommand("set_chat_archived", { chatId, projectId, archived }),
  deleteChat: (chatId: string, projectId: string | null) =>
    invokeCommand("delete_chat", { chatId, projectId }),
  deleteChatMessage: (chatId: string, projectId: string | null, messageId: string) =>
    invokeCommand("delete_chat_message", { chatId, projectId, messageId }),
  prepareAssistantSources: (projectId: string, paths: string[]) =>
    invokeCommand("prepare_assistant_sources", { projectId, paths }),
  approveAssistantSources: (projectId: string, approvalId: string, allow: boolean) =>
    invokeCommand("approve_assistant_sources", { projectId, approvalId, allow }),
  discardAssistantSources: (projectId: string, sourceIds: string[]) =>
    invokeCommand("discard_assistant_sources", { projectId, sourceIds }),
  examineFile: (projectId: string, path: string) =>
    invokeCommand("examine_file", { projectId, path }),
  getAssistantAccess: (projectId: string) => invokeCommand("get_assistant_access", { projectId }),
  setAssistantAccess: (projectId: string, mode: R.AccessMode) =>
    invokeCommand("set_assistant_access", { projectId, mode }),
  decideAssistantAction: (projectId: string, chatId: string, actionId: string, approve: boolean) =>
    invokeCommand("decide_assistant_action", { projectId, chatId, actionId, approve }),
  prepareInspectorContext: (projectId: string, profileId: string, options: R.ScanOptions) =>
    invokeCommand("prepare_inspector_context", { projectId, profileId, options }),
  discardInspectorContext: (contextId: string) =>
    invokeCommand("discard_inspector_context", { contextId }),
  draftProjectOverview: (projectId: string, contextId: string) =>
    invokeCommand("draft_project_overview", { projectId, contextId }),
  applyProjectOverview: (projectId: string, content: string, revision: string) =>
    invokeCommand("apply_project_overview", { projectId, content, revision }),
  getInspectorWriteAccess: (projectId: string) =>
    invokeCommand("get_inspector_write_access", { projectId }),
  setInspectorWriteAccess: (projectId: string, enabled: boolean) =>
    invokeCommand("set_inspector_write_access", { projectId, enabled }),
  integrationCatalog: () => invokeCommand("integration_catalog"),
  listIntegrations: () => invokeCommand("list_integrations"),
  saveIntegration: (integration: R.Integration) =>
    invokeCommand("save_integration", { integration }),
  removeIntegration: (id: string) => invokeCommand("remove_integration", { id }),
  integrationWorkspace: (id: string) => invokeCommand("integration_workspace", { id }),
  openIntegrationProject: (id: string, projectId: string) =>
    invokeCommand("open_integration_project", { id, projectId }),
  chooseIntegrationFile: (providerId: string, fieldKey: string) =>
    invokeCommand("choose_integration_file", { providerId, fieldKey }),
  gitInfo: (projectId: string) => invokeCommand("git_info", { projectId }),
  launchTool: (projectId: string, toolId: string, path: string | null = null) =>
    invokeCommand("launch_tool", { projectId, toolId, path }),
  detectSupportedTools: () => invokeCommand("detect_supported_tools"),
  openExternalUrl: (url: string) => invokeCommand("open_external_url", { url }),
};

/** The integration commands under shorter names. */
export const integrationApi = {
  catalog: commandApi.integrationCatalog,
  list: commandApi.listIntegrations,
  save: commandApi.saveIntegration,
  remove: commandApi.removeIntegration,
  workspace: commandApi.integrationWorkspace,
  openProject: commandApi.openIntegrationProject,
  chooseFile: commandApi.chooseIntegrationFile,
};
