// The bar above the main area: where the user is (with a way back to the workspace) and the
// refresh of all sources.
import { PanelLeftOpen, RefreshCw } from "lucide-react";

export interface TopBarProps {
  place: string;
  sidebarCollapsed: boolean;
  refreshing: boolean;
  onExpandSidebar: () => void;
  onWorkspace: () => void;
  onRefresh: () => void;
}

export function TopBar({
  place,
  sidebarCollapsed,
  refreshing,
  onExpandSidebar,
  onWorkspace,
  onRefresh,
}: TopBarProps) {
  return (
    <header className="topbar">
      <div className="breadcrumb">
        {sidebarCollapsed && (
          <button
            type="button"
            className="icon-button"
            aria-label="Expand sidebar"
            title="Expand sidebar"
            onClick={onExpandSidebar}
          >
            <PanelLeftOpen size={16} aria-hidden />
          </button>
        )}
        <button type="button" className="crumb" onClick={onWorkspace}>
          Workspace
        </button>
        <span className="crumb-slash">/</span>
        <strong className="crumb-place">{place}</strong>
      </div>
      <div className="topbar-right">
        <span className="place-mark">
          <span className="dot" /> On your computer
        </span>
        <button
          type="button"
          className="icon-button"
          aria-label="Refresh sources"
          title="Refresh sources"
          disabled={refreshing}
          onClick={onRefresh}
        >
          <RefreshCw size={16} aria-hidden className={refreshing ? "spinning" : undefined} />
        </button>
      </div>
    </header>
  );
}
