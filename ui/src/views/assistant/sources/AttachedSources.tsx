// The composer's list of attached sources: one disclosure per source with its files and
// warnings, and a remove button that discards the prepared snapshot.
import { File, Folder, X } from "lucide-react";
import type { MouseEvent, RefObject } from "react";
import { sourceCountText, type AttachedSource } from "./sourceModel";

export interface AttachedSourcesProps {
  sources: AttachedSource[];
  /** True while a send is in progress. */
  removeDisabled: boolean;
  onRemove: (source: AttachedSource) => void;
  /** The question box, which follows the list. */
  questionBox: RefObject<HTMLElement | null>;
}

export function AttachedSources({
  sources,
  removeDisabled,
  onRemove,
  questionBox,
}: AttachedSourcesProps) {
  if (sources.length === 0) return null;

  // A Remove button goes with its source. Used from the keyboard (a click without a pointer
  // press), it hands the focus on to the next source's Remove button, or to the question box
  // after the last source, instead of letting it fall to the page.
  const remove = (event: MouseEvent<HTMLButtonElement>, source: AttachedSource) => {
    const button = event.currentTarget;
    if (event.detail === 0 && button === document.activeElement) {
      const next =
        button.parentElement?.nextElementSibling?.querySelector<HTMLButtonElement>(
          ":scope > button",
        );
      (next ?? questionBox.current)?.focus();
    }
    onRemove(source);
  };
  return (
    <div className="attached-sources" role="region" aria-label="Included sources">
      {sources.map((source) => {
        const shown = source.path === "" ? "." : source.path;
        const Icon = source.directory ? Folder : File;
        return (
          <div key={source.id} className="attached-source">
            <details>
              <summary title={shown}>
                <Icon size={14} aria-hidden />
                <span className="attached-source-path">
                  {source.path === "" ? "Project folder" : source.path}
                </span>
                <span className="attached-source-count">{sourceCountText(source)}</span>
              </summary>
              <div className="attached-source-details">
                <p>
                  Included with your next message and available for follow-up questions in this
                  chat. Remove and add again before sending to refresh the snapshot.
                </p>
                {source.files.map((file) => (
                  <div key={`file:${file}`}>{file}</div>
                ))}
                {source.warnings.map((warning, index) => (
                  <div key={`warning:${index}`} className="attached-source-warning">
                    {warning}
                  </div>
                ))}
              </div>
            </details>
            <button
              type="button"
              className="icon-button"
              aria-label={`Remove source ${shown}`}
              title={`Remove source ${shown}`}
              disabled={removeDisabled}
              onClick={(event) => remove(event, source)}
            >
              <X size={13} aria-hidden />
            </button>
          </div>
        );
      })}
    </div>
  );
}
