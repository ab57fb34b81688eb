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
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../../api/commands";
import type { ChatMessage, Project, Settings } from "../../api/records";
import { useStoredFlag } from "../../state/storage";
import { useAiModelState } from "../ai/AiModelPicker";
import {
  COMPOSER_DEFAULT_HEIGHT,
  FULL_WIDTH_KEY,
  emptyState,
  sendingAllowed,
  submitMessage,
  type PrepareSources,
  type SendingFlags,
} from "./assistantModel";
import { AssistantErrorCard } from "./AssistantErrorCard";
import { AssistantHeading } from "./AssistantHeading";
import { HistoryPane } from "./ChatHistory";
import { DeleteConfirmation, type DeleteRequest } from "./DeleteConfirmation";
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

export default function Assistant(props: AssistantProps) {
  const { scope, settings, onError, docked = false, pinned = false } = props;
  const project = props.projectName !== undefined;
  const scopeKind = project ? "project" : "global";
  const state = useChatScope(scope);
  const modelState = useAiModelState(project ? "assistant" : "globalAssistant", settings);

  useEffect(() => scope.attach(), [scope]);

  const [fullWidth, setFullWidth] = useStoredFlag(FULL_WIDTH_KEY);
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

  const empty = emptyState({
    scope: scopeKind,
    loading: state.loading,
    bridgeAvailable: scope.bridgeAvailable,
    preferencesLoaded: modelState.prefs.loaded,
    modelReady: modelState.ready,
  });
  const messages = useMemo<ChatMessage[]>(() => thread?.messages ?? [], [thread]);
  const canCreate = scope.bridgeAvailable && !state.loading && !state.busy;
  const title = project ? "Project Assistant" : "Global Assistant";
  const showHistory = !docked || historyOpen;

  const history = showHistory && (
    <HistoryPane
      chats={state.chats}
      shownChatId={chatId}
      loading={state.loading}
      busy={state.busy}
      canCreate={canCreate}
      docked={docked}
      onCreate={() => resetting(scope.create())}
      onOpen={(id) => resetting(scope.open(id))}
    />
  );

  return (
    <section
      className={`assistant${docked ? " docked" : ""}${fullWidth ? " full-width" : ""}`}
      aria-label={title}
    >
      {!docked && history}
      <div className="assistant-main">
        <AssistantHeading
          title={title}
          projectName={props.projectName}
          docked={docked}
          historyOpen={historyOpen}
          onToggleHistory={() => setHistoryOpen((open) => !open)}
          fullWidth={fullWidth}
          onToggleFullWidth={() => setFullWidth((full) => !full)}
          canCreate={canCreate}
          onCreate={() => resetting(scope.create())}
          chat={chat}
          busy={state.busy}
          decisionRunning={decisionRunning}
          onToggleArchived={(shown) => resetting(scope.setArchived(shown.id, !shown.archived))}
          pinned={pinned}
          onTogglePin={props.onTogglePin}
          onDelete={(shown) => setDeleting({ chatId: shown.id })}
        />
        {docked && history}
        <div className="assistant-conversation">
          <ChatTranscript
            chatId={chatId}
            messages={messages}
            empty={empty}
            busy={state.busy}
            chatPending={chatPending}
            composerHeight={docked ? 0 : composerHeight}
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
            docked={docked}
          />
        </div>
      </div>
      {sources.dialog}
      {deleting && (
        <DeleteConfirmation
          request={deleting}
          scope={scope}
          busy={state.busy}
          onClose={() => setDeleting(null)}
          onChatDeleted={resetComposer}
        />
      )}
    </section>
  );
}
