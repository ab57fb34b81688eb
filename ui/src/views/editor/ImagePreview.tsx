// The preview of a PNG or JPEG file: the image scaled down to fit, its natural size, and browsing
// through the images of the same folder with buttons or the arrow keys, wrapping at both ends.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { call } from "../../api/commands";
import { useCommand } from "../../state/useCommand";

export interface ImagePreviewProps {
  projectId: string;
  path: string;
  onNavigate: (path: string) => void;
  refreshVersion: number;
}

const DECODE_FAILED =
  "This image could not be decoded. Open it in the default app or try another image.";

function folderOf(path: string): string {
  const index = path.lastIndexOf("/");
  return index < 0 ? "" : path.slice(0, index);
}

export default function ImagePreview({
  projectId,
  path,
  onNavigate,
  refreshVersion,
}: ImagePreviewProps) {
  const [retry, setRetry] = useState(0);
  const key = `${refreshVersion}:${retry}`;
  const [decodeFailed, setDecodeFailed] = useState("");
  const [size, setSize] = useState("");
  const rootRef = useRef<HTMLDivElement>(null);

  const request = `${projectId}\u0000${path}\u0000${key}`;
  useEffect(() => {
    rootRef.current?.focus({ preventScroll: true });
  }, [request]);
  const image = useCommand(request, () => call("read_image", { projectId, path }));
  // The folder's images stay listed while they are read again.
  const listed = useCommand(request, async () =>
    (await call("list_directory", { projectId, path: folderOf(path) }))
      .filter((entry) => !entry.directory && /\.(png|jpe?g)$/i.test(entry.path))
      .map((entry) => entry.path),
  );
  const nearby = {
    images: listed.latest?.value ?? [],
    error: listed.latest?.error ? `Could not list nearby images. ${listed.latest.error}` : "",
  };

  const index = nearby.images.indexOf(path);
  const count = nearby.images.length;
  const canBrowse = index >= 0 && count > 1;
  const browse = (step: 1 | -1) => {
    if (!canBrowse) return;
    const next = nearby.images[(index + step + count) % count];
    if (next !== undefined) onNavigate(next);
  };
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    if (event.key === "ArrowLeft") browse(-1);
    else if (event.key === "ArrowRight") browse(1);
    else return;
    event.preventDefault();
  };

  const current = image.loading ? undefined : { url: image.value ?? "", error: image.error };
  const failure = current?.error || (decodeFailed === current?.url ? DECODE_FAILED : "");
  const name = path.slice(path.lastIndexOf("/") + 1);

  return (
    <div
      ref={rootRef}
      className="image-preview"
      tabIndex={-1}
      onKeyDown={onKeyDown}
      aria-label={`Image ${path}`}
    >
      <div className="editor-toolbar">
        <span className="editor-path selectable">{path}</span>
        <div role="group" aria-label="Browse images" className="browse-images">
          <button
            type="button"
            className="icon-button"
            aria-label="Previous image"
            title="Previous image (←)"
            disabled={!canBrowse}
            onClick={() => browse(-1)}
          >
            <ChevronLeft size={15} aria-hidden />
          </button>
          <span className="image-position">{index >= 0 ? `${index + 1} / ${count}` : "Image"}</span>
          <button
            type="button"
            className="icon-button"
            aria-label="Next image"
            title="Next image (→)"
            disabled={!canBrowse}
            onClick={() => browse(1)}
          >
            <ChevronRight size={15} aria-hidden />
          </button>
        </div>
      </div>
      {nearby.error && (
        <p className="editor-notice" role="status">
          {nearby.error}
        </p>
      )}
      <div className="image-stage">
        {!current ? (
          <p className="editor-state">Loading image…</p>
        ) : failure ? (
          <div className="empty-state">
            <p role="alert">{failure}</p>
            <button
              type="button"
              className="button"
              onClick={() => {
                setDecodeFailed("");
                setSize("");
                setRetry((count) => count + 1);
              }}
            >
              Retry image
            </button>
          </div>
        ) : (
          <img
            src={current.url}
            alt={name}
            onLoad={(event) =>
              setSize(
                `${event.currentTarget.naturalWidth} × ${event.currentTarget.naturalHeight} px`,
              )
            }
            onError={() => setDecodeFailed(current.url)}
          />
        )}
      </div>
      <footer className="editor-footer">
        {size && <span className="image-size">{size}</span>}
        <span>PNG / JPEG · Use ← / → to browse this folder</span>
      </footer>
    </div>
  );
}
