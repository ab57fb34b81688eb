// The choice and confirmation dialogs every screen can ask for with a promise. One request is
// shown at a time: a new request answers the one still open with null. The service lives at the
// application root so its dialog is never inside an inert part of the page.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { Info } from "lucide-react";
import { Modal } from "./Modal";

export interface ChoiceAction {
  value: string;
  label: string;
  description?: string;
  variant?: "primary" | "danger";
}

export interface ChoiceRequest {
  title: string;
  message: string;
  actions: ChoiceAction[];
  cancelLabel?: string;
}

export interface ConfirmRequest {
  title: string;
  message: string;
  confirmLabel?: string;
  cancelLabel?: string;
  danger?: boolean;
}

export interface DialogService {
  /** Resolves with the chosen action's value, or null when the dialog was dismissed. */
  choose(request: ChoiceRequest): Promise<string | null>;
  /** Resolves with true exactly when the confirming action was taken. */
  confirm(request: ConfirmRequest): Promise<boolean>;
}

const FALLBACK: DialogService = {
  choose: () => Promise.resolve(null),
  confirm: () => Promise.resolve(false),
};

const DialogContext = createContext<DialogService>(FALLBACK);

/** The dialog service; without a provider every answer is null or false. */
export function useDialogs(): DialogService {
  return useContext(DialogContext);
}

interface Pending {
  request: ChoiceRequest;
  resolve: (value: string | null) => void;
}

export function DialogProvider({ children }: { children: ReactNode }) {
  const [pending, setPending] = useState<Pending | null>(null);
  const pendingRef = useRef<Pending | null>(null);

  const answer = useCallback((value: string | null) => {
    const current = pendingRef.current;
    pendingRef.current = null;
    setPending(null);
    current?.resolve(value);
  }, []);

  const choose = useCallback((request: ChoiceRequest) => {
    return new Promise<string | null>((resolve) => {
      pendingRef.current?.resolve(null);
      const next = { request, resolve };
      pendingRef.current = next;
      setPending(next);
    });
  }, []);

  const service = useMemo<DialogService>(
    () => ({
      choose,
      confirm: async (request) =>
        (await choose({
          title: request.title,
          message: request.message,
          cancelLabel: request.cancelLabel,
          actions: [
            {
              value: "confirm",
              label: request.confirmLabel ?? "Continue",
              variant: request.danger ? "danger" : "primary",
            },
          ],
        })) === "confirm",
    }),
    [choose],
  );

  useEffect(() => () => pendingRef.current?.resolve(null), []);

  return (
    <DialogContext.Provider value={service}>
      {children}
      {pending && <ChoiceDialog request={pending.request} onAnswer={answer} />}
    </DialogContext.Provider>
  );
}

function ChoiceDialog({
  request,
  onAnswer,
}: {
  request: ChoiceRequest;
  onAnswer: (value: string | null) => void;
}) {
  const cancelLabel = request.cancelLabel ?? "Cancel";
  const described = request.actions.some((action) => action.description);
  return (
    <Modal title={request.title} onClose={() => onAnswer(null)}>
      <p className="choice-message">
        <Info size={18} aria-hidden className="choice-icon" />
        <span>{request.message}</span>
      </p>
      {described ? (
        <div className="choice-list">
          {request.actions.map((action) => (
            <button
              key={action.value}
              type="button"
              className={`choice-large ${action.variant ?? ""}`}
              onClick={() => onAnswer(action.value)}
            >
              <strong>{action.label}</strong>
              {action.description && <span>{action.description}</span>}
            </button>
          ))}
          <button type="button" className="button" onClick={() => onAnswer(null)}>
            {cancelLabel}
          </button>
        </div>
      ) : (
        <div className="dialog-actions">
          <button type="button" className="button" onClick={() => onAnswer(null)}>
            {cancelLabel}
          </button>
          {request.actions.map((action) => (
            <button
              key={action.value}
              type="button"
              className={`button ${action.variant ?? ""}`}
              onClick={() => onAnswer(action.value)}
            >
              {action.label}
            </button>
          ))}
        </div>
      )}
    </Modal>
  );
}
