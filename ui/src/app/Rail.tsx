// The navigation rail on the left edge: home, projects, file search, the global assistant and
// settings, with the current place highlighted.
import { Bot, FolderKanban, Search, Settings } from "lucide-react";
import { Spinner } from "../components/Spinner";
import { Logo } from "../components/Logo";
import type { View } from "../state/shellVocabulary";

export interface RailProps {
  view: View;
  assistantPending: boolean;
  onNavigate: (view: "dashboard" | "search" | "assistant" | "settings") => void;
}

export function Rail({ view, assistantPending, onNavigate }: RailProps) {
  const projectsActive = view === "dashboard" || view === "project" || view === "integration";
  const item = (active: boolean) => `rail-item${active ? " active" : ""}`;
  return (
    <nav className="rail" aria-label="Main navigation">
      <button
        type="button"
        className="rail-logo"
        aria-label="Quillet home"
        title="Quillet"
        onClick={() => onNavigate("dashboard")}
      >
        <Logo />
      </button>
      <button
        type="button"
        className={item(projectsActive)}
        aria-label="Projects dashboard"
        title="Projects"
        onClick={() => onNavigate("dashboard")}
      >
        <FolderKanban size={18} aria-hidden />
      </button>
      <button
        type="button"
        className={item(view === "search")}
        aria-label="Find files"
        title="Find files (Ctrl K)"
        onClick={() => onNavigate("search")}
      >
        <Search size={18} aria-hidden />
      </button>
      <button
        type="button"
        className={item(view === "assistant")}
        aria-label="Global Assistant"
        aria-current={view === "assistant" ? "page" : undefined}
        title={assistantPending ? "Global Assistant · Waiting for response" : "Global Assistant"}
        onClick={() => onNavigate("assistant")}
      >
        {assistantPending ? <Spinner size={18} /> : <Bot size={18} aria-hidden />}
      </button>
      <span className="rail-spacer" />
      <button
        type="button"
        className={item(view === "settings")}
        aria-label="Settings"
        title="Settings (Ctrl ,)"
        onClick={() => onNavigate("settings")}
      >
        <Settings size={18} aria-hidden />
      </button>
      <span className="rail-badge" title="Local workspace">
        PC
      </span>
    </nav>
  );
}
