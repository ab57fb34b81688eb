// The conversation of the shown chat: one article per message with its time, copy and delete
// buttons, and a body chosen by status and role. Whenever the shown chat or its last message
// changes, the last message's top edge is scrolled to the top of the region; the space under it
// equals the floating composer's height so it can always be scrolled clear of the composer (none
// when the composer stands below the transcript, as in the docked Assistant). A control that
// the keyboard focuses is scrolled between the region's top and the floating composer, as the
// engine would leave it under the composer; one that the pointer focuses stays where it was
// pressed, so a click or a text selection does not move the conversation.
import { Copy, File, Folder, Trash2 } from "lucide-react";
import {
  memo,
  useEffect,
  useLayoutEffect,
  useRef,
  type FocusEvent,
  type ReactNode,
  type RefObject,
} from "react";
import type { ChatMessage, SourceMetadata } from "../../api/records";
import { MarkdownView } from "../../components/MarkdownView";
import { Spinner } from "../../components/Spinner";
import { relativeTime } from "../../state/projectNames";
import {
  COMPOSER_CLEARANCE,
  fileCountText,
  messageBody,
  sourceLabel,
  warningCountText,
} from "./assistantModel";
import { AssistantErrorCard } from "./AssistantErrorCard";

export interface ChatTranscriptProps {
  chatId: string | undefined;
  messages: ChatMessage[];
  /** Shown when there is no message. */
  empty: { heading: string; text: string };
  busy: boolean;
  chatPending: boolean;
  /** The height of the composer floating over the region; 0 when it stands below it. */
  composerHeight: number;
  fullWidth: boolean;
  onCopy: (content: string) => void;
  onDelete: (messageId: string) => void;
  /** What follows a message (the project scope's file-action cards). */
  renderAfterMessage?: (message: ChatMessage) => ReactNode;
}

function MessageSources({ sources }: { sources: SourceMetadata[] }) {
  return (
    <ul className="message-sources" aria-label="Message sources">
      {sources.map((source, index) => {
        const warnings = source.warnings ?? [];
        return (
          <li key={`${source.path}:${index}`}>
            {source.directory ? <Folder size={13} aria-hidden /> : <File size={13} aria-hidden />}
            <span className="message-source-path">{sourceLabel(source)}</span>
            <span className="message-source-count">{fileCountText(source.fileCount)}</span>
            {warnings.length > 0 && (
              <details className="message-source-warnings">
                <summary>{warningCountText(warnings.length)}</summary>
                <ul>
                  {warnings.map((warning, warningIndex) => (
                    <li key={warningIndex}>{warning}</li>
                  ))}
                </ul>
              </details>
            )}
          </li>
        );
      })}
    </ul>
  );
}

function MessageBodyView({ message }: { message: ChatMessage }) {
  switch (messageBody(message)) {
    case "pending":
      return (
        <p className="message-status" role="status">
          <Spinner size={14} /> Waiting for the AI response…
        </p>
      );
    case "stopped":
      return (
        <p className="message-status" role="status">
          {message.content || "Request stopped."}
        </p>
      );
    case "failed":
      return (
        <AssistantErrorCard
          failure={message.content || "The request failed."}
          operation="response"
        />
      );
    case "user":
      return (
        <>
          <p className="message-text selectable">{message.content}</p>
          {message.sources && message.sources.length > 0 && (
            <MessageSources sources={message.sources} />
          )}
        </>
      );
    case "markdown":
      return (
        <MarkdownView
          className="message-markdown"
          content={message.content}
          allowImages={false}
          scrollingTables
        />
      );
  }
}

interface MessageProps {
  message: ChatMessage;
  deleteDisabled: boolean;
  onCopy: (content: string) => void;
  onDelete: (messageId: string) => void;
}

// Memoised so that typing in the composer does not re-render a long conversation's Markdown.
const Message = memo(function Message({ message, deleteDisabled, onCopy, onDelete }: MessageProps) {
  const user = message.role === "user";
  return (
    <article
      className={`chat-message ${user ? "from-user" : "from-assistant"}`}
      aria-label={user ? "Your message" : "Assistant response"}
      data-message-id={message.id}
    >
      <header className="chat-message-heading">
        <strong>{user ? "You" : "Assistant"}</strong>
        {message.createdAt > 0 && (
          <time
            dateTime={new Date(message.createdAt).toISOString()}
            title={new Date(message.createdAt).toLocaleString()}
          >
            {relativeTime(message.createdAt)}
          </time>
        )}
        <span className="chat-message-buttons">
          {!user && message.status === "complete" && (
            <button
              type="button"
              className="icon-button"
              aria-label="Copy response"
              title="Copy response"
              onClick={() => onCopy(message.content)}
            >
              <Copy size={13} aria-hidden />
            </button>
          )}
          <button
            type="button"
            className="icon-button"
            aria-label="Delete message"
            title="Delete message"
            disabled={deleteDisabled}
            onClick={() => onDelete(message.id)}
          >
            <Trash2 size={13} aria-hidden />
          </button>
        </span>
      </header>
      <MessageBodyView message={message} />
    </article>
  );
});

/**
 * Whether the latest input of the page came from the keyboard rather than the pointer. Both are
 * seen before the focus moves: Tab's key press before the engine moves the focus, a press of the
 * pointer before the control it hit takes the focus.
 */
function useKeyboardInput(): RefObject<boolean> {
  const keyboard = useRef(false);
  useEffect(() => {
    const fromKeyboard = () => {
      keyboard.current = true;
    };
    const fromPointer = () => {
      keyboard.current = false;
    };
    document.addEventListener("keydown", fromKeyboard, true);
    document.addEventListener("pointerdown", fromPointer, true);
    document.addEventListener("mousedown", fromPointer, true);
    return () => {
      document.removeEventListener("keydown", fromKeyboard, true);
      document.removeEventListener("pointerdown", fromPointer, true);
      document.removeEventListener("mousedown", fromPointer, true);
    };
  }, []);
  return keyboard;
}

/**
 * Scrolls the region so that the control lies between its top and the composer, `composerHeight`
 * px above its bottom: a control above that band shows its top at the region's top, one below it
 * its bottom at the composer, and one taller than the band its top.
 */
function revealAboveComposer(region: HTMLElement, control: Element, composerHeight: number) {
  const shown = region.getBoundingClientRect();
  const rect = control.getBoundingClientRect();
  const above = shown.top - rect.top;
  const below = rect.bottom - (shown.bottom - composerHeight);
  if (above > 0) region.scrollTop -= above;
  else if (below > 0) region.scrollTop += Math.min(below, -above);
}

export function ChatTranscript(props: ChatTranscriptProps) {
  const { messages, chatId } = props;
  const regionRef = useRef<HTMLDivElement>(null);
  const lastId = messages.at(-1)?.id;
  const lastStatus = messages.at(-1)?.status;

  useLayoutEffect(() => {
    const region = regionRef.current;
    if (!region || lastId === undefined) return;
    const element = region.querySelector<HTMLElement>(`[data-message-id="${CSS.escape(lastId)}"]`);
    if (!element) return;
    region.scrollTop += element.getBoundingClientRect().top - region.getBoundingClientRect().top;
  }, [chatId, lastId, lastStatus]);

  const keyboard = useKeyboardInput();
  // The engine reveals a control that takes the focus outside the region after this handler has
  // run, centring it, and the composer may cover the centre: the control is brought into the
  // band first, which the engine leaves alone, and measured again in the next frame, before it is
  // drawn, in case the engine moved it anyway.
  const keepAboveComposer = (event: FocusEvent<HTMLDivElement>) => {
    const region = event.currentTarget;
    const control = event.target;
    const composerHeight = props.composerHeight;
    if (control === region || composerHeight === 0 || !keyboard.current) return;
    revealAboveComposer(region, control, composerHeight);
    requestAnimationFrame(() => {
      if (document.activeElement === control) revealAboveComposer(region, control, composerHeight);
    });
  };

  const deleteDisabled = props.busy || props.chatPending;
  return (
    <div
      ref={regionRef}
      className="chat-transcript"
      role="region"
      aria-label="Conversation messages"
      tabIndex={0}
      onFocus={keepAboveComposer}
    >
      <div
        className={`chat-transcript-column${props.fullWidth ? " full" : ""}`}
        style={{ paddingBottom: props.composerHeight + COMPOSER_CLEARANCE }}
      >
        {messages.length === 0 ? (
          <div className="chat-empty">
            <h2>{props.empty.heading}</h2>
            <p>{props.empty.text}</p>
          </div>
        ) : (
          messages.map((message) => (
            <div key={message.id} className="chat-message-slot">
              <Message
                message={message}
                deleteDisabled={deleteDisabled}
                onCopy={props.onCopy}
                onDelete={props.onDelete}
              />
              {props.renderAfterMessage?.(message)}
            </div>
          ))
        )}
      </div>
    </div>
  );
}
