// The preview of a PNG or JPEG file: the image scaled down to fit, its natural size, and browsing
// through the images of the same folder with buttons or the arrow keys, wrapping at both ends.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { ChevronLeft, ChevronRight } from "lucide-react";
import { call, errorText } from "../../api/commands";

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
  const [image, setImage] = useState<{ key: string; url: string; error: string }>();
  const [nearby, setNearby] = useState<{ images: string[]; error: string }>({
    images: [],
    error: "",
  });
  const [decodeFailed, setDecodeFailed] = useState("");
  const [size, setSize] = useState("");
  const rootRef = useRef<HTMLDivElement>(null);

  useEffect(() => {
    let alive = true;
    rootRef.current?.focus({ preventScroll: true });
    call("read_image", { projectId, path })
      .then((url) => alive && setImage({ key, url, error: "" }))
      .catch((failure: unknown) => alive && setImage({ key, url: "", error: errorText(failure) }));
    call("list_directory", { projectId, path: folderOf(path) })
      .then(
        (entries) =>
          alive &&
          setNearby({
            images: entries
              .filter((entry) => !entry.directory && /\.(png|jpe?g)$/i.test(entry.path))
              .map((entry) => entry.path),
            error: "",
          }),
      )
      .catch(
        (failure: unknown) =>
          alive &&
          setNearby({ images: [], error: `Could not list nearby images. ${errorText(failure)}` }),
      );
    return () => {
      alive = false;
    };
  }, [projectId, path, key]);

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

  const current = image?.key === key ? image : undefined;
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
