// The settings screen's navigation column: a button per section this build contains, the active
// one marked as the current page, and the note that projects stay local.
import type { ReactNode } from "react";
import {
  BookOpen,
  ChevronRight,
  Cog,
  FileText,
  FolderOpen,
  LayoutTemplate,
  Plug,
  ScanSearch,
  Search,
  ShieldCheck,
  Sparkles,
  Wrench,
} from "lucide-react";
import { SECTIONS, type SectionId } from "./settingsModel";

// The sections this build contains; the others keep their place in the order for when they land.
const BUILT: ReadonlySet<SectionId> = new Set([
  "files",
  "sources",
  "indexing",
  "templates",
  "tools",
  "integrations",
  "ai",
  "inspector",
  "general",
  "help",
]);

const ICONS: Record<SectionId, ReactNode> = {
  files: <FileText size={16} />,
  sources: <FolderOpen size={16} />,
  indexing: <Search size={16} />,
  templates: <LayoutTemplate size={16} />,
  tools: <Wrench size={16} />,
  integrations: <Plug size={16} />,
  ai: <Sparkles size={16} />,
  inspector: <ScanSearch size={16} />,
  general: <Cog size={16} />,
  help: <BookOpen size={16} />,
};

export interface SettingsNavProps {
  active: SectionId;
  onSelect: (section: SectionId) => void;
}

export function SettingsNav({ active, onSelect }: SettingsNavProps) {
  return (
    <nav className="settings-nav" aria-label="Settings sections">
      <div className="settings-nav-head">
        <h2>Settings</h2>
        <p className="settings-tagline">Your workspace, your way.</p>
      </div>
      <ul>
        {SECTIONS.filter((section) => BUILT.has(section.id)).map((section) => (
          <li key={section.id}>
            <button
              type="button"
              className={`settings-nav-item${section.id === active ? " active" : ""}`}
              aria-current={section.id === active ? "page" : undefined}
              onClick={() => onSelect(section.id)}
            >
              {ICONS[section.id]}
              <span>{section.label}</span>
              {section.id === active && <ChevronRight size={14} className="chevron" />}
            </button>
          </li>
        ))}
      </ul>
      <div className="settings-nav-note">
        <ShieldCheck size={16} />
        <div>
          <strong>Local by default</strong>
          <small>Your projects stay on your drives.</small>
        </div>
      </div>
    </nav>
  );
}
