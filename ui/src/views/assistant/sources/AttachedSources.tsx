// The composer's list of attached sources: one disclosure per source with its files and
// warnings, and a remove button that discards the prepared snapshot.
import { File, Folder, X } from "lucide-react";
import { sourceCountText, type AttachedSource } from "./sourceModel";

export interface AttachedSourcesProps {
  sources: AttachedSource[];
  /** True while a send is in progress. */
  removeDisabled: boolean;
  onRemove: (source: AttachedSource) => void;
}

export function AttachedSources({ sources, removeDisabled, onRemove }: AttachedSourcesProps) {
  if (sources.length === 0) return null;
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
              onClick={() => onRemove(source)}
            >
              <X size={13} aria-hidden />
            </button>
          </div>
        );
      })}
    </div>
  );
}
