// The file actions of a project chat as the Assistant view handles them: one decision at a time per
// view, an approval that first lets open editors finish saving, and the report of saved files to
// the project view, which reloads their editors and the explorer. Each saved action is reported
// once for the life of the view, however often the chat reloads.
import type { ChatMessage, FileAction } from "../../../api/records";

/** What a card shows for an action's status; pending and applying both still await the user. */
export type ActionBadge = "saved" | "declined" | "notSaved" | "approvalRequired";

export function actionBadge(status: FileAction["status"]): ActionBadge {
  switch (status) {
    case "applied":
      return "saved";
    case "declined":
      return "declined";
    case "failed":
      return "notSaved";
    case "pending":
    case "applying":
      return "approvalRequired";
  }
}

/**
 * The paths of the applied actions of `projectId` in `messages` whose ids are not in `reported`,
 * each path once, in message order. Adds the ids of those actions to `reported`.
 */
export function takeNewlyAppliedPaths(
  messages: readonly ChatMessage[],
  projectId: string,
  reported: Set<string>,
): string[] {
  const paths: string[] = [];
  for (const message of messages) {
    for (const action of message.actions ?? []) {
      if (action.projectId !== projectId || action.status !== "applied") continue;
      if (reported.has(action.id)) continue;
      reported.add(action.id);
      if (!paths.includes(action.path)) paths.push(action.path);
    }
  }
  return paths;
}

/** Runs the scope's decision command; resolves to false when it failed (the scope shows why). */
export type DecideAction = (chatId: string, actionId: string, approve: boolean) => Promise<boolean>;

export interface DecisionSteps {
  /** The view's before-preparing-sources hook: waits for pending editor saves. */
  beforeApprove?: () => Promise<void>;
  decideAction: DecideAction;
}

/**
 * The view's decision routine: one decision at a time. `onRunningChange` hears when a decision
 * starts and ends, so the view can disable the cards, the pickers, archiving and sending.
 */
export class DecisionRunner {
  private running = false;

  constructor(private readonly onRunningChange: (running: boolean) => void) {}

  get isRunning(): boolean {
    return this.running;
  }

  /**
   * Resolves to false at once while another decision runs; otherwise to the decision command's
   * result. Rejects when the before-approve hook rejects (an editor could not save), and then no
   * command is sent.
   */
  async decide(
    steps: DecisionSteps,
    chatId: string,
    actionId: string,
    approve: boolean,
  ): Promise<boolean> {
    if (this.running) return false;
    this.running = true;
    this.onRunningChange(true);
    try {
      if (approve && steps.beforeApprove) await steps.beforeApprove();
      return await steps.decideAction(chatId, actionId, approve);
    } finally {
      this.running = false;
      this.onRunningChange(false);
    }
  }
}
