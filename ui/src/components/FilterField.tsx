// A filter text field with a clear button while it holds text. The field's look comes from
// `className` ("filter-field" unless a screen gives its own).
import type { ReactNode, Ref } from "react";
import { X } from "lucide-react";

export interface FilterFieldProps {
  /** The field's accessible name. */
  label: string;
  placeholder: string;
  /** The clear button's accessible name and tooltip. */
  clearLabel: string;
  value: string;
  onChange: (text: string) => void;
  inputRef?: Ref<HTMLInputElement>;
  /** Shown before the field, for example a search icon. */
  icon?: ReactNode;
  className?: string;
}

export function FilterField({
  label,
  placeholder,
  clearLabel,
  value,
  onChange,
  inputRef,
  icon,
  className = "filter-field",
}: FilterFieldProps) {
  return (
    <div className={className}>
      {icon}
      <input
        ref={inputRef}
        type="search"
        aria-label={label}
        placeholder={placeholder}
        value={value}
        onChange={(event) => onChange(event.target.value)}
      />
      {value !== "" && (
        <button
          type="button"
          className="icon-button"
          aria-label={clearLabel}
          title={clearLabel}
          onClick={() => onChange("")}
        >
          <X size={13} aria-hidden />
        </button>
      )}
    </div>
  );
}
