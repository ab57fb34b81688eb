// The access picker in the composer's tool row of a project chat: three modes, each with a shield
// whose colour says how much the assistant may write without asking. No mode asks for a
// confirmation; the picker stays disabled until the back end has confirmed the current mode.
import { Shield, ShieldAlert, ShieldCheck } from "lucide-react";
import type { AccessMode } from "../../../api/records";
import { Select, type SelectOption } from "../../../components/Select";
import type { AssistantAccess } from "./useAssistantActions";
import "../../../styles/assistant-actions.css";

export const ACCESS_CHECKING_TEXT =
  "Checking project access. Requests remain disabled until access is verified.";

export const ACCESS_MODES: readonly { value: AccessMode; label: string; description: string }[] = [
  {
    value: "readOnly",
    label: "Read only access",
    description: "Read project sources. Each proposed file change needs your approval.",
  },
  {
    value: "write",
    label: "Allow write access",
    description:
      "Save ordinary project files automatically. Protected or excluded files still need approval.",
  },
  {
    value: "full",
    label: "Full access",
    description:
      "Read and save files in this project, including excluded sources, without asking. No shell commands or access outside the project.",
  },
];

export function AccessShield({ mode, size = 15 }: { mode: AccessMode; size?: number }) {
  const className = `access-shield access-shield-${mode}`;
  if (mode === "readOnly") return <ShieldCheck className={className} size={size} aria-hidden />;
  if (mode === "write") return <Shield className={className} size={size} aria-hidden />;
  return <ShieldAlert className={className} size={size} aria-hidden />;
}

const OPTIONS: SelectOption[] = ACCESS_MODES.map((mode) => ({
  value: mode.value,
  label: mode.label,
  description: mode.description,
  icon: <AccessShield mode={mode.value} />,
}));

export interface AccessModePickerProps {
  access: AssistantAccess;
  /**
   * The view's own reasons to hold the picker: the scope loading or busy, the shown chat pending
   * or archived, a source preparation or a send running, a file-action decision running.
   */
  blocked: boolean;
}

export function AccessModePicker({ access, blocked }: AccessModePickerProps) {
  const { state } = access;
  const current = ACCESS_MODES.find((mode) => mode.value === state.mode);
  const disabled = !access.available || !state.loaded || state.saving || blocked;
  return (
    <Select
      compact
      ariaLabel="Assistant access"
      searchable={false}
      value={state.mode}
      options={OPTIONS}
      onChange={(value) => void access.change(value as AccessMode)}
      title={state.loaded ? current?.description : ACCESS_CHECKING_TEXT}
      disabled={disabled}
      icon={<AccessShield mode={state.mode} />}
    />
  );
}
