// The question before a chat, or one message of it, leaves the local history. The dialog closes
// once the deletion has finished, whatever its outcome; the scope reports a failure itself.
import { Modal } from "../../components/Modal";
import type { ChatScope } from "./chatScope";

/** What the user asked to delete. */
export interface DeleteRequest {
  chatId: string;
  /** Absent when the whole chat is to be deleted. */
  messageId?: string;
}

export interface DeleteConfirmationProps {
  request: DeleteRequest;
  scope: ChatScope;
  /** The scope runs an operation; the deletion waits. */
  busy: boolean;
  onClose: () => void;
  /** Called when the whole chat was deleted, before the dialog closes. */
  onChatDeleted: () => void;
}

export function DeleteConfirmation({
  request,
  scope,
  busy,
  onClose,
  onChatDeleted,
}: DeleteConfirmationProps) {
  const wholeChat = request.messageId === undefined;
  const confirm = async () => {
    if (request.messageId === undefined) {
      const removed = await scope.remove(request.chatId);
      if (removed) onChatDeleted();
    } else {
      await scope.removeMessage(request.chatId, request.messageId);
    }
    onClose();
  };
  return (
    <Modal title={wholeChat ? "Delete this chat?" : "Delete this message?"} onClose={onClose}>
      <p>
        {wholeChat
          ? "All messages in this conversation will be removed from your local history."
          : "The selected message will be removed from this chat’s history."}
      </p>
      <div className="dialog-actions">
        <button type="button" className="button" onClick={onClose}>
          Cancel
        </button>
        <button
          type="button"
          className="button primary danger"
          disabled={busy}
          onClick={() => void confirm()}
        >
          {wholeChat ? "Delete chat" : "Delete message"}
        </button>
      </div>
    </Modal>
  );
}
