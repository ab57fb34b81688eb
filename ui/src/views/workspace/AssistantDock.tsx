// The Assistant docked beside (or, in a narrow window, below) the project view's tabs, with the
// handle that resizes it. The width the user chose is kept in local storage; until the user
// resizes it, the dock also keeps to a share of the body.
import type { ReactNode } from "react";
import { ResizeHandle } from "../../components/ResizeHandle";
import { useStoredFlag, useStoredWidth } from "../../state/storage";
import {
  ASSISTANT_DEFAULT_WIDTH,
  ASSISTANT_MIN_WIDTH,
  dockedAssistantWidth,
} from "./workspaceModel";

/** The docked Assistant's shown width in a body of `bodyWidth` pixels, and how to resize it. */
export function useDockWidth(bodyWidth: number): {
  width: number;
  resize: (width: number) => void;
} {
  const [stored, setStored] = useStoredWidth(
    "quillet.assistant-width",
    ASSISTANT_DEFAULT_WIDTH,
    ASSISTANT_MIN_WIDTH,
    Infinity,
  );
  // A width stored before the flag existed counts as resized when it differs from the default.
  const [resized, setResized] = useStoredFlag(
    "quillet.assistant-resized",
    stored !== ASSISTANT_DEFAULT_WIDTH,
  );
  return {
    width: dockedAssistantWidth(bodyWidth, stored, resized),
    resize: (width) => {
      setStored(width);
      setResized(true);
    },
  };
}

export interface AssistantDockProps {
  /** True when the dock sits below the tabs (a narrow window) and has no width of its own. */
  below: boolean;
  width: number;
  bodyWidth: number;
  onResize: (width: number) => void;
  children: ReactNode;
}

export function AssistantDock({ below, width, bodyWidth, onResize, children }: AssistantDockProps) {
  return (
    <aside className="assistant-dock" aria-label="Assistant" style={below ? undefined : { width }}>
      {!below && (
        <ResizeHandle
          width={width}
          label="Resize assistant"
          edge="left"
          min={ASSISTANT_MIN_WIDTH}
          max={Math.max(ASSISTANT_MIN_WIDTH, bodyWidth - ASSISTANT_MIN_WIDTH)}
          onResize={onResize}
        />
      )}
      {children}
    </aside>
  );
}
