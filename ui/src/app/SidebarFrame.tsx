// The frame of the library sidebar: the brand line with the collapse button, the resize handle
// for its stored width, the retry for integrations that failed to load and the local-workspace
// footer. The library lists inside it belong to the sidebar screen.
import type { ReactNode } from "react";
import type { IndexStatus } from "../api/records";
import { PanelLeftClose, RotateCw } from "lucide-react";
import { ResizeHandle } from "../components/ResizeHandle";

export const SIDEBAR_ID = "library-sidebar";

export interface SidebarFrameProps {
  width: number;
  onResize: (width: number) => void;
  onCollapse: () => void;
  integrationError: string;
  onRetryIntegrations: () => void;
  indexStatus: IndexStatus;
  children?: ReactNode;
}

export function SidebarFrame({
  width,
  onResize,
  onCollapse,
  integrationError,
  onRetryIntegrations,
  indexStatus,
  children,
}: SidebarFrameProps) {
  return (
    <aside
      id={SIDEBAR_ID}
      className={`sidebar${width <= 190 ? " narrow" : ""}`}
      aria-label="Project library"
    >
      <div className="sidebar-brand">
        <span className="brand-name">Quillet</span>
        <span className="version-tag">v1</span>
        <button
          type="button"
          className="icon-button sidebar-collapse"
          aria-label="Collapse sidebar"
          title="Collapse sidebar"
          onClick={onCollapse}
        >
          <PanelLeftClose size={16} aria-hidden />
        </button>
      </div>
      <div className="sidebar-body">{children}</div>
      {integrationError !== "" && (
        <button
          type="button"
          className="sidebar-retry"
          title={integrationError}
          onClick={onRetryIntegrations}
        >
          <RotateCw size={13} aria-hidden /> Integrations unavailable · Retry
        </button>
      )}
      <div className="sidebar-footer">
        <span className={`dot${indexStatus.running ? " indexing" : ""}`} />
        <span>{indexStatus.running ? "Indexing your workspace…" : "Local workspace"}</span>
        <span className="file-count">{indexStatus.files.toLocaleString()} files</span>
      </div>
      <ResizeHandle
        width={width}
        onResize={onResize}
        label="Resize project library"
        controls={SIDEBAR_ID}
        min={100}
        max={420}
      />
    </aside>
  );
}
