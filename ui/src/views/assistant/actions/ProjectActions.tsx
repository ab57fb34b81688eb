// What the access mode and the file actions add to the Assistant view of a project: the flags that
// hold sending, the access picker for the tool row, the access error card for the feedback area
// and the file-action cards under each message. The global scope gets none of the elements, and
// its access counts as confirmed so that it never holds sending.
import type { ReactNode } from "react";
import type { ChatMessage, ChatView } from "../../../api/records";
import { AssistantErrorCard } from "../AssistantErrorCard";
import type { AccessCommands } from "./accessState";
import { AccessModePicker } from "./AccessModePicker";
import { FileActionCard } from "./FileActionCard";
import type { DecideAction } from "./fileActions";
import {
  useActionDecisions,
  useAppliedFileReports,
  useAssistantAccess,
} from "./useAssistantActions";

export interface ProjectActionsInput {
  /** The view's project, or null in the global scope. */
  projectId: string | null;
  thread: ChatView | null;
  scopeLoading: boolean;
  scopeBusy: boolean;
  sourcesPreparing: boolean;
  sendInProgress: boolean;
  /** The scope's decideAction operation. */
  decideAction: DecideAction;
  /** The view's before-preparing-sources hook, awaited before an approval. */
  beforePrepareSources?: () => Promise<void>;
  onFilesChanged?: (paths: string[]) => void;
  /** The access commands; the command bridge's unless a test passes others. */
  accessCommands?: AccessCommands;
}

export interface ProjectActions {
  accessLoaded: boolean;
  accessSaving: boolean;
  decisionRunning: boolean;
  /** The tool row's access picker; null in the global scope. */
  accessPicker: ReactNode;
  /** The feedback area's access error card, or null. */
  accessErrorCard: ReactNode;
  /** The cards of a message's file actions; nothing in the global scope. */
  renderAfterMessage: (message: ChatMessage) => ReactNode;
}

export function useProjectActions(input: ProjectActionsInput): ProjectActions {
  const { projectId, thread } = input;
  const access = useAssistantAccess(projectId, input.accessCommands);
  const { decisionRunning, decide } = useActionDecisions({
    beforeApprove: input.beforePrepareSources,
    decideAction: input.decideAction,
  });
  useAppliedFileReports(thread?.messages, projectId, input.onFilesChanged);

  const chatPending = thread?.chat.pending ?? false;
  const chatArchived = thread?.chat.archived ?? false;
  const pickerBlocked =
    input.scopeLoading ||
    input.scopeBusy ||
    chatPending ||
    chatArchived ||
    input.sourcesPreparing ||
    input.sendInProgress ||
    decisionRunning;
  const cardsDisabled = input.scopeBusy || decisionRunning || chatPending || chatArchived;
  const chatId = thread?.chat.id;

  const renderAfterMessage = (message: ChatMessage): ReactNode => {
    const actions = message.actions ?? [];
    if (projectId === null || chatId === undefined || actions.length === 0) return null;
    return actions.map((action) => (
      <FileActionCard
        key={action.id}
        action={action}
        disabled={cardsDisabled}
        onDecide={(approve) => decide(chatId, action.id, approve)}
      />
    ));
  };

  return {
    accessLoaded: access.state.loaded,
    accessSaving: access.state.saving,
    decisionRunning,
    accessPicker:
      projectId === null ? null : <AccessModePicker access={access} blocked={pickerBlocked} />,
    accessErrorCard:
      projectId !== null && access.state.error !== null ? (
        <AssistantErrorCard
          failure={access.state.error}
          operation="sources"
          onRetry={() => void access.load()}
        />
      ) : null,
    renderAfterMessage,
  };
}
