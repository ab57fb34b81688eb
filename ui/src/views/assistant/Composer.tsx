// The composer floating over the bottom of the conversation: the feedback area, the input box
// with its text box and tool row, and the hint. The text box grows with its text up to 350 px;
// the composer reports its own height so the transcript can keep room under the last message.
// Docked, the composer stands below the transcript and may be short: send and stop sit in the
// text box's row, which the stylesheet keeps in view while the composer's other rows (feedback,
// sources, tools, hint) scroll.
import { ArrowUp, BookOpen, ScanSearch, Square } from "lucide-react";
import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type HTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import type { Settings } from "../../api/records";
import { AiModelPicker } from "../ai/AiModelPicker";
import type { AiModelState } from "../ai/aiModelState";
import { PROMPT_MAX_LENGTH, TEXT_BOX_MAX_HEIGHT, type AssistantScopeKind } from "./assistantModel";

export const COMPOSER_HINT = "@ or / for sources · Enter to send · Shift+Enter for a new line";

export interface ComposerProps {
  scopeKind: AssistantScopeKind;
  text: string;
  onTextChange: (text: string) => void;
  textBoxRef: RefObject<HTMLTextAreaElement | null>;
  archived: boolean;
  sending: boolean;
  pending: boolean;
  busy: boolean;
  /** Sending is allowed now (the submit button's enabled state). */
  allowed: boolean;
  onSubmit: () => void;
  onStop: () => void;
  includeDocs: boolean;
  onIncludeDocsChange: (include: boolean) => void;
  onInspect?: () => void;
  modelState: AiModelState;
  settings: Settings;
  pickerDisabled: boolean;
  /** The feedback area's cards, in their order. */
  feedback: ReactNode;
  /** Above the text box: context chips, attached sources, preparation and drop notes. */
  inputTop?: ReactNode;
  /** Beside the text box: the path lookup's list. */
  textBoxAddon?: ReactNode;
  /** Drag-and-drop handlers of the input box. */
  inputBoxEvents?: HTMLAttributes<HTMLDivElement>;
  /** In the tool row before the model picker: the access picker or the global context picker. */
  toolSlot?: ReactNode;
  /** Gets each key first (the open path lookup); true when it handled the key. */
  onKeyDownFirst?: (event: KeyboardEvent<HTMLTextAreaElement>) => boolean;
  onHeightChange: (height: number) => void;
  /** Docked beside or below the files: send and stop sit beside the text box, the hint in the
   * input box. */
  docked?: boolean;
}

/** True for Enter pressed to confirm an input method's composition rather than to submit. */
function composing(event: KeyboardEvent<HTMLTextAreaElement>): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

export function Composer(props: ComposerProps) {
  const { textBoxRef, onHeightChange, text } = props;
  const formRef = useRef<HTMLFormElement>(null);
  const [boxSize, setBoxSize] = useState("");

  // The box's width changes the natural height of the same text; its height changes when a
  // short docked composer squeezes it, which decides whether it scrolls.
  useEffect(() => {
    const box = textBoxRef.current;
    if (!box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setBoxSize(`${box.clientWidth}x${box.clientHeight}`));
    observer.observe(box);
    return () => observer.disconnect();
  }, [textBoxRef]);

  useLayoutEffect(() => {
    const box = textBoxRef.current;
    if (!box) return;
    const scrollTop = box.scrollTop;
    box.style.height = "auto";
    const natural = box.scrollHeight;
    box.style.height = `${Math.min(natural, TEXT_BOX_MAX_HEIGHT)}px`;
    // The shown height is below the natural one past 350 px, or where the layout squeezes it.
    box.style.overflowY = natural > box.clientHeight ? "auto" : "hidden";
    box.scrollTop = scrollTop;
  }, [text, boxSize, textBoxRef]);

  useEffect(() => {
    const form = formRef.current;
    if (!form) return;
    const measure = () => onHeightChange(form.getBoundingClientRect().height);
    measure();
    window.addEventListener("resize", measure);
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(form);
    return () => {
      window.removeEventListener("resize", measure);
      observer?.disconnect();
    };
  }, [onHeightChange]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (props.onKeyDownFirst?.(event)) return;
    if (event.key !== "Enter" || event.shiftKey || composing(event)) return;
    event.preventDefault();
    if (props.allowed) props.onSubmit();
  };

  const project = props.scopeKind === "project";
  const docked = props.docked ?? false;
  const sendOrStop = props.pending ? (
    <button
      type="button"
      className="icon-button composer-stop"
      aria-label="Stop request"
      title="Stop request"
      disabled={props.busy}
      onClick={props.onStop}
    >
      <Square size={14} aria-hidden />
    </button>
  ) : (
    <button
      type="submit"
      className="icon-button composer-send"
      aria-label="Send question"
      title="Send question (Enter)"
      disabled={!props.allowed}
    >
      <ArrowUp size={15} aria-hidden />
    </button>
  );
  const destination = props.modelState.ready ? props.modelState.destination : "";
  const hint = (
    <p className="composer-hint">
      <span>{COMPOSER_HINT}</span>
      {destination && <span title={destination}>Sends to {destination}</span>}
    </p>
  );
  return (
    <form
      ref={formRef}
      className="composer"
      aria-label="Ask the Assistant"
      onSubmit={(event) => {
        event.preventDefault();
        if (props.allowed) props.onSubmit();
      }}
    >
      <div className="composer-feedback">
        {props.archived && (
          <p className="composer-archived">
            Archived chat. Restore it to send messages or apply file changes.
          </p>
        )}
        {props.feedback}
      </div>
      <div className="composer-input" {...props.inputBoxEvents}>
        {props.inputTop}
        <div className="composer-text">
          <textarea
            ref={textBoxRef}
            aria-label="Your question"
            placeholder={
              project
                ? "Ask anything · @ or / to include files"
                : "Ask anything · @ or / to include project files"
            }
            rows={2}
            maxLength={PROMPT_MAX_LENGTH}
            disabled={props.archived}
            readOnly={props.sending}
            value={text}
            onChange={(event) => props.onTextChange(event.target.value)}
            onKeyDown={onKeyDown}
          />
          {docked && sendOrStop}
          {props.textBoxAddon}
        </div>
        <div className="composer-tools">
          {project && props.onInspect && (
            <button type="button" className="button compact" onClick={props.onInspect}>
              <ScanSearch size={14} aria-hidden /> Inspect
            </button>
          )}
          {project && (
            <button
              type="button"
              className={`button compact${props.includeDocs ? " pressed" : ""}`}
              aria-pressed={props.includeDocs}
              title="Share this project’s PROJECT.md or README with the AI endpoint"
              disabled={props.archived}
              onClick={() => props.onIncludeDocsChange(!props.includeDocs)}
            >
              <BookOpen size={14} aria-hidden /> Include docs
            </button>
          )}
          {props.toolSlot}
          <span className="composer-tools-spacer" />
          <AiModelPicker
            state={props.modelState}
            settings={props.settings}
            disabled={props.pickerDisabled}
          />
          {!docked && sendOrStop}
        </div>
        {docked && hint}
      </div>
      {!docked && hint}
    </form>
  );
}
