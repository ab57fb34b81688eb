// The permission dialog of a preparation: the excluded or credential-like paths it needs,
// grouped by folder, what sharing them means, and the two answers. Every way of closing it other
// than the primary button answers no.
import { TriangleAlert } from "lucide-react";
import type { SourceApproval } from "../../../api/records";
import { Modal } from "../../../components/Modal";
import { approvalCountLine, groupApprovalPaths } from "./sourceModel";

export interface SourceApprovalDialogProps {
  approval: SourceApproval;
  /** The AI destination the sources would go to, when the model state has one. */
  destination?: string;
  onAnswer: (allow: boolean) => void;
}

export function SourceApprovalDialog({
  approval,
  destination,
  onAnswer,
}: SourceApprovalDialogProps) {
  const credentials = approval.kind === "credentials";
  return (
    <Modal
      title={credentials ? "Share detected sensitive content?" : "Include excluded sources?"}
      onClose={() => onAnswer(false)}
      className="source-approval"
    >
      <p className="choice-message">
        <TriangleAlert size={18} className="choice-icon" aria-hidden />
        <span>
          {credentials
            ? "Possible credentials were detected in these files. Include them only if you intend to share their contents with the AI provider."
            : "These paths are normally excluded from AI by privacy or ignore rules. They may contain credentials or private information."}
        </span>
      </p>
      <div
        className="source-approval-paths"
        role="region"
        aria-label="Sources requiring permission"
        tabIndex={0}
      >
        {groupApprovalPaths(approval.paths).map((group) => (
          <div key={group.folder} className="source-approval-group">
            <div className="source-approval-folder">
              {group.folder === "" ? "Project root" : group.folder}
            </div>
            <ul>
              {group.names.map((name, index) => (
                <li key={`${index}:${name}`}>{name === "" ? "Project folder" : name}</li>
              ))}
            </ul>
          </div>
        ))}
      </div>
      <p className="source-approval-count">{approvalCountLine(approval)}</p>
      <p>
        Included content is stored as a snapshot in this conversation and may be sent again with
        follow-up messages, including after you change the AI provider or model.
      </p>
      <p>
        Delete the message that attached a source to stop using its snapshot in future requests, or
        start a new chat. Global exclusions stay in place.
      </p>
      {destination !== undefined && destination !== "" && (
        <p className="source-approval-destination">
          <span>Current destination</span> <strong>{destination}</strong>
        </p>
      )}
      <p className="source-approval-note">Nothing is sent until you send a message.</p>
      <div className="dialog-actions">
        <button type="button" className="button" data-autofocus onClick={() => onAnswer(false)}>
          Cancel
        </button>
        <button type="button" className="button primary" onClick={() => onAnswer(true)}>
          {credentials ? "Share detected content" : "Include sources"}
        </button>
      </div>
    </Modal>
  );
}
