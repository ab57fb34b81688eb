// What the project inspector dialog shows and allows, as pure functions of its state: the scan
// form and the options it sends, the selected prompt profile, the review's count lines, the
// provider's response line, and the labels and disabling of the main and save buttons.
import type {
  CompletionDiagnostics,
  InspectorContextView,
  InspectorCoverage,
  InspectorSettings,
  Provider,
  ScanOptions,
} from "../../api/records";
import type { SelectOption } from "../../components/Select";

export type ScanLevel = ScanOptions["level"];

/** The scan form as typed: the budget and the exclusions keep the field's text. */
export interface ScanForm {
  level: ScanLevel;
  budgetText: string;
  focus: string;
  excludeText: string;
  additionalFile: string;
}

/** The form every opening of the dialog starts with. */
export const INITIAL_SCAN_FORM: ScanForm = {
  level: "standard",
  budgetText: "32",
  focus: "",
  excludeText: "",
  additionalFile: "",
};

export const MIN_INPUT_KIB = 4;
export const MAX_INPUT_KIB = 96;

export const SCAN_LEVELS: (SelectOption & { value: ScanLevel })[] = [
  { value: "outline", label: "Outline · 2 levels, paths only" },
  { value: "standard", label: "Standard · 5 levels, docs and manifests" },
  { value: "deep", label: "Deep · 8 levels, plus source signatures" },
];

/** The budget field's number: an empty field counts as 0. */
export function budgetValue(text: string): number {
  return text.trim() === "" ? 0 : Number(text);
}

/** Whether a budget can be sent: a whole number of KiB from 4 to 96. */
export function validBudget(inputKib: number): boolean {
  return Number.isInteger(inputKib) && inputKib >= MIN_INPUT_KIB && inputKib <= MAX_INPUT_KIB;
}

/** The options sent with a scan: paths trimmed, exclusions one per line as typed. */
export function scanOptions(form: ScanForm): ScanOptions {
  return {
    level: form.level,
    inputKib: budgetValue(form.budgetText),
    focus: form.focus.trim(),
    additionalFile: form.additionalFile.trim(),
    excludePatterns: form.excludeText === "" ? [] : form.excludeText.split(/\r?\n/),
  };
}

/** The user's profile while it still exists, else the default one; null without settings. */
export function selectedProfileId(
  inspector: InspectorSettings | undefined,
  choice: string,
): string | null {
  if (!inspector) return null;
  return inspector.profiles.some((profile) => profile.id === choice)
    ? choice
    : inspector.defaultProfileId;
}

export function profileOptions(inspector: InspectorSettings): SelectOption[] {
  return inspector.profiles.map((profile) => ({ value: profile.id, label: profile.name }));
}

/** The help under the profile: the output limit only counts for a local server's requests. */
export function profileHelp(
  inspector: InspectorSettings,
  provider: Provider,
  locale?: string,
): string {
  const minutes = `${inspector.timeoutMinutes.toLocaleString(locale)} minutes`;
  return provider === "local"
    ? `${inspector.outputTokens.toLocaleString(locale)} output tokens · ${minutes}`
    : minutes;
}

export function dialogText(projectName: string): string {
  return `Scan ${projectName} locally. Review the prepared paths, excerpts and prompt before sending them to the selected provider to draft PROJECT.md.`;
}

export function approvalText(destination: string): string {
  return `I reviewed the prepared context and approve sending it to ${destination}.`;
}

/** The lines above a review's collapsible sections. */
export interface ReviewLines {
  size: string;
  coverage: string;
  omissions: string | null;
  output: string;
}

export function reviewLines(context: InspectorContextView, locale?: string): ReviewLines {
  const count = (value: number) => value.toLocaleString(locale);
  const kib = (context.inputBytes / 1024).toLocaleString(locale, {
    minimumFractionDigits: 1,
    maximumFractionDigits: 1,
  });
  const budget = (context.budgetBytes / 1024).toLocaleString(locale);
  const size =
    `${kib} of ${budget} KiB input · ${count(context.tree.length)} paths · ` +
    `${count(context.documents.length)} excerpts`;
  const c: InspectorCoverage = context.coverage;
  const coverage =
    `${count(c.visited)} entries visited · ${count(c.excluded)} excluded · ` +
    `${count(c.withheldDocuments)} documents withheld · ` +
    `${count(c.redactedDocuments)} documents with redactions`;
  const omitted = c.traversalLimited || c.omittedPaths > 0 || c.omittedDocuments > 0;
  const omissions = omitted
    ? `${count(c.omittedPaths)} eligible paths and ${count(c.omittedDocuments)} candidate documents omitted by limits.` +
      (c.traversalLimited
        ? " Part of the tree was beyond the scan limits or could not be read."
        : "") +
      " Focus on a folder for a more targeted scan."
    : null;
  const limit =
    context.outputTokens === null
      ? "The provider sets the output limit."
      : `Up to ${count(context.outputTokens)} output tokens requested.`;
  const output = `${limit} The input budget measures UTF-8 bytes. Your model’s context window also needs room for the response.`;
  return { size, coverage, omissions, output };
}

/** The title of one excerpt in the review. */
export function excerptTitle(document: InspectorContextView["documents"][number]): string {
  return (
    document.path +
    (document.truncated ? " (compacted)" : "") +
    (document.approved ? " (one-time approval)" : "")
  );
}

/** The summary line of a failed draft's HTTP reply. */
export function responseLine(response: CompletionDiagnostics, locale?: string): string {
  let line = `HTTP ${response.status}`;
  if (response.finishReason !== null) line += ` · Finish reason ${response.finishReason}`;
  if (response.completionTokens !== null) {
    line += ` · ${response.completionTokens.toLocaleString(locale)} output tokens`;
  }
  return `${line} · Requested limit ${response.tokenLimit.toLocaleString(locale)} tokens`;
}

/** The running step of the dialog; "" when none runs. */
export type Step = "" | "scan" | "draft" | "access" | "save";

export interface MainButtonInput {
  step: Step;
  available: boolean;
  prepared: boolean;
  approved: boolean;
  hasDraft: boolean;
  modelReady: boolean;
  preferencesSaving: boolean;
  inputKib: number;
}

export interface MainButton {
  label: string;
  primary: boolean;
  disabled: boolean;
}

/** "Scan and review context" without a prepared context, "Send approved context" with one. */
export function mainButton(input: MainButtonInput): MainButton {
  const label =
    input.step === "scan"
      ? "Scanning locally…"
      : input.step === "draft"
        ? "Drafting…"
        : input.prepared
          ? "Send approved context"
          : "Scan and review context";
  const disabled =
    !input.available ||
    input.step !== "" ||
    (input.prepared
      ? !input.approved
      : !input.modelReady || input.preferencesSaving || !validBudget(input.inputKib));
  return { label, primary: input.prepared || !input.hasDraft, disabled };
}

export interface SaveInput {
  step: Step;
  available: boolean;
  access: boolean | undefined;
  writeBlocked: string | null;
  draftText: string;
}

/** Saving needs the project online, write access on, an unblocked draft and text in it. */
export function canSave(input: SaveInput): boolean {
  return (
    input.available &&
    input.access === true &&
    input.writeBlocked === null &&
    input.draftText.trim() !== "" &&
    input.step === ""
  );
}

/** The access button: nothing before the grant is known; offline only revoking. */
export function accessButtonDisabled(
  access: boolean | undefined,
  step: Step,
  available: boolean,
): boolean {
  return access === undefined || step !== "" || (!available && !access);
}

export function accessStatus(access: boolean | undefined): string {
  if (access === undefined) return "Checking write access…";
  return access ? "Full access enabled for this project" : "Read-only access";
}
