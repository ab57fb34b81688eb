// The Assistant view's rules as pure functions: when a question may be sent, which chats the
// history shows and what it says when it shows none, the empty-state texts, and the composer's
// submit steps. The view only gathers flags and callbacks; the sources and access pieces feed
// their own flags and their own preparation step into these functions.
import type { ChatMessage, ChatSummary, SourceMetadata } from "../../api/records";
import { readStoredWidth } from "../../state/storage";

export const SHOW_ARCHIVED_KEY = "quillet.assistant-show-archived";
export const FULL_WIDTH_KEY = "quillet.assistant-full-width";
export const HISTORY_WIDTH_KEY = "quillet.chat-history-width";
export const HISTORY_WIDTH_DEFAULT = 200;
export const HISTORY_WIDTH_MIN = 50;
export const HISTORY_WIDTH_MAX = 370;
/** Below this history width only icons show. */
export const HISTORY_COMPACT_BELOW = 110;
export const TEXT_BOX_MAX_HEIGHT = 350;
export const PROMPT_MAX_LENGTH = 16_000;
/** The composer's height until it has been measured. */
export const COMPOSER_DEFAULT_HEIGHT = 180;
/** Room kept under the last message beyond the composer's height. */
export const COMPOSER_CLEARANCE = 24;

export function storedHistoryWidth(): number {
  return readStoredWidth(
    HISTORY_WIDTH_KEY,
    HISTORY_WIDTH_DEFAULT,
    HISTORY_WIDTH_MIN,
    HISTORY_WIDTH_MAX,
  );
}

/** Everything that decides whether the composer may send; each piece of the view feeds its own. */
export interface SendingFlags {
  bridgeAvailable: boolean;
  /** The mode's AI model is ready and its preferences are not being saved. */
  modelReady: boolean;
  preferencesSaving: boolean;
  scopeLoading: boolean;
  scopeBusy: boolean;
  decisionRunning: boolean;
  /** Project scope only: the access mode is loaded and not being saved (true in the global scope). */
  accessLoaded: boolean;
  accessSaving: boolean;
  sourcesPreparing: boolean;
  sendInProgress: boolean;
  chatPending: boolean;
  chatArchived: boolean;
  text: string;
}

export function sendingAllowed(flags: SendingFlags): boolean {
  return (
    flags.bridgeAvailable &&
    flags.modelReady &&
    !flags.preferencesSaving &&
    !flags.scopeLoading &&
    !flags.scopeBusy &&
    !flags.decisionRunning &&
    flags.accessLoaded &&
    !flags.accessSaving &&
    !flags.sourcesPreparing &&
    !flags.sendInProgress &&
    !flags.chatPending &&
    !flags.chatArchived &&
    flags.text.trim() !== ""
  );
}

/** The chats the history lists: all when archived ones are shown, else those not archived. */
export function visibleChats(chats: readonly ChatSummary[], showArchived: boolean): ChatSummary[] {
  return showArchived ? [...chats] : chats.filter((chat) => !chat.archived);
}

/** The history's text when no row is visible; undefined while loading or when rows show. */
export function historyEmptyText(
  chats: readonly ChatSummary[],
  visibleCount: number,
  loading: boolean,
): string | undefined {
  if (loading || visibleCount > 0) return undefined;
  return chats.length > 0
    ? "No active conversations. Show archived chats to view them."
    : "No conversations yet";
}

export type AssistantScopeKind = "project" | "global";

export interface EmptyStateInput {
  scope: AssistantScopeKind;
  loading: boolean;
  bridgeAvailable: boolean;
  preferencesLoaded: boolean;
  modelReady: boolean;
}

/** The transcript's heading and text when no message shows. */
export function emptyState(input: EmptyStateInput): { heading: string; text: string } {
  const heading = input.loading
    ? "Opening conversations…"
    : input.scope === "project"
      ? "What are you working on?"
      : "Ask across your workspace";
  let text: string;
  if (!input.bridgeAvailable) text = "Open the desktop app to use the Assistant.";
  else if (input.preferencesLoaded && !input.modelReady)
    text = "Choose a connected provider and model, or open Settings → AI connection.";
  else if (input.scope === "project")
    text =
      "Drag project files or folders here, use Include in Assistant in Files, or type @ or / to choose sources.";
  else
    text =
      "Your project catalog is included automatically. Use + to choose exact project files, folders, or automatic docs from all projects.";
  return { heading, text };
}

/** "1 file", "3 files". */
export function fileCountText(count: number): string {
  return `${count.toLocaleString()} ${count === 1 ? "file" : "files"}`;
}

/** "1 source warning", "2 source warnings". */
export function warningCountText(count: number): string {
  return `${count.toLocaleString()} source ${count === 1 ? "warning" : "warnings"}`;
}

export function sourceLabel(source: SourceMetadata): string {
  return source.path === "" ? "Project folder" : source.path;
}

/** The body kind of a message, by status first and then by role. */
export type MessageBody = "pending" | "stopped" | "failed" | "user" | "markdown";

export function messageBody(message: ChatMessage): MessageBody {
  if (message.status === "pending") return "pending";
  if (message.status === "stopped") return "stopped";
  if (message.status === "failed") return "failed";
  return message.role === "user" ? "user" : "markdown";
}

/** What a source preparation hands to the send: the sources' ids and, globally, their projects. */
export interface PreparedSources {
  sourceIds: string[];
  projectIds: string[];
}

/**
 * Prepares the sources a question names and returns every attached source to send, or null to
 * stop the send quietly (the preparer has shown why). A thrown failure stops the send and shows
 * as the source error. `resetCount` is the composer's reset counter when the submit began.
 */
export type PrepareSources = (text: string, resetCount: number) => Promise<PreparedSources | null>;

export interface SubmitSteps {
  text: string;
  includeOverview: boolean;
  /** The composer's reset counter now; a change since the start makes the submit stale. */
  resetCount: () => number;
  beforePrepare?: () => Promise<void>;
  prepare: PrepareSources;
  send: (
    prompt: string,
    includeOverview: boolean,
    sourceIds: string[],
    projectIds: string[],
  ) => Promise<boolean>;
  setSending: (sending: boolean) => void;
  /** Shows (a failure) or clears (null) the source error. */
  setSourceError: (failure: unknown) => void;
  /** A send succeeded without a reset meanwhile: the submitted text and what was sent. */
  onSent: (submitted: string, sent: PreparedSources) => void;
}

/** The composer's submit, once sending has been found allowed. */
export async function submitMessage(steps: SubmitSteps): Promise<void> {
  const started = steps.resetCount();
  const stale = () => steps.resetCount() !== started;
  steps.setSending(true);
  steps.setSourceError(null);
  try {
    if (steps.beforePrepare) {
      try {
        await steps.beforePrepare();
      } catch (failure) {
        steps.setSourceError(failure);
        return;
      }
      if (stale()) return;
    }
    let sources: PreparedSources | null;
    try {
      sources = await steps.prepare(steps.text, started);
    } catch (failure) {
      if (!stale()) steps.setSourceError(failure);
      return;
    }
    if (sources === null || stale()) return;
    const prompt = steps.text.trim();
    const sent = await steps.send(prompt, steps.includeOverview, sources.sourceIds, [
      ...new Set(sources.projectIds),
    ]);
    if (sent && !stale()) steps.onSent(steps.text, sources);
  } finally {
    steps.setSending(false);
  }
}
