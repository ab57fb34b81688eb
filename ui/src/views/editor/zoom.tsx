// The font-size zoom of the editor and the previews: per file, the page keeps in memory an
// override of the editor size and of the preview size; a view shows the override where present
// and the file preferences' size otherwise. Ctrl with plus, minus or zero changes the target's
// size while the view is on the page.
import { useEffect, useRef, useState, type RefObject } from "react";
import { Minus, Plus, RotateCcw } from "lucide-react";
import type { FileSettings } from "../../api/records";
import { ZOOM_MAX, ZOOM_MIN, zoomStep } from "./editorModel";

export type ZoomTarget = "editor" | "preview";

interface ZoomOverride {
  editor?: number;
  preview?: number;
}

const overrides = new Map<string, ZoomOverride>();
const overrideKey = (projectId: string, path: string) => `${projectId}:${path}`;

/** Forgets a file's zoom; the project view calls it when the file's tab closes or is new. */
export function dropZoomOverride(projectId: string, path: string): void {
  overrides.delete(overrideKey(projectId, path));
}

export interface Zoom {
  editor: number;
  preview: number;
  target: ZoomTarget;
  size: number;
  setTarget: (target: ZoomTarget) => void;
  resize: (direction: 1 | -1) => void;
  reset: () => void;
  changed: boolean;
}

// Focus in these places still counts as the editor's for the zoom keys.
const ZOOM_REGIONS = ".file-explorer, .open-file-tabs, .workspace-tabs";

export function useZoom(
  projectId: string,
  path: string,
  files: FileSettings,
  root: RefObject<HTMLElement | null>,
  initialTarget: ZoomTarget,
): Zoom {
  const key = overrideKey(projectId, path);
  const [override, setOverride] = useState<ZoomOverride>(() => overrides.get(key) ?? {});
  const [target, setTarget] = useState<ZoomTarget>(initialTarget);
  const editor = override.editor ?? files.editorFontSize;
  const preview = override.preview ?? files.previewFontSize;
  const size = target === "editor" ? editor : preview;

  const store = (next: ZoomOverride) => {
    if (next.editor === undefined && next.preview === undefined) overrides.delete(key);
    else overrides.set(key, next);
    setOverride(next);
  };
  const resize = (direction: 1 | -1) => store({ ...override, [target]: zoomStep(size, direction) });
  const reset = () => store({});

  const latest = { resize, reset };
  const handlers = useLatest(latest);
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (!(event.ctrlKey || event.metaKey) || event.altKey) return;
      const focused = document.activeElement;
      const inside =
        !focused ||
        focused === document.body ||
        root.current?.contains(focused) ||
        focused.closest(ZOOM_REGIONS) !== null;
      if (!inside) return;
      let run: (() => void) | undefined;
      if (event.key === "+" || event.key === "=" || event.code === "NumpadAdd") {
        run = () => handlers.current.resize(1);
      } else if (event.key === "-" || event.key === "_" || event.code === "NumpadSubtract") {
        run = () => handlers.current.resize(-1);
      } else if (event.key === "0") {
        run = () => handlers.current.reset();
      }
      if (!run) return;
      event.preventDefault();
      event.stopPropagation();
      run();
    };
    window.addEventListener("keydown", onKey, true);
    return () => window.removeEventListener("keydown", onKey, true);
  }, [handlers, root]);

  return {
    editor,
    preview,
    target,
    size,
    setTarget,
    resize,
    reset,
    changed: editor !== files.editorFontSize || preview !== files.previewFontSize,
  };
}

/** A ref that always holds the latest value, updated after each render. */
function useLatest<T>(value: T): RefObject<T> {
  const holderRef = useRef(value);
  useEffect(() => {
    holderRef.current = value;
  });
  return holderRef;
}

export function ZoomControl({ zoom }: { zoom: Zoom }) {
  const name = zoom.target;
  return (
    <div
      role="group"
      aria-label={name === "editor" ? "Editor font size" : "Preview font size"}
      className="zoom-control"
    >
      <button
        type="button"
        className="icon-button"
        aria-label={`Decrease ${name} font size`}
        title="Decrease font size (Ctrl+−)"
        disabled={zoom.size <= ZOOM_MIN}
        onClick={() => zoom.resize(-1)}
      >
        <Minus size={14} aria-hidden />
      </button>
      <span className="zoom-size">{zoom.size}px</span>
      <button
        type="button"
        className="icon-button"
        aria-label={`Increase ${name} font size`}
        title="Increase font size (Ctrl++)"
        disabled={zoom.size >= ZOOM_MAX}
        onClick={() => zoom.resize(1)}
      >
        <Plus size={14} aria-hidden />
      </button>
      {zoom.changed && (
        <button
          type="button"
          className="button small"
          title="Reset zoom (Ctrl+0)"
          onClick={zoom.reset}
        >
          <RotateCcw size={12} aria-hidden /> Reset zoom
        </button>
      )}
    </div>
  );
}
