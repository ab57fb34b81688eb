// The catalog of the 15 error codes that a failed assistant or AI command is turned into, with
// the texts the assistant screens show for each. Order matters only for display in tests.

export const ERROR_CODES = [
  "database_busy",
  "ai_model_unavailable",
  "ai_connection",
  "ai_auth",
  "ai_rate_limit",
  "ai_context_limit",
  "ai_request",
  "permission",
  "source_limit",
  "source_expired",
  "file_access",
  "file_conflict",
  "file_action_invalid",
  "request_timeout",
  "unknown",
] as const;

export type ErrorCode = (typeof ERROR_CODES)[number];

export interface CatalogEntry {
  category: string;
  title: string;
  message: string;
  action: string;
  retryable: boolean;
}

export const ERROR_CATALOG: Record<ErrorCode, CatalogEntry> = {
  database_busy: {
    category: "Workspace",
    title: "Workspace database busy",
    message:
      "The app could not finish this operation because another workspace operation is using the database.",
    action:
      "Wait a few seconds, then try again. If this keeps happening, close other running copies of Quillet and reopen the app.",
    retryable: true,
  },
  ai_model_unavailable: {
    category: "AI service",
    title: "No AI model loaded",
    message:
      "The selected AI model is not loaded or is no longer available at the connected provider.",
    action:
      "For LM Studio or Unsloth, load a model and start its server. Then refresh the model list and choose a loaded model in the Assistant.",
    retryable: false,
  },
  ai_connection: {
    category: "AI service",
    title: "AI service unavailable",
    message:
      "The app could not connect to the AI provider, or its server is temporarily unavailable.",
    action:
      "Check that the provider is running and that its server address is correct in Settings → AI connection, then try again.",
    retryable: true,
  },
  ai_auth: {
    category: "AI service",
    title: "AI sign-in or API key required",
    message: "The AI provider refused access to this request.",
    action:
      "Check the provider's API key in Settings → AI connection. For a subscription CLI, sign in again and check that your account can use the selected model.",
    retryable: false,
  },
  ai_rate_limit: {
    category: "AI service",
    title: "AI request limit reached",
    message:
      "The provider or app is accepting too many requests, or your account has reached its usage limit.",
    action:
      "Wait for current requests to finish and check your provider's usage allowance before trying again.",
    retryable: true,
  },
  ai_context_limit: {
    category: "AI service",
    title: "Too much content for this model",
    message:
      "This conversation and its attached sources exceed the selected model's context limit.",
    action:
      "Start a new chat with fewer or smaller sources, or choose a model with a larger context window.",
    retryable: false,
  },
  ai_request: {
    category: "AI service",
    title: "AI provider rejected the request",
    message: "The provider could not accept this request with the current model or settings.",
    action:
      "Check the selected model and provider settings. Technical details below may identify an unsupported setting or a server error.",
    retryable: false,
  },
  permission: {
    category: "Sources",
    title: "Source access needs permission",
    message:
      "The source was not included because access was declined or an exclusion rule requires permission.",
    action:
      "Include the source again and approve the permission dialog if you intend to share it, or choose a different source.",
    retryable: false,
  },
  source_limit: {
    category: "Sources",
    title: "Source selection is too large",
    message:
      "The selected files or folders exceed the app's source size, count, or extraction limits.",
    action:
      "Choose fewer files or a smaller subfolder. If this chat already has many sources, start a new chat or delete an earlier message containing sources.",
    retryable: false,
  },
  source_expired: {
    category: "Sources",
    title: "Source attachment expired",
    message: "A prepared source is no longer available for this request.",
    action:
      "Remove the expired attachment and include the file or folder again. Sources must belong to the current project.",
    retryable: false,
  },
  file_access: {
    category: "Files",
    title: "Source file could not be read",
    message:
      "The file may have moved, become unavailable, or use a format the app cannot read safely.",
    action:
      "Check that the file exists inside this project and is accessible. Open it in Files to review it, then include it again.",
    retryable: false,
  },
  file_conflict: {
    category: "Files",
    title: "File changed since this proposal",
    message:
      "This file changed on disk after the assistant prepared its change. The newer file was preserved.",
    action:
      "Review the current file in Files and ask the assistant for a fresh proposal. Save or resolve any open editor changes before approving again.",
    retryable: false,
  },
  file_action_invalid: {
    category: "Files",
    title: "File proposal could not be used",
    message:
      "The assistant returned an invalid, unsupported or incomplete file change. It was not applied.",
    action:
      "Ask for a complete UTF-8 text file such as Markdown or CSV, a valid project-relative filename, and a smaller change if necessary. Review the technical details for the exact reason.",
    retryable: false,
  },
  request_timeout: {
    category: "AI service",
    title: "AI request timed out",
    message: "The AI provider did not finish before the request time limit.",
    action:
      "Check that the provider and model are ready. Try a shorter question or fewer sources, then try again.",
    retryable: true,
  },
  unknown: {
    category: "Assistant",
    title: "Assistant operation could not finish",
    message: "The app could not complete this operation.",
    action:
      "Review the technical details below. If the problem persists, reopen the app and try again.",
    retryable: false,
  },
};

/** Operations whose `unknown` failures get texts of their own. */
export type OperationGroup = "access" | "actions" | "sources" | "history" | "send" | "response";

const OPERATION_GROUPS: Record<string, OperationGroup> = {
  access: "access",
  get_assistant_access: "access",
  set_assistant_access: "access",
  actions: "actions",
  decide_assistant_action: "actions",
  sources: "sources",
  prepare_assistant_sources: "sources",
  approve_assistant_sources: "sources",
  discard_assistant_sources: "sources",
  history: "history",
  list_chats: "history",
  open_chat: "history",
  get_chat: "history",
  create_chat: "history",
  set_chat_archived: "history",
  send: "send",
  send_chat_message: "send",
  response: "response",
};

/** Returns the group of an operation name, or undefined when it belongs to none. */
export function operationGroup(operation: string | undefined): OperationGroup | undefined {
  return operation !== undefined && Object.hasOwn(OPERATION_GROUPS, operation)
    ? OPERATION_GROUPS[operation]
    : undefined;
}

/** The command names whose failures become an `AppError`; all "ai_" commands join them. */
const CLASSIFIED_COMMANDS = new Set([
  "list_chats",
  "create_chat",
  "open_chat",
  "get_chat",
  "send_chat_message",
  "stop_chat",
  "delete_chat",
  "delete_chat_message",
  "prepare_assistant_sources",
  "approve_assistant_sources",
  "discard_assistant_sources",
  "get_assistant_access",
  "set_assistant_access",
  "decide_assistant_action",
]);

/** True when failures of the command are classified into an `AppError`. */
export function isClassifiedCommand(command: string): boolean {
  return CLASSIFIED_COMMANDS.has(command) || command.startsWith("ai_");
}
