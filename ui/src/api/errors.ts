// Turns failures into what screens show. A failed assistant or AI command becomes an `AppError`
// with a catalog code chosen from its codes, status and text; every other failure is shown as the
// back end's own sentence through `errorText`.
import {
  ERROR_CATALOG,
  ERROR_CODES,
  operationGroup,
  type CatalogEntry,
  type ErrorCode,
} from "./errorCatalog";

export const NO_DIAGNOSTICS = "No additional diagnostic information was provided.";
const MAX_DESCRIPTION_DEPTH = 3;
const MAX_TECHNICAL_DETAILS = 2400;

type JsonObject = Record<string, unknown>;

/** A failure shown with a catalog category, title, message, advised action and retry flag. */
export class AppError extends Error {
  readonly code: ErrorCode;
  readonly category: string;
  readonly title: string;
  readonly action: string;
  readonly technicalDetails: string;
  readonly retryable: boolean;
  readonly operation: string | undefined;

  constructor(code: ErrorCode, texts: CatalogEntry, technicalDetails: string, operation?: string) {
    super(texts.message);
    this.name = "AppError";
    this.code = code;
    this.category = texts.category;
    this.title = texts.title;
    this.action = texts.action;
    this.technicalDetails = technicalDetails;
    this.retryable = texts.retryable;
    this.operation = operation;
  }
}

function isObject(value: unknown): value is JsonObject {
  return typeof value === "object" && value !== null;
}

/** The JSON object that ends a text ("… {json}"), with the index where it begins. */
function embeddedObject(text: string): { before: string; object: JsonObject } | undefined {
  if (!text.trimEnd().endsWith("}")) return undefined;
  const start = text.indexOf("{");
  if (start < 0) return undefined;
  try {
    const parsed: unknown = JSON.parse(text.slice(start));
    if (!isObject(parsed) || Array.isArray(parsed)) return undefined;
    return { before: text.slice(0, start), object: parsed };
  } catch {
    return undefined;
  }
}

const DESCRIBED_KEYS = ["code", "status", "statusCode", "httpStatus", "type", "message"] as const;

/** Describes any failure as diagnostic text; nesting deeper than three levels adds nothing. */
export function describeError(value: unknown, depth = 0): string {
  if (depth > MAX_DESCRIPTION_DEPTH) return "";
  if (typeof value === "string") {
    const embedded = embeddedObject(value);
    if (!embedded) return value;
    return [embedded.before.trim(), describeError(embedded.object, depth + 1)]
      .filter((part) => part !== "")
      .join("\n");
  }
  if (value instanceof Error) return describeError(value.message, depth + 1);
  if (typeof value === "number") return String(value);
  if (!isObject(value)) return NO_DIAGNOSTICS;
  const lines: string[] = [];
  for (const key of DESCRIBED_KEYS) {
    const field = value[key];
    if (typeof field === "string" || typeof field === "number") lines.push(`${key}: ${field}`);
  }
  if (value.error !== undefined) lines.push(describeError(value.error, depth + 1));
  if (typeof value.details === "string") lines.push(describeError(value.details, depth + 1));
  if (typeof value.technicalDetails === "string") {
    lines.push(describeError(value.technicalDetails, depth + 1));
  }
  const kept = lines.filter((line) => line !== "");
  return kept.length > 0 ? kept.join("\n") : NO_DIAGNOSTICS;
}

const KNOWN_CODES = new Set<string>(ERROR_CODES);

/** Maps a machine code text to a catalog code, or undefined when it names none. */
export function recognizeErrorCode(value: unknown): ErrorCode | undefined {
  if (typeof value !== "string") return undefined;
  const code = value.trim().toLowerCase();
  if (KNOWN_CODES.has(code)) return code as ErrorCode;
  if (/^sqlite_(?:busy|locked)(?:_.*)?$/.test(code)) return "database_busy";
  if (["model_not_found", "no_models_loaded", "model_not_loaded"].includes(code)) {
    return "ai_model_unavailable";
  }
  return undefined;
}

function structuredForm(failure: unknown): JsonObject | undefined {
  if (typeof failure === "string") return embeddedObject(failure)?.object;
  if (failure instanceof Error) {
    if (recognizeErrorCode((failure as Error & { code?: unknown }).code)) {
      return failure as unknown as JsonObject;
    }
    return embeddedObject(failure.message)?.object ?? (failure as unknown as JsonObject);
  }
  return isObject(failure) ? failure : undefined;
}

function asStatus(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && /^\s*\d+\s*$/.test(value)) return Number(value);
  return undefined;
}

const TEXT_RULES: readonly [RegExp, ErrorCode][] = [
  [
    /project-actions|write_project_file|assistant (?:file paths|proposed|writes (?:currently |only )?)|proposed (?:file|contents)|no file changes were applied/i,
    "file_action_invalid",
  ],
  [
    /\bCONFLICT\b|file (?:has )?changed (?:on disk|since)|file was (?:created|removed) on disk/i,
    "file_conflict",
  ],
  [
    /database (?:is )?(?:locked|busy)|database lock failed|sqlite_(?:busy|locked)|database table is locked/i,
    "database_busy",
  ],
];

// The keyring's own sentences. Their store texts can read like a file or connection failure
// ("Cannot access …", "Could not connect …"), but what they need is the key in Settings.
const KEYRING =
  /cannot (?:access the system keyring|save api key in the system keyring|read api key from the system keyring|remove api key)\b/i;
const CONTEXT_LIMIT =
  /context[_ ](?:length|window|limit)|maximum context|too many tokens|prompt (?:is )?too long|token limit.*exceed|exceed.*token limit/i;
const MODEL_UNAVAILABLE =
  /no models?(?: (?:are|is))?(?: currently)? (?:loaded|selected|available)|no (?:available|loaded) models?|model[^\n]{0,160}(?:not (?:loaded|found|available)|unloaded|does not exist|no longer available)|(?:load|select|choose) (?:an? )?(?:ai )?model|model_not_found|no_models_loaded|model_not_loaded|failed to load[^\n]{0,100}model|configure an ai endpoint and model|selected Cursor model is unavailable/i;
const AUTH =
  /unauthorized|invalid (?:api[ _-]?)?key|incorrect (?:api[ _-]?)?key|authentication (?:failed|required)|not authenticated|sign in (?:again|first)/i;
const RATE_LIMIT =
  /rate[_ -]?limit|quota (?:exceeded|exhausted)|insufficient_quota|too many requests|usage allowance was reached/i;
const SOURCE_EXPIRED =
  /source[^\n]{0,100}(?:expired|already sent|another project)|source has expired/i;
const PERMISSION =
  /permission (?:was )?(?:declined|denied|required)|permission is required|access (?:was )?declined|excluded sources were not included|exclusion rules changed|sources were not attached because possible credentials/i;
const SOURCE_LIMIT =
  /source[^\n]{0,100}(?:limit|too many)|too many prepared sources|(?:selection|attachments?|conversation)[^\n]{0,100}(?:exceed|too (?:large|many))|(?:500 (?:readable )?files|512\s*ki?b|64 source selections|10,000 entries|32\s*mib|8\s*mib|100,000 populated cells)|select (?:smaller|fewer)|no (?:content|rows|cells|paragraphs) (?:was|were) truncated/i;
const TIMEOUT = /timed? out|timeout|deadline exceeded/i;
const CONNECTION =
  /econnrefused|econnreset|connection (?:refused|reset|closed|failed)|failed to fetch|fetch failed|network (?:error|request failed)|error sending request|could not connect|tcp connect error|no connection could be made|dns error|os error 10061|endpoint[^\n]{0,50}(?:unreachable|offline)/i;
const FILE_ACCESS =
  /outside (?:the )?project|path traversal|symbolic links?|junctions?|linked (?:project |files|path)|cannot (?:access|read|open)|could not (?:read|open)|file[^\n]{0,100}(?:not found|unavailable|not utf-8|binary|unsupported)|(?:project|source) is unavailable|access (?:is )?denied|sharing violation|unsupported (?:file|layout)|file type cannot|csv must be utf-8|word[^\n]{0,80}(?:malformed|no word\/document)|os error (?:2|3|5|32)\b/i;
const AI_REQUEST =
  /ai endpoint returned an error|provider[^\n]{0,80}(?:rejected|error)|invalid_request_error|Cursor CLI (?:rejected|cannot)|headless requests are disabled/i;
const STATUS_IN_TEXT = /\b(?:HTTP|status(?:Code)?)[^\d]{0,8}(\d{3})\b/i;

/** Chooses the catalog code of a failure from its codes, its status and its description. */
export function classifyUiError(failure: unknown, details: string): ErrorCode {
  const structured = structuredForm(failure);
  const inner = isObject(structured?.error) ? structured.error : undefined;
  const code = recognizeErrorCode(structured?.code) ?? recognizeErrorCode(inner?.code);
  if (code !== undefined && code !== "unknown") return code;

  const present = [
    structured?.status,
    structured?.statusCode,
    structured?.httpStatus,
    inner?.status,
  ].filter((value) => value !== undefined && value !== null);
  let status = asStatus(present[0]);
  if (status === undefined) {
    const match = STATUS_IN_TEXT.exec(details);
    status = match?.[1] !== undefined ? Number(match[1]) : undefined;
  }

  if (status === 401 || status === 403) return "ai_auth";
  for (const [pattern, rule] of TEXT_RULES) if (pattern.test(details)) return rule;
  if (KEYRING.test(details)) return "ai_auth";
  if (CONTEXT_LIMIT.test(details) || status === 413) return "ai_context_limit";
  if (MODEL_UNAVAILABLE.test(details)) return "ai_model_unavailable";
  if (AUTH.test(details)) return "ai_auth";
  if (status === 429 || RATE_LIMIT.test(details)) return "ai_rate_limit";
  if (SOURCE_EXPIRED.test(details)) return "source_expired";
  if (PERMISSION.test(details)) return "permission";
  if (SOURCE_LIMIT.test(details)) return "source_limit";
  if (status === 408 || status === 504 || TIMEOUT.test(details)) return "request_timeout";
  if (status === 502 || status === 503 || CONNECTION.test(details)) return "ai_connection";
  if (FILE_ACCESS.test(details)) return "file_access";
  if ((status !== undefined && status >= 400) || AI_REQUEST.test(details)) return "ai_request";
  return "unknown";
}

const CURSOR_PREFIXES = ["Cursor's", "Cursor CLI", "Cursor sign-in", "The selected Cursor model"];
const CURSOR_ACTION =
  "Open Settings → AI connection → Cursor and use Test connection. Sign in again if requested. In the Inspector or Assistant, select Cursor first, then Auto (recommended) or another available model.";

function textsFor(code: ErrorCode, details: string, operation?: string): CatalogEntry {
  const texts = { ...ERROR_CATALOG[code] };
  if (CURSOR_PREFIXES.some((prefix) => details.startsWith(prefix))) {
    texts.message = details.split("\n")[0] ?? details;
    texts.action = CURSOR_ACTION;
  }
  if (code !== "unknown") return texts;
  switch (operationGroup(operation)) {
    case "actions":
      return {
        ...texts,
        category: "Files",
        title: "File change could not be completed",
        message: "The app could not apply this proposed file change.",
        action:
          "Check the target file and proposed content, then request a fresh change if needed. Only a Saved status confirms that a write completed.",
      };
    case "access":
      return {
        ...texts,
        category: "Workspace",
        title: "Assistant access could not be updated",
        message: "The app could not load or save this project's Assistant access setting.",
        action:
          "Try choosing the access mode again. Read only access remains the default until a setting is saved.",
      };
    case "sources":
      return {
        ...texts,
        category: "Sources",
        title: "Source could not be included",
        message: "The app could not prepare this source for the Assistant.",
        action:
          "Check the file or folder in Files, then include it again. Review the technical details if the problem continues.",
      };
    case "history":
      return operation === "set_chat_archived"
        ? {
            ...texts,
            category: "Workspace",
            title: "Chat archive could not be updated",
            message: "The chat's archive status could not be changed.",
            action:
              "Wait for any response or file change to finish, then try again. Your saved messages are preserved.",
          }
        : {
            ...texts,
            category: "Workspace",
            title: "Conversations could not be opened",
            message: "The app could not load or update the saved conversations.",
          };
    case "send":
    case "response":
      return {
        ...texts,
        title: "Assistant request failed",
        message: "The Assistant could not complete this request.",
      };
    case undefined:
      return texts;
  }
}

function buildAppError(code: ErrorCode, details: string, operation?: string): AppError {
  const technical = Array.from(details.replaceAll("\0", ""))
    .slice(0, MAX_TECHNICAL_DETAILS)
    .join("");
  return new AppError(code, textsFor(code, details, operation), technical, operation);
}

/** Converts any failure of an assistant or AI operation into an `AppError`. */
export function toAppError(failure: unknown, operation?: string): AppError {
  if (failure instanceof AppError) {
    if (failure.code === "unknown" && failure.operation === undefined && operation !== undefined) {
      return buildAppError("unknown", failure.technicalDetails, operation);
    }
    return failure;
  }
  const details = describeError(failure);
  return buildAppError(classifyUiError(failure, details), details, operation);
}

/** The text a screen shows for a failure: an error's message, or the failure as text. */
export function errorText(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}
