// The Assistant: the chat screen of a project (its tab, or pinned beside its files) and of the
// whole library (the global scope). It shows one `ChatScope` (history, heading, transcript) and
// owns the composer's state: text, include-docs flag, send in progress and the reset counter.
//
// Where the sources, global-context and access pieces plug in:
// - `flags` below: their state enters `sendingAllowed` only as flags (`sourcesPreparing`,
//   `accessLoaded`, `accessSaving`, `decisionRunning`); see `SendingFlags` in assistantModel.ts.
// - `prepareSources`: the submit's preparation step (`PrepareSources`); it gets the reset count
//   at submit time and compares it with `resetRef.current` to drop stale work.
// - `resetComposer`: where a reset discards attached sources and declines an open approval.
// - Composer slots: `inputTop` (chips, attached list, "Preparing sources…", drop note),
//   `textBoxAddon` (path lookup), `inputBoxEvents` (drops), `toolSlot` (access picker or
//   global context picker), `onKeyDownFirst` (lookup keys); `feedback` lists the error cards.
// - `renderAfterMessage` on the transcript: the file-action cards (project scope only).
import {
  Archive,
  ArchiveRestore,
  Globe,
  History,
  Maximize2,
  Minimize2,
  Pin,
  PinOff,
  Plus,
  Sparkles,
  Trash2,
} from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../api/commands";
import type { ChatMessage, Project, Settings } from "../../api/records";
import { Modal } from "../../components/Modal";
import { ResizeHandle } from "../../components/ResizeHandle";
import { useStoredFlag, writeStored } from "../../state/storage";
import { useAiModelState } from "../ai/AiModelPicker";
import {
  COMPOSER_DEFAULT_HEIGHT,
  FULL_WIDTH_KEY,
  HISTORY_COMPACT_BELOW,
  HISTORY_WIDTH_KEY,
  HISTORY_WIDTH_MAX,
  HISTORY_WIDTH_MIN,
  SHOW_ARCHIVED_KEY,
  emptyState,
  sendingAllowed,
  storedHistoryWidth,
  submitMessage,
  type PrepareSources,
  type SendingFlags,
} from "./assistantModel";
import { AssistantErrorCard } from "./AssistantErrorCard";
import { ChatHistory } from "./ChatHistory";
import { useChatScope, type ChatScope } from "./chatScope";
import { ChatTranscript } from "./ChatTranscript";
import { useComposerSources } from "./sources/useComposerSources";
import { Composer } from "./Composer";
import { useProjectActions } from "./actions/ProjectActions";
import "../../styles/assistant.css";

/** A request from the project view to include paths (or a Word result) in the Assistant. */
export interface AssistantSourceRequest {
  token: number;
  paths: string[];
  wordResultId?: string;
}

export interface AssistantProps {
  scope: ChatScope;
  /** The project's name and id; both absent in the global scope. */
  projectName?: string;
  projectId?: string;
  sourceRequest?: AssistantSourceRequest;
  docked?: boolean;
  pinned?: boolean;
  onTogglePin?: () => void;
  /** Awaited before sources are prepared (the project view's save guard); a failure stops. */
  beforePrepareSources?: () => Promise<void>;
  /** Reports project-relative paths that approved file actions wrote. */
  onFilesChanged?: (paths: string[]) => void;
  settings: Settings;
  /** The library's projects (global scope). */
  projects?: Project[];
  /** Shows a text in the shell's error banner. */
  onError: (message: string) => void;
  onInspect?: () => void;
}

const NO_PROJECTS: Project[] = [];

interface DeleteRequest {
  chatId: string;
  /** Absent when the whole chat is to be deleted. */
  messageId?: string;
}

export default function Assistant(props: AssistantProps) {
  const { scope, settings, onError, docked = false, pinned = false } = props;
  const project = props.projectName !== undefined;
  const scopeKind = project ? "project" : "global";
  const state = useChatScope(scope);
  const modelState = useAiModelState(project ? "assistant" : "globalAssistant", settings);

  useEffect(() => scope.attach(), [scope]);

  const [showArchived, setShowArchived] = useStoredFlag(SHOW_ARCHIVED_KEY);
  const [fullWidth, setFullWidth] = useStoredFlag(FULL_WIDTH_KEY);
  const [historyWidth, setHistoryWidth] = useState(storedHistoryWidth);
  const [historyOpen, setHistoryOpen] = useState(false);
  const [composerHeight, setComposerHeight] = useState(COMPOSER_DEFAULT_HEIGHT);
  const [deleting, setDeleting] = useState<DeleteRequest | null>(null);

  // The composer.
  const [text, setText] = useState("");
  const textRef = useRef(text);
  useEffect(() => {
    textRef.current = text;
  });
  const textBoxRef = useRef<HTMLTextAreaElement>(null);
  const [includeDocs, setIncludeDocs] = useState(false);
  const [sending, setSending] = useState(false);
  const [sourceError, setSourceError] = useState<unknown>(null);
  const [, setResetCount] = useState(0);
  const resetRef = useRef(0);
  const sources = useComposerSources({
    scope: scopeKind,
    projectId: props.projectId,
    projectName: props.projectName,
    projects: props.projects ?? NO_PROJECTS,
    archived: state.thread?.chat.archived ?? false,
    sending,
    resetRef,
    beforePrepareSources: props.beforePrepareSources,
    text,
    setText,
    textBoxRef,
    setSourceError,
    sourceRequest: props.sourceRequest,
    destination: modelState.ready ? modelState.destination : undefined,
  });
  const prepareSources: PrepareSources = sources.prepareSources;
  const resetSources = sources.reset;

  const resetComposer = useCallback(() => {
    resetRef.current += 1;
    setResetCount(resetRef.current);
    resetSources();
    setText("");
    textBoxRef.current?.setSelectionRange(0, 0);
    setSourceError(null);
  }, [resetSources]);

  /** Create, open, archive and delete of a whole chat reset the composer when they succeed. */
  const resetting = (operation: Promise<boolean>) => {
    void operation.then((succeeded) => {
      if (succeeded) resetComposer();
    });
  };

  const thread = state.thread;
  const chat = thread?.chat;
  const chatPending = chat?.pending ?? false;
  const chatArchived = chat?.archived ?? false;
  const actions = useProjectActions({
    projectId: props.projectId ?? null,
    thread,
    scopeLoading: state.loading,
    scopeBusy: state.busy,
    sourcesPreparing: sources.preparing,
    sendInProgress: sending,
    decideAction: (chatId, actionId, approve) => scope.decideAction(chatId, actionId, approve),
    beforePrepareSources: props.beforePrepareSources,
    onFilesChanged: props.onFilesChanged,
  });
  const decisionRunning = actions.decisionRunning;
  const flags: SendingFlags = {
    bridgeAvailable: scope.bridgeAvailable,
    modelReady: modelState.ready,
    preferencesSaving: modelState.prefs.saving,
    scopeLoading: state.loading,
    scopeBusy: state.busy,
    decisionRunning,
    accessLoaded: actions.accessLoaded,
    accessSaving: actions.accessSaving,
    sourcesPreparing: sources.preparing,
    sendInProgress: sending,
    chatPending,
    chatArchived,
    text,
  };
  const allowed = sendingAllowed(flags);

  const submit = () => {
    if (!allowed) return;
    void submitMessage({
      text,
      includeOverview: project ? includeDocs : sources.includeAll,
      resetCount: () => resetRef.current,
      beforePrepare: props.beforePrepareSources,
      prepare: prepareSources,
      send: (prompt, includeOverview, sourceIds, projectIds) =>
        scope.send(prompt, includeOverview, sourceIds, project ? [] : projectIds),
      setSending,
      setSourceError,
      onSent: (submitted, sent) => {
        sources.onSent(sent);
        if (textRef.current !== submitted) return;
        setText("");
        textBoxRef.current?.setSelectionRange(0, 0);
      },
    });
  };

  const copy = useCallback(
    (content: string) => {
      navigator.clipboard
        .writeText(content)
        .catch((failure: unknown) => onError(errorText(failure)));
    },
    [onError],
  );
  const chatId = chat?.id;
  const askDeleteMessage = useCallback(
    (messageId: string) => {
      if (chatId !== undefined) setDeleting({ chatId, messageId });
    },
    [chatId],
  );

  const confirmDelete = async () => {
    if (!deleting) return;
    if (deleting.messageId === undefined) {
      const removed = await scope.remove(deleting.chatId);
      if (removed) resetComposer();
    } else {
      await scope.removeMessage(deleting.chatId, deleting.messageId);
    }
    setDeleting(null);
  };

  const empty = emptyState({
    scope: scopeKind,
    loading: state.loading,
    bridgeAvailable: scope.bridgeAvailable,
    preferencesLoaded: modelState.prefs.loaded,
    modelReady: modelState.ready,
  });
  const messages = useMemo<ChatMessage[]>(() => thread?.messages ?? [], [thread]);
  const canCreate = scope.bridgeAvailable && !state.loading && !state.busy;
  const compact = !docked && historyWidth < HISTORY_COMPACT_BELOW;
  const title = project ? "Project Assistant" : "Global Assistant";
  const showHistory = !docked || historyOpen;
  const archiveLabel = chatArchived ? "Restore chat" : "Archive chat";

  const history = showHistory && (
    <aside
      className={`chat-history${docked ? " docked" : ""}`}
      aria-label="Chat history"
      style={docked ? undefined : { width: historyWidth }}
    >
      <ChatHistory
        chats={state.chats}
        shownChatId={chatId}
        loading={state.loading}
        busy={state.busy}
        canCreate={canCreate}
        showArchived={showArchived}
        compact={compact}
        docked={docked}
        onToggleArchived={() => setShowArchived((shown) => !shown)}
        onCreate={() => resetting(scope.create())}
        onOpen={(id) => resetting(scope.open(id))}
      />
      {!docked && (
        <ResizeHandle
          width={historyWidth}
          label="Resize chat history"
          min={HISTORY_WIDTH_MIN}
          max={HISTORY_WIDTH_MAX}
          onResize={(width) => {
            const clamped = Math.min(HISTORY_WIDTH_MAX, Math.max(HISTORY_WIDTH_MIN, width));
            setHistoryWidth(clamped);
            writeStored(HISTORY_WIDTH_KEY, String(clamped));
          }}
        />
      )}
    </aside>
  );

  return (
    <section
      className={`assistant${docked ? " docked" : ""}${fullWidth ? " full-width" : ""}`}
      aria-label={title}
    >
      {!docked && history}
      <div className="assistant-main">
        <header className="assistant-heading">
          {docked && (
            <button
              type="button"
              className="icon-button"
              aria-label="Toggle chat history"
              title="Chat history"
              aria-expanded={historyOpen}
              onClick={() => setHistoryOpen((open) => !open)}
            >
              <History size={15} aria-hidden />
            </button>
          )}
          {project ? (
            <Sparkles size={18} aria-hidden className="assistant-heading-icon" />
          ) : (
            <Globe size={18} aria-hidden className="assistant-heading-icon" />
          )}
          <div className="assistant-heading-text">
            <h1>{title}</h1>
            <span>
              {project ? props.projectName : "Project catalog included with each request"}
            </span>
          </div>
          <span className="assistant-heading-buttons">
            <button
              type="button"
              className="icon-button"
              aria-label={fullWidth ? "Use contained width" : "Use full width"}
              title={fullWidth ? "Use contained width" : "Use full width"}
              aria-pressed={fullWidth}
              onClick={() => setFullWidth((full) => !full)}
            >
              {fullWidth ? (
                <Minimize2 size={15} aria-hidden />
              ) : (
                <Maximize2 size={15} aria-hidden />
              )}
            </button>
            {docked && (
              <button
                type="button"
                className="icon-button"
                aria-label="New chat"
                title="New chat"
                disabled={!canCreate}
                onClick={() => resetting(scope.create())}
              >
                <Plus size={15} aria-hidden />
              </button>
            )}
            {chat && (
              <button
                type="button"
                className="icon-button"
                aria-label={archiveLabel}
                title={chatPending ? "Stop the request before archiving this chat" : archiveLabel}
                disabled={state.busy || chatPending || decisionRunning}
                onClick={() => resetting(scope.setArchived(chat.id, !chat.archived))}
              >
                {chatArchived ? (
                  <ArchiveRestore size={15} aria-hidden />
                ) : (
                  <Archive size={15} aria-hidden />
                )}
              </button>
            )}
            {props.onTogglePin && (
              <button
                type="button"
                className="icon-button"
                aria-label={pinned ? "Unpin assistant" : "Pin assistant to side"}
                title={pinned ? "Unpin assistant" : "Keep this chat beside project files"}
                aria-pressed={pinned}
                onClick={props.onTogglePin}
              >
                {pinned ? <PinOff size={15} aria-hidden /> : <Pin size={15} aria-hidden />}
              </button>
            )}
            {chat && (
              <button
                type="button"
                className="icon-button"
                aria-label="Delete chat"
                title={chatPending ? "Stop the request before deleting this chat" : "Delete chat"}
                disabled={state.busy || chatPending}
                onClick={() => setDeleting({ chatId: chat.id })}
              >
                <Trash2 size={15} aria-hidden />
              </button>
            )}
          </span>
        </header>
        {docked && history}
        <div className="assistant-conversation">
          <ChatTranscript
            chatId={chatId}
            messages={messages}
            empty={empty}
            busy={state.busy}
            chatPending={chatPending}
            composerHeight={composerHeight}
            fullWidth={fullWidth}
            onCopy={copy}
            onDelete={askDeleteMessage}
            renderAfterMessage={actions.renderAfterMessage}
          />
          <Composer
            scopeKind={scopeKind}
            text={text}
            onTextChange={setText}
            textBoxRef={textBoxRef}
            archived={chatArchived}
            sending={sending}
            pending={chatPending}
            busy={state.busy}
            allowed={allowed}
            onSubmit={submit}
            onStop={() => {
              if (chat) void scope.stop(chat.id);
            }}
            includeDocs={includeDocs}
            onIncludeDocsChange={setIncludeDocs}
            onInspect={project ? props.onInspect : undefined}
            modelState={modelState}
            settings={settings}
            pickerDisabled={state.busy || chatPending || decisionRunning || chatArchived}
            toolSlot={project ? actions.accessPicker : sources.toolSlot}
            feedback={
              <>
                {state.error !== "" && (
                  <AssistantErrorCard
                    failure={state.errorInfo ?? state.error}
                    operation={state.errorInfo?.operation ?? "send"}
                  />
                )}
                {sourceError !== null && (
                  <AssistantErrorCard failure={sourceError} operation="prepare_assistant_sources" />
                )}
                {actions.accessErrorCard}
              </>
            }
            inputTop={sources.inputTop}
            textBoxAddon={sources.textBoxAddon}
            inputBoxEvents={sources.inputBoxEvents}
            onKeyDownFirst={sources.onKeyDownFirst}
            onHeightChange={setComposerHeight}
          />
        </div>
      </div>
      {sources.dialog}
      {deleting && (
        <Modal
          title={deleting.messageId === undefined ? "Delete this chat?" : "Delete this message?"}
          onClose={() => setDeleting(null)}
        >
          <p>
            {deleting.messageId === undefined
              ? "All messages in this conversation will be removed from your local history."
              : "The selected message will be removed from this chat’s history."}
          </p>
          <div className="dialog-actions">
            <button type="button" className="button" onClick={() => setDeleting(null)}>
              Cancel
            </button>
            <button
              type="button"
              className="button primary danger"
              disabled={state.busy}
              onClick={() => void confirmDelete()}
            >
              {deleting.messageId === undefined ? "Delete chat" : "Delete message"}
            </button>
          </div>
        </Modal>
      )}
    </section>
  );
}
