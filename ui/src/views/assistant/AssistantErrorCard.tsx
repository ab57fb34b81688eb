// The error card of every assistant region: a failure turned into its catalog category, title,
// message and advised action, with "Try again" for retryable failures and the technical details
// behind a disclosure. The card is an alert and exposes the failure's code for tests and styles.
import {
  CircleAlert,
  Clock,
  Database,
  FileWarning,
  KeyRound,
  PlugZap,
  ShieldAlert,
  type LucideIcon,
} from "lucide-react";
import { toAppError } from "../../api/commands";
import { NO_DIAGNOSTICS } from "../../api/errors";
import type { ErrorCode } from "../../api/errorCatalog";

const ICONS: Partial<Record<ErrorCode, LucideIcon>> = {
  database_busy: Database,
  request_timeout: Clock,
  ai_auth: KeyRound,
  permission: ShieldAlert,
  ai_connection: PlugZap,
  ai_model_unavailable: PlugZap,
  source_expired: FileWarning,
  source_limit: FileWarning,
  file_access: FileWarning,
};

export interface AssistantErrorCardProps {
  /** An `AppError`, any other error or a text. */
  failure: unknown;
  /** The operation the failure belongs to; it picks the catalog's wording. */
  operation: string;
  /** Offered as "Try again" when the failure is retryable. */
  onRetry?: () => void;
}

export function AssistantErrorCard({ failure, operation, onRetry }: AssistantErrorCardProps) {
  const error = toAppError(failure, operation);
  const Icon = ICONS[error.code] ?? CircleAlert;
  const details = error.technicalDetails === NO_DIAGNOSTICS ? "" : error.technicalDetails;
  return (
    <div
      className="assistant-error-card"
      role="alert"
      aria-label={error.title}
      data-error-code={error.code}
    >
      <Icon className="assistant-error-icon" size={18} aria-hidden />
      <div className="assistant-error-body">
        <span className="assistant-error-category">{error.category}</span>
        <strong className="assistant-error-title">{error.title}</strong>
        <p className="assistant-error-message">{error.message}</p>
        {error.action && <p className="assistant-error-action">{error.action}</p>}
        {error.retryable && onRetry && (
          <button type="button" className="button" onClick={onRetry}>
            Try again
          </button>
        )}
        {details && (
          <details className="assistant-error-details">
            <summary>Technical details</summary>
            <pre className="selectable">{details}</pre>
            <p>Code: {error.code}</p>
          </details>
        )}
      </div>
    </div>
  );
}
