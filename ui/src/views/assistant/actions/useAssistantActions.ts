// The hooks through which the Assistant view of a project uses its access mode and file actions:
// the access state (loaded when the view opens and whenever the project changes), the decision
// routine with its running flag, and the report of saved files to the host.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import type { ChatMessage } from "../../../api/records";
import {
  AssistantAccessStore,
  initialState,
  type AccessCommands,
  type AssistantAccessState,
} from "./accessState";
import { DecisionRunner, takeNewlyAppliedPaths, type DecisionSteps } from "./fileActions";

export interface AssistantAccess {
  state: AssistantAccessState;
  /** Whether the command bridge is there; without it the picker stays disabled. */
  available: boolean;
  load: () => Promise<void>;
  change: AssistantAccessStore["change"];
}

/** The access state of the view's project (none in the global scope). */
export function useAssistantAccess(
  projectId: string | null,
  commands?: AccessCommands,
): AssistantAccess {
  const [store] = useState(() => new AssistantAccessStore(projectId, commands));
  const snapshot = useSyncExternalStore(store.subscribe, store.getSnapshot);
  useEffect(() => {
    store.setPresent(true);
    store.setProject(projectId);
    void store.load();
    return () => store.setPresent(false);
  }, [store, projectId]);
  // Until the effect has switched the store, a new project shows as not yet read.
  const state = store.projectId === projectId ? snapshot : initialState(projectId);
  return { state, available: store.bridgeAvailable, load: store.load, change: store.change };
}

export interface ActionDecisions {
  decisionRunning: boolean;
  decide: (chatId: string, actionId: string, approve: boolean) => Promise<boolean>;
}

/** The view's decision routine over the latest steps the view passes. */
export function useActionDecisions(steps: DecisionSteps): ActionDecisions {
  const [decisionRunning, setDecisionRunning] = useState(false);
  const [runner] = useState(() => new DecisionRunner(setDecisionRunning));
  const latest = useRef(steps);
  useEffect(() => {
    latest.current = steps;
  });
  const decide = useCallback(
    (chatId: string, actionId: string, approve: boolean) =>
      runner.decide(latest.current, chatId, actionId, approve),
    [runner],
  );
  return { decisionRunning, decide };
}

/**
 * Reports the saved files of the shown chat's messages to `onFilesChanged` whenever the messages
 * change; each action once for the life of the view.
 */
export function useAppliedFileReports(
  messages: readonly ChatMessage[] | undefined,
  projectId: string | null,
  onFilesChanged: ((paths: string[]) => void) | undefined,
): void {
  const reported = useRef(new Set<string>());
  useEffect(() => {
    if (!messages || projectId === null || !onFilesChanged) return;
    const paths = takeNewlyAppliedPaths(messages, projectId, reported.current);
    if (paths.length > 0) onFilesChanged(paths);
  }, [messages, projectId, onFilesChanged]);
}
