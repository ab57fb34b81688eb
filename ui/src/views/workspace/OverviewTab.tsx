// The Overview tab: the project's PROJECT.md in the editor with the way to the project inspector,
// or, while the file does not exist, the offer to create it.
import { lazy, Suspense } from "react";
import { FileText } from "lucide-react";
import { call, errorText } from "../../api/commands";
import type { FileSettings } from "../../api/records";
import { PanelLoading } from "./PanelLoading";

const Editor = lazy(() => import("../editor/Editor"));

export interface OverviewTabProps {
  projectId: string;
  files: FileSettings;
  /** Whether PROJECT.md exists: undefined while the root is listed. */
  exists: boolean | undefined;
  /** Why the root could not be listed; "" when it was. */
  listingError: string;
  /** Reports that PROJECT.md was created. */
  onCreated: () => void;
  /** The refresh counter of PROJECT.md's open editor. */
  refreshVersion: number;
  /** Opens the project inspector at once. */
  openInspector: () => void;
  /** Runs a navigation after the open editors' saves. */
  guarded: (change: () => void) => Promise<void>;
  onError: (sentence: string) => void;
}

export function OverviewTab({
  projectId,
  files,
  exists,
  listingError,
  onCreated,
  refreshVersion,
  openInspector,
  guarded,
  onError,
}: OverviewTabProps) {
  const createOverview = () =>
    call("create_entry", { projectId, path: "PROJECT.md", directory: false })
      .then(onCreated)
      .catch((failure: unknown) => onError(errorText(failure)));

  return (
    <div className="overview-tab">
      {exists === undefined ? (
        <p className="overview-loading">Loading project overview…</p>
      ) : exists ? (
        <>
          <div className="overview-bar">
            <button type="button" className="button" onClick={() => void guarded(openInspector)}>
              Project inspector
            </button>
          </div>
          <Suspense fallback={<PanelLoading />}>
            <Editor
              key={`${projectId}:overview`}
              projectId={projectId}
              path="PROJECT.md"
              preferences={files}
              refreshVersion={refreshVersion}
              onError={onError}
            />
          </Suspense>
        </>
      ) : (
        <div className="empty-state">
          <FileText size={28} aria-hidden />
          <h2>A home for your project</h2>
          <p>
            {listingError ||
              "Add an overview, useful links and next steps in PROJECT.md. The file stays with your project."}
          </p>
          <div className="empty-actions">
            {!listingError && (
              <button
                type="button"
                className="button primary"
                onClick={() => void createOverview()}
              >
                Create PROJECT.md
              </button>
            )}
            <button type="button" className="button" onClick={openInspector}>
              Project inspector
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
