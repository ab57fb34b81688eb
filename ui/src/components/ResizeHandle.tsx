// The strip on a panel's edge that changes its width by pointer or keyboard. It is a focusable
// separator reporting its value and range; the width is clamped to the range at every step.
import { useRef, useState, type KeyboardEvent, type PointerEvent } from "react";

export interface ResizeHandleProps {
  width: number;
  onResize: (width: number) => void;
  label: string;
  controls?: string;
  min?: number;
  max?: number;
  edge?: "right" | "left";
}

export function ResizeHandle({
  width,
  onResize,
  label,
  controls,
  min = 100,
  max = 420,
  edge = "right",
}: ResizeHandleProps) {
  const drag = useRef<{ x: number; width: number } | null>(null);
  const [dragging, setDragging] = useState(false);
  const clamp = (value: number) => Math.min(max, Math.max(min, value));
  const direction = edge === "right" ? 1 : -1;

  const end = () => {
    drag.current = null;
    setDragging(false);
    document.body.classList.remove("resizing");
  };

  const onPointerDown = (event: PointerEvent<HTMLDivElement>) => {
    if (event.button !== 0) return;
    event.preventDefault();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { x: event.clientX, width };
    setDragging(true);
    document.body.classList.add("resizing");
  };

  const onPointerMove = (event: PointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    onResize(clamp(drag.current.width + direction * (event.clientX - drag.current.x)));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const step = event.shiftKey ? 25 : 10;
    let next: number | undefined;
    if (event.key === "Home") next = min;
    else if (event.key === "End") next = max;
    else if (event.key === "ArrowRight") next = width + direction * step;
    else if (event.key === "ArrowLeft") next = width - direction * step;
    if (next === undefined) return;
    event.preventDefault();
    onResize(clamp(next));
  };

  return (
    <div
      role="separator"
      tabIndex={0}
      aria-orientation="vertical"
      aria-label={label}
      aria-controls={controls}
      aria-valuenow={width}
      aria-valuemin={min}
      aria-valuemax={max}
      title={`${label} (${min}–${max}px)`}
      className={`resize-handle resize-handle-${edge}${dragging ? " dragging" : ""}`}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={end}
      onPointerCancel={end}
      onLostPointerCapture={end}
      onKeyDown={onKeyDown}
    />
  );
}
