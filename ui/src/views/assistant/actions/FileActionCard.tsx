// One proposed file write under the assistant message that proposed it: what it creates or
// replaces, the proposed text (and the file's text at the time) for review, and, while it waits,
// "Approve once" and "Decline". The card only shows what the last reload of the chat returned;
// the status itself moves on the back end.
import { Check, FileText, Shield, X } from "lucide-react";
import { useState } from "react";
import type { FileAction } from "../../../api/records";
import { Spinner } from "../../../components/Spinner";
import { AssistantErrorCard } from "../AssistantErrorCard";
import { actionBadge, type ActionBadge } from "./fileActions";
import "../../../styles/assistant-actions.css";

export const UNSAVED_CHANGE_TEXT = "The file change could not be saved.";

function Badge({ badge }: { badge: ActionBadge }) {
  switch (badge) {
    case "saved":
      return (
        <span className="file-action-badge saved">
          <Check size={13} aria-hidden /> Saved
        </span>
      );
    case "declined":
      return (
        <span className="file-action-badge declined">
          <X size={13} aria-hidden /> Declined
        </span>
      );
    case "notSaved":
      return <span className="file-action-badge failed">Not saved</span>;
    case "approvalRequired":
      return (
        <span className="file-action-badge pending">
          <Shield size={13} aria-hidden /> Approval required
        </span>
      );
  }
}

function ContentText({ text }: { text: string }) {
  return <pre className="file-action-text selectable">{text === "" ? "(Empty file)" : text}</pre>;
}

export interface FileActionCardProps {
  action: FileAction;
  /**
   * The view holds every card while the scope is busy, while any decision runs, while the chat
   * is pending (its reply is still being produced) and while it is archived.
   */
  disabled: boolean;
  /** The view's decision routine for this action; resolves to false when nothing was decided. */
  onDecide: (approve: boolean) => Promise<boolean>;
}

export function FileActionCard({ action, disabled, onDecide }: FileActionCardProps) {
  const [running, setRunning] = useState(false);
  const [failure, setFailure] = useState<unknown>(null);
  const pending = action.status === "pending";

  const decide = async (approve: boolean) => {
    if (!pending || running || disabled) return;
    setRunning(true);
    setFailure(null);
    try {
      await onDecide(approve);
    } catch (error) {
      setFailure(error);
    } finally {
      setRunning(false);
    }
  };

  const held = disabled || running;
  return (
    <section
      className="file-action-card"
      aria-label={`File change ${action.path}`}
      data-status={action.status}
    >
      <header className="file-action-header">
        <FileText size={15} aria-hidden />
        <span className="file-action-path selectable">{action.path}</span>
        <span className="file-action-kind">
          {action.beforeContent === null ? "Create file" : "Replace file"}
        </span>
        <Badge badge={actionBadge(action.status)} />
      </header>
      {action.reason && <p className="file-action-reason">{action.reason}</p>}
      <details className="file-action-review">
        <summary>Review file content</summary>
        {action.beforeContent !== null && (
          <>
            <h4>Current content when proposed</h4>
            <ContentText text={action.beforeContent} />
          </>
        )}
        <h4>Proposed content</h4>
        <ContentText text={action.content} />
      </details>
      {pending && (
        <div className="file-action-decision">
          <p className="file-action-hint">
            Approve once saves this exact change. Your project access setting stays the same.
          </p>
          <div className="file-action-buttons">
            <button
              type="button"
              className="button primary"
              disabled={held}
              onClick={() => void decide(true)}
            >
              {running && <Spinner size={12} />}
              Approve once
            </button>
            <button
              type="button"
              className="button"
              disabled={held}
              onClick={() => void decide(false)}
            >
              Decline
            </button>
          </div>
        </div>
      )}
      {action.status === "failed" && (
        <AssistantErrorCard failure={action.error ?? UNSAVED_CHANGE_TEXT} operation="actions" />
      )}
      {failure !== null && <AssistantErrorCard failure={failure} operation="actions" />}
    </section>
  );
}
