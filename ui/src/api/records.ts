// JSON forms of the records the back end exchanges with the front end. Keys are camelCase and
// mirror the back end's record field tables; the back end ignores keys it does not know.

export interface Source {
  id: string;
  path: string;
  name: string;
  available: boolean;
  connected?: boolean;
}

export interface Project {
  id: string;
  sourceId: string;
  path: string;
  name: string;
  alias: string;
  client: string;
  tags: string[];
  color: string;
  pinned: boolean;
  hidden: boolean;
  lastOpened: number;
  modifiedAt: number;
  available: boolean;
}

export type ProjectPatch = Partial<
  Pick<Project, "alias" | "client" | "tags" | "color" | "pinned" | "hidden">
>;

export interface TemplateFile {
  path: string;
  content: string;
}

export interface Template {
  id: string;
  name: string;
  directories: string[];
  files: TemplateFile[];
}

export interface FileSettings {
  rememberSession: boolean;
  restoreOpenFiles: boolean;
  rememberPositions: boolean;
  defaultMode: "edit" | "split" | "preview";
  wrapLines: boolean;
  lineNumbers: boolean;
  previewLayout: "full" | "boxed";
  previewWidth: number;
  fullWidthPadding: number;
  editorFontSize: number;
  previewFontSize: number;
}

export interface Tool {
  id: string;
  name: string;
  executable: string;
  args: string[];
}

export interface SupportedToolSettings {
  enabled: boolean;
  desktop: boolean;
  cli: boolean;
}

export interface SupportedTools {
  cursor: SupportedToolSettings;
  claude: SupportedToolSettings;
  codex: SupportedToolSettings;
}

export type EndpointProvider =
  | "local"
  | "unsloth"
  | "ollama"
  | "openai"
  | "gemini"
  | "openrouter"
  | "deepseek"
  | "groq"
  | "mistral"
  | "custom";
export type Provider = EndpointProvider | "codex" | "cursor" | "claude";
export type AiMode = "inspector" | "assistant" | "globalAssistant" | "wordParser";
export type AccessMode = "readOnly" | "write" | "full";

export interface AiEndpointSettings {
  provider: EndpointProvider;
  enabled: boolean;
  baseUrl: string;
  model: string;
  hasKey?: boolean;
}

export interface ExclusionProfile {
  id: string;
  name: string;
  description: string;
  enabled: boolean;
  folderPatterns: string[];
  filePatterns: string[];
}

export interface IndexSettings {
  followGitignore: boolean;
  profiles: ExclusionProfile[];
  folderPatterns: string[];
  filePatterns: string[];
}

export interface InspectorProfile {
  id: string;
  name: string;
  prompt: string;
  templates: string[];
}

export interface InspectorSettings {
  outputTokens: number;
  timeoutMinutes: number;
  defaultProfileId: string;
  profiles: InspectorProfile[];
  excludePatterns?: string[];
}

export interface Settings {
  onboardingCompleted?: boolean;
  defaultTemplateId?: string;
  files?: FileSettings;
  tools: Tool[];
  supportedTools?: SupportedTools;
  aiBaseUrl: string;
  aiModel: string;
  aiHasKey: boolean;
  aiProviders?: AiEndpointSettings[];
  aiProvider?: EndpointProvider;
  scanIntervalSeconds: number;
  inspector?: InspectorSettings;
  indexing?: IndexSettings;
}

export interface IndexStatus {
  running: boolean;
  files: number;
  projects: number;
  lastIndexed: number;
  message: string;
}

export interface LibrarySnapshot {
  sources: Source[];
  projects: Project[];
  templates: Template[];
  settings: Settings;
  indexStatus: IndexStatus;
}

export interface ProjectIndexStats {
  projectId: string;
  projectName: string;
  files: number;
  folders: number;
  contentFiles: number;
  excludedEntries: number;
  skippedFiles: number;
  truncatedFiles: number;
  lastIndexed: number;
  durationMs: number;
  status: "neverIndexed" | "running" | "indexed" | "error" | "cleared";
  message: string;
}

export interface FileContent {
  path: string;
  content: string;
  revision: string;
}

export interface DirectoryEntry {
  name: string;
  path: string;
  directory: boolean;
  size: number;
  modifiedAt: number;
  aiExcluded: boolean;
  aiExclusionReason?: string;
}

export interface SearchHit {
  projectId: string;
  projectName: string;
  path: string;
  name: string;
  excerpt: string;
  directory: boolean;
  depth: number;
  matchKind: MatchKind;
}

/** What a file search matches, by the back end's names, in the order the screen offers them. */
export const SEARCH_MODES = ["filename", "folder", "content"] as const;
export type SearchMode = (typeof SEARCH_MODES)[number];

/**
 * How a hit matched: the back end's names, then "metadata" for the entries the folder search adds
 * itself for projects whose label or details match the filter.
 */
export const MATCH_KINDS = ["exact", "substring", "content", "metadata"] as const;
export type MatchKind = (typeof MATCH_KINDS)[number];

export interface FileOperationRequest {
  kind: "copy" | "move" | "delete";
  paths: string[];
  destination: string | null;
}

export interface FileOperationItem {
  source: string;
  destination: string | null;
}

export interface ProtectionChange {
  source: string;
  destination: string;
  reason: string;
}

export interface FileOperationPreview {
  items: FileOperationItem[];
  protectionChanges: ProtectionChange[];
  protectedCount: number;
  confirmationToken: string;
}

export interface FileOperationResult {
  completed: FileOperationItem[];
  error: string | null;
}

export interface ModelChoice {
  provider: Provider;
  model: string | null;
}

export interface AiPreferences {
  preferredLocalModels?: string[];
  preferredModels?: Partial<Record<Provider, string[]>>;
  selections?: Partial<Record<AiMode, ModelChoice>>;
}

export interface ProviderCatalog {
  connection: "ready" | "signIn" | "missing" | "setup" | "unavailable";
  models: { id: string; label: string }[];
  detail?: string;
}

export interface WordParseSession {
  id: string;
  pdf: string;
  renderer: string;
  completedPages: Record<string, unknown>;
}

export interface WordDocumentResult {
  path: string;
  format: string;
  content: string;
  warnings: string[];
}

export interface ChatSummary {
  id: string;
  projectId: string | null;
  title: string;
  updatedAt: number;
  pending: boolean;
  archived: boolean;
  active: boolean;
}

export interface SourceMetadata {
  path: string;
  directory: boolean;
  fileCount: number;
  /** Left out by the back end when there are none. */
  warnings?: string[];
}

export interface FileAction {
  id: string;
  projectId: string;
  chatId: string;
  messageId: string;
  path: string;
  status: "pending" | "applying" | "applied" | "declined" | "failed";
  content: string;
  beforeContent: string | null;
  expectedRevision: string | null;
  reason: string | null;
  error: string | null;
  createdAt: number;
}

export interface ChatMessage {
  id: string;
  role: "user" | "assistant";
  content: string;
  status: "complete" | "pending" | "stopped" | "failed";
  createdAt: number;
  sources?: SourceMetadata[];
  actions?: FileAction[];
}

export interface ChatView {
  chat: ChatSummary;
  messages: ChatMessage[];
}

export interface AssistantSource {
  id: string;
  path: string;
  directory: boolean;
  fileCount: number;
  files: string[];
  warnings: string[];
}

export interface SourceApproval {
  id: string;
  kind: "excluded" | "credentials";
  paths: string[];
  totalPaths: number;
}

export type SourcePreparation =
  | { status: "ready"; sources: AssistantSource[] }
  | { status: "approvalRequired"; approval: SourceApproval }
  | { status: "cancelled" };

export interface SourceExtract {
  path: string;
  format: "text" | "csv" | "xlsx" | "docx";
  content: string;
  formatting?: unknown;
  warnings: string[];
}

export interface AssistantAccess {
  mode: AccessMode;
}

export interface ScanOptions {
  level: "outline" | "standard" | "deep";
  inputKib: number;
  focus: string;
  additionalFile: string;
  excludePatterns: string[];
}

export interface ReviewDocument {
  path: string;
  content: string;
  truncated: boolean;
  approved: boolean;
}

export interface InspectorCoverage {
  visited: number;
  excluded: number;
  withheldDocuments: number;
  redactedDocuments: number;
  omittedDocuments: number;
  omittedPaths: number;
  traversalLimited: boolean;
}

export interface InspectorContextView {
  id: string;
  destination: string;
  inputBytes: number;
  budgetBytes: number;
  outputTokens: number | null;
  prompt: string;
  systemPrompt: string;
  tree: string[];
  documents: ReviewDocument[];
  coverage: InspectorCoverage;
}

export interface CompletionDiagnostics {
  status: number;
  finishReason: string | null;
  completionTokens: number | null;
  tokenLimit: number;
  bodyExcerpt: string;
  truncated: boolean;
}

export interface CompletionFailure {
  message: string;
  response: CompletionDiagnostics | null;
}

export type OverviewDraft =
  | { content: string; revision: string | null; writeBlocked: string | null }
  | { error: CompletionFailure };

export interface GitCommit {
  hash: string;
  author: string;
  date: string;
  subject: string;
}

export interface GitInfo {
  available: boolean;
  isRepo: boolean;
  branch: string;
  changes: string[];
  commits: GitCommit[];
  message: string;
}

export interface DetectedTool {
  desktop: boolean;
  cli: boolean;
}

export interface Integration {
  id: string;
  providerId: string;
  name: string;
  enabled: boolean;
  configVersion: number;
  config: unknown;
}

export interface IntegrationField {
  key: string;
  label: string;
  kind: string;
  defaultValue: string;
  help: string;
  extensions: string[];
}

export interface IntegrationProviderDescriptor {
  id: string;
  name: string;
  description: string;
  configVersion: number;
  capabilities: string[];
  permissions: string[];
  fields: IntegrationField[];
}

export interface IntegrationProject {
  id: string;
  name: string;
  path: string;
  color: string;
  pathStatus: string;
  pathMessage: string;
}

export interface IntegrationGroup {
  id: string;
  name: string;
  projects: IntegrationProject[];
}

export interface IntegrationWorkspace {
  groups: IntegrationGroup[];
  warnings: string[];
  checkedAt: number;
}
