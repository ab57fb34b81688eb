// The Assistant's heading: the scope's title and, as icon buttons, the history toggle (docked),
// full width, "New chat" (docked), archive or restore, pin beside the files, and delete. Archive
// and delete wait while the chat's request runs.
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
import type { ChatSummary } from "../../api/records";

export interface AssistantHeadingProps {
  title: string;
  /** The project's name; absent in the global scope. */
  projectName?: string;
  docked: boolean;
  historyOpen: boolean;
  onToggleHistory: () => void;
  fullWidth: boolean;
  onToggleFullWidth: () => void;
  canCreate: boolean;
  onCreate: () => void;
  /** The shown chat; absent while none is open. */
  chat: ChatSummary | undefined;
  /** The scope runs an operation. */
  busy: boolean;
  /** A file action's decision runs. */
  decisionRunning: boolean;
  onToggleArchived: (chat: ChatSummary) => void;
  pinned: boolean;
  /** Absent where the Assistant cannot be pinned. */
  onTogglePin?: () => void;
  onDelete: (chat: ChatSummary) => void;
}

export function AssistantHeading({
  title,
  projectName,
  docked,
  historyOpen,
  onToggleHistory,
  fullWidth,
  onToggleFullWidth,
  canCreate,
  onCreate,
  chat,
  busy,
  decisionRunning,
  onToggleArchived,
  pinned,
  onTogglePin,
  onDelete,
}: AssistantHeadingProps) {
  const project = projectName !== undefined;
  const chatPending = chat?.pending ?? false;
  const chatArchived = chat?.archived ?? false;
  const archiveLabel = chatArchived ? "Restore chat" : "Archive chat";
  return (
    <header className="assistant-heading">
      {docked && (
        <button
          type="button"
          className="icon-button"
          aria-label="Toggle chat history"
          title="Chat history"
          aria-expanded={historyOpen}
          onClick={onToggleHistory}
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
        <span>{projectName ?? "Project catalog included with each request"}</span>
      </div>
      <span className="assistant-heading-buttons">
        <button
          type="button"
          className="icon-button"
          aria-label={fullWidth ? "Use contained width" : "Use full width"}
          title={fullWidth ? "Use contained width" : "Use full width"}
          aria-pressed={fullWidth}
          onClick={onToggleFullWidth}
        >
          {fullWidth ? <Minimize2 size={15} aria-hidden /> : <Maximize2 size={15} aria-hidden />}
        </button>
        {docked && (
          <button
            type="button"
            className="icon-button"
            aria-label="New chat"
            title="New chat"
            disabled={!canCreate}
            onClick={onCreate}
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
            disabled={busy || chatPending || decisionRunning}
            onClick={() => onToggleArchived(chat)}
          >
            {chatArchived ? (
              <ArchiveRestore size={15} aria-hidden />
            ) : (
              <Archive size={15} aria-hidden />
            )}
          </button>
        )}
        {onTogglePin && (
          <button
            type="button"
            className="icon-button"
            aria-label={pinned ? "Unpin assistant" : "Pin assistant to side"}
            title={pinned ? "Unpin assistant" : "Keep this chat beside project files"}
            aria-pressed={pinned}
            onClick={onTogglePin}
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
            disabled={busy || chatPending}
            onClick={() => onDelete(chat)}
          >
            <Trash2 size={15} aria-hidden />
          </button>
        )}
      </span>
    </header>
  );
}
