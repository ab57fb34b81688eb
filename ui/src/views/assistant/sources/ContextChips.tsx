// The chips of the global context chosen for the composer: "Relevant docs from all projects", or
// one chip per picked file or folder, each with its remove button.
import { File, Folder, Globe, X } from "lucide-react";
import type { GlobalSelection } from "./globalContext";

export interface ContextChipsProps {
  includeAll: boolean;
  selections: GlobalSelection[];
  onChange: (includeAll: boolean, selections: GlobalSelection[]) => void;
}

/** The chips of the chosen global context in the composer's input box. */
export function ContextChips({ includeAll, selections, onChange }: ContextChipsProps) {
  if (!includeAll && selections.length === 0) return null;
  return (
    <div className="context-chips" role="region" aria-label="Included project context">
      {selections.length === 0 ? (
        <span className="context-chip">
          <Globe size={13} aria-hidden />
          <span>Relevant docs from all projects</span>
          <button
            type="button"
            className="icon-button"
            aria-label="Remove all project docs from context"
            onClick={() => onChange(false, [])}
          >
            <X size={12} aria-hidden />
          </button>
        </span>
      ) : (
        selections.map((item) => (
          <span
            key={`${item.projectId}:${item.path.toLowerCase()}`}
            className="context-chip"
            title={`${item.projectName} / ${item.path}`}
          >
            {item.directory ? <Folder size={13} aria-hidden /> : <File size={13} aria-hidden />}
            <span>
              {item.projectName} › {item.path}
            </span>
            <button
              type="button"
              className="icon-button"
              aria-label={`Remove ${item.projectName} ${item.path} from context`}
              onClick={() =>
                onChange(
                  includeAll,
                  selections.filter((other) => other !== item),
                )
              }
            >
              <X size={12} aria-hidden />
            </button>
          </span>
        ))
      )}
    </div>
  );
}
