// The Assistant's history column: the scope's chats in the back end's order, a "New chat" button
// and the archived-chats toggle. Below the compact width only icons show; docked, the heading
// offers "New chat" instead and the column has no resize handle. The pane around it keeps its
// width and the archived toggle across sessions.
import { useState } from "react";
import { Archive, Eye, EyeOff, History, MessageSquare, Plus } from "lucide-react";
import type { ChatSummary } from "../../api/records";
import { ResizeHandle } from "../../components/ResizeHandle";
import { Spinner } from "../../components/Spinner";
import { relativeTime } from "../../state/projectNames";
import { useStoredFlag, writeStored } from "../../state/storage";
import {
  HISTORY_COMPACT_BELOW,
  HISTORY_WIDTH_KEY,
  HISTORY_WIDTH_MAX,
  HISTORY_WIDTH_MIN,
  SHOW_ARCHIVED_KEY,
  historyEmptyText,
  storedHistoryWidth,
  visibleChats,
} from "./assistantModel";

export const UNTITLED_CHAT = "New conversation";

export interface ChatHistoryProps {
  chats: ChatSummary[];
  shownChatId: string | undefined;
  loading: boolean;
  busy: boolean;
  canCreate: boolean;
  showArchived: boolean;
  compact: boolean;
  /** Docked layout: the heading carries "New chat". */
  docked: boolean;
  onToggleArchived: () => void;
  onCreate: () => void;
  onOpen: (chatId: string) => void;
}

function ChatIcon({ chat }: { chat: ChatSummary }) {
  if (chat.pending) return <Spinner size={14} label="Waiting for response" />;
  if (chat.archived) return <Archive size={14} aria-label="Archived" />;
  return <MessageSquare size={14} aria-hidden />;
}

export function ChatHistory(props: ChatHistoryProps) {
  const { chats, showArchived, compact } = props;
  const rows = visibleChats(chats, showArchived);
  const empty = historyEmptyText(chats, rows.length, props.loading);
  const archivedLabel = showArchived ? "Hide archived chats" : "Show archived chats";
  return (
    <div className={`chat-history-column${compact ? " compact" : ""}`}>
      <div className="chat-history-header">
        <History size={14} aria-hidden />
        {!compact && <span className="chat-history-label">History</span>}
        <span className="chat-history-buttons">
          {!props.docked && (
            <button
              type="button"
              className="icon-button"
              aria-label="New chat"
              title="New chat"
              disabled={!props.canCreate}
              onClick={props.onCreate}
            >
              <Plus size={15} aria-hidden />
            </button>
          )}
          <button
            type="button"
            className="icon-button"
            aria-label={archivedLabel}
            title={archivedLabel}
            aria-pressed={showArchived}
            onClick={props.onToggleArchived}
          >
            {showArchived ? <EyeOff size={15} aria-hidden /> : <Eye size={15} aria-hidden />}
          </button>
        </span>
      </div>
      <div className="chat-history-rows">
        {rows.map((chat) => {
          const title = chat.title || UNTITLED_CHAT;
          const current = chat.id === props.shownChatId;
          return (
            <button
              key={chat.id}
              type="button"
              className={`chat-history-row${current ? " current" : ""}`}
              aria-current={current ? "true" : undefined}
              aria-label={title}
              title={chat.archived ? `${chat.title} (Archived)` : chat.title}
              disabled={props.busy}
              onClick={() => {
                if (!current) props.onOpen(chat.id);
              }}
            >
              <ChatIcon chat={chat} />
              {!compact && (
                <span className="chat-history-text">
                  <span className="chat-history-title">{title}</span>
                  {chat.updatedAt > 0 && (
                    <span className="chat-history-time">
                      {chat.archived ? "Archived · " : ""}
                      {relativeTime(chat.updatedAt)}
                    </span>
                  )}
                </span>
              )}
            </button>
          );
        })}
        {empty !== undefined && !compact && <p className="chat-history-empty">{empty}</p>}
      </div>
    </div>
  );
}

export type HistoryPaneProps = Omit<
  ChatHistoryProps,
  "showArchived" | "compact" | "onToggleArchived"
>;

/**
 * The history column in its pane: beside the conversation with a stored, resizable width, or
 * docked under the heading at the dock's width.
 */
export function HistoryPane(props: HistoryPaneProps) {
  const { docked } = props;
  const [showArchived, setShowArchived] = useStoredFlag(SHOW_ARCHIVED_KEY);
  const [width, setWidth] = useState(storedHistoryWidth);
  return (
    <aside
      className={`chat-history${docked ? " docked" : ""}`}
      aria-label="Chat history"
      style={docked ? undefined : { width }}
    >
      <ChatHistory
        {...props}
        showArchived={showArchived}
        compact={!docked && width < HISTORY_COMPACT_BELOW}
        onToggleArchived={() => setShowArchived((shown) => !shown)}
      />
      {!docked && (
        <ResizeHandle
          width={width}
          label="Resize chat history"
          min={HISTORY_WIDTH_MIN}
          max={HISTORY_WIDTH_MAX}
          onResize={(next) => {
            const clamped = Math.min(HISTORY_WIDTH_MAX, Math.max(HISTORY_WIDTH_MIN, next));
            setWidth(clamped);
            writeStored(HISTORY_WIDTH_KEY, String(clamped));
          }}
        />
      )}
    </aside>
  );
}
