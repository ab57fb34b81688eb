// Pieces every settings section shares: the title block over a section and the signature of the
// frame's common action step.
import { SECTIONS, type SectionId } from "./settingsModel";

/** Runs one action: busy while it runs, its success text or the failure's sentence after. */
export type RunAction = (work: () => Promise<void>, success?: string) => Promise<boolean>;

export function TitleBlock({ id }: { id: SectionId }) {
  const info = SECTIONS.find((section) => section.id === id);
  if (!info) return null;
  return (
    <header className="settings-title">
      <p className="eyebrow">{info.eyebrow}</p>
      <h1>{info.label}</h1>
      <p>{info.intro}</p>
    </header>
  );
}

/** An on/off switch: a button with the switch role whose state is `checked`. */
export function Switch({
  checked,
  label,
  disabled = false,
  onChange,
}: {
  checked: boolean;
  label: string;
  disabled?: boolean;
  onChange: (next: boolean) => void;
}) {
  return (
    <button
      type="button"
      role="switch"
      aria-checked={checked}
      aria-label={label}
      className={`settings-switch${checked ? " on" : ""}`}
      disabled={disabled}
      onClick={() => onChange(!checked)}
    >
      <span className="settings-switch-thumb" />
    </button>
  );
}
