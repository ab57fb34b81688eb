// Pieces of the library sidebar's sections: the toggle that folds a section, and the workspaces
// section (the dashboard and each connected workspace), which keeps its own folded flag.
import { ChevronDown, ChevronRight } from "lucide-react";
import type { Integration } from "../../api/records";
import { useShell } from "../../state/ShellContext";
import type { View } from "../../state/shellVocabulary";
import { useStoredFlag } from "../../state/storage";

export interface SectionToggleProps {
  label: string;
  /** The number shown beside the label; none when null. */
  count: number | null;
  folded: boolean;
  onClick: () => void;
}

export function SectionToggle({ label, count, folded, onClick }: SectionToggleProps) {
  return (
    <button type="button" className="section-toggle" aria-expanded={!folded} onClick={onClick}>
      {folded ? <ChevronRight size={13} aria-hidden /> : <ChevronDown size={13} aria-hidden />}
      <span>{label}</span>
      {count !== null && <span className="count">{count}</span>}
    </button>
  );
}

export interface WorkspacesSectionProps {
  workspaces: Integration[];
  view: View;
  selectedIntegrationId: string | null;
}

export function WorkspacesSection({
  workspaces,
  view,
  selectedIntegrationId,
}: WorkspacesSectionProps) {
  const shell = useShell();
  const [folded, setFolded] = useStoredFlag("quillet.workspaces-folded", false);
  return (
    <section className="sidebar-section">
      <SectionToggle
        label="Workspaces"
        count={null}
        folded={folded}
        onClick={() => setFolded((v) => !v)}
      />
      {!folded && (
        <div className="shortcut-list">
          <button
            type="button"
            className={`project-entry${view === "dashboard" ? " active" : ""}`}
            onClick={() => void shell.goTo("dashboard")}
          >
            Your projects
          </button>
          {workspaces.map((integration) => (
            <button
              key={integration.id}
              type="button"
              className={`project-entry${
                view === "integration" && selectedIntegrationId === integration.id ? " active" : ""
              }`}
              onClick={() => void shell.openIntegration(integration.id)}
            >
              {integration.name}
            </button>
          ))}
        </div>
      )}
    </section>
  );
}
