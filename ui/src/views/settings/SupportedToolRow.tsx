// One row of the "Supported tools" list: the tool with what this machine has installed and its
// launcher switch, and, once expanded, a switch for each of its Desktop and CLI variants.
import { useState } from "react";
import { ChevronRight } from "lucide-react";
import type { DetectedTool, SupportedToolSettings } from "../../api/records";
import { ProviderIcon } from "../ai/ProviderIcon";
import type { SupportedToolId } from "../projects/projectRules";
import { Switch } from "./SectionParts";
import {
  rowSwitchDisabled,
  switchTool,
  switchVariant,
  toolStatus,
  variantStatus,
  variantSwitchDisabled,
  type Variant,
} from "./toolsModel";

const VARIANTS: [Variant, string][] = [
  ["desktop", "Desktop"],
  ["cli", "CLI"],
];

export interface SupportedToolRowProps {
  id: SupportedToolId;
  name: string;
  settings: SupportedToolSettings;
  /** What the last detection found; undefined while none succeeded. */
  found: DetectedTool | undefined;
  detecting: boolean;
  /** True while an action or a detection runs: the switches wait. */
  blocked: boolean;
  onChange: (value: SupportedToolSettings) => void;
}

export function SupportedToolRow(props: SupportedToolRowProps) {
  const { id, name, settings, found, detecting, blocked, onChange } = props;
  const [open, setOpen] = useState(false);
  return (
    <li className="supported-tool" aria-label={name}>
      <div className="supported-tool-row">
        <button
          type="button"
          className="supported-tool-expand"
          aria-label={`${name} launch options`}
          aria-expanded={open}
          onClick={() => setOpen((shown) => !shown)}
        >
          <ChevronRight size={14} className={open ? "turned" : undefined} />
          <ProviderIcon provider={id} />
          <span className="source-text">
            <strong>{name}</strong>
            <small>{toolStatus(detecting, found)}</small>
          </span>
        </button>
        <span className="settings-muted">{settings.enabled ? "Enabled" : "Disabled"}</span>
        <Switch
          checked={settings.enabled}
          label={`Enable ${name} launcher`}
          disabled={rowSwitchDisabled(settings, found, blocked)}
          onChange={(on) => onChange(switchTool(settings, found, on))}
        />
      </div>
      {open && (
        <ul className="supported-tool-variants">
          {VARIANTS.map(([variant, label]) => (
            <li key={variant} aria-label={`${name} ${label}`}>
              <span className="source-text">
                <strong>{label}</strong>
                <small>{variantStatus(detecting, found, variant)}</small>
              </span>
              <Switch
                checked={settings[variant]}
                label={`Enable ${name} ${label}`}
                disabled={variantSwitchDisabled(settings, found, variant, blocked)}
                onChange={() => onChange(switchVariant(settings, found, variant))}
              />
            </li>
          ))}
        </ul>
      )}
    </li>
  );
}
