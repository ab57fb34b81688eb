// The before-navigate check: before any view change and before the window closes, open editors
// and unsaved forms get a chance to settle. Listeners of the window event
// "quillet:before-navigate" push promises into `detail.promises`; a rejected promise cancels the
// navigation with its reason.

export const BEFORE_NAVIGATE_EVENT = "quillet:before-navigate";

export interface BeforeNavigateDetail {
  promises: Promise<unknown>[];
}

export const LEAVE_WITH_DRAFT_MESSAGE =
  "Leave with unsaved edits? Your text is kept as a local recovery draft.";

/**
 * The refusal of an editor whose save failed. When every refusal of a check is of this kind and
 * each one's text was stored as a local recovery draft, the user may choose to leave anyway;
 * otherwise a file that can be neither written nor read would keep the window open for ever.
 */
export class UnsavedEditsError extends Error {
  readonly draftStored: boolean;

  constructor(message: string, draftStored: boolean) {
    super(message);
    this.name = "UnsavedEditsError";
    this.draftStored = draftStored;
  }
}

/** Asks the user whether to leave although edits are kept only as drafts; true to leave. */
export type ConfirmLeave = (message: string) => Promise<boolean>;

/**
 * Dispatches the event, waits for every promise a listener added and resolves when navigation may
 * go ahead. Rejects with the first refusal in the order the listeners added them; when all
 * refusals are editor save failures whose drafts were stored, asks `confirmLeave` first and
 * rejects with the first of them only when the user stays.
 */
export async function runBeforeNavigate(confirmLeave?: ConfirmLeave): Promise<void> {
  const detail: BeforeNavigateDetail = { promises: [] };
  window.dispatchEvent(new CustomEvent<BeforeNavigateDetail>(BEFORE_NAVIGATE_EVENT, { detail }));
  if (detail.promises.length === 0) return;
  const results = await Promise.allSettled(detail.promises);
  const refusals = results
    .filter((result): result is PromiseRejectedResult => result.status === "rejected")
    .map((result) => result.reason as unknown);
  if (refusals.length === 0) return;
  const onlyKeptDrafts = refusals.every(
    (reason) => reason instanceof UnsavedEditsError && reason.draftStored,
  );
  if (onlyKeptDrafts && confirmLeave && (await confirmLeave(LEAVE_WITH_DRAFT_MESSAGE))) return;
  throw refusals[0];
}
