// A text field for a model id with a list of suggestions under it. Typing filters the list,
// the toggle and the Down arrow show it whole, Enter takes the first suggestion while the list
// is open (and submits the form as usual while it is closed), Escape or leaving the widget
// closes it.
import { useId, useState, type KeyboardEvent } from "react";
import { Check, ChevronDown } from "lucide-react";
import { comboboxEmptyText, visibleOptions } from "./aiConnectionModel";

export interface ModelComboboxProps {
  label: string;
  value: string;
  onChange: (value: string) => void;
  options: readonly string[];
  loading?: boolean;
  placeholder?: string;
  emptyMessage?: string;
  disabled?: boolean;
  /** Called each time the list opens. */
  onOpen?: () => void;
}

export function ModelCombobox(props: ModelComboboxProps) {
  const { label, value, onChange, options, loading = false, placeholder } = props;
  const { emptyMessage, disabled = false, onOpen } = props;
  const listId = useId();
  // Closed, or open on the options matching `filter` (null shows every option).
  const [open, setOpen] = useState(false);
  const [filter, setFilter] = useState<string | null>(null);
  const shown = visibleOptions(options, filter);

  const show = (text: string | null) => {
    setFilter(text);
    if (!open) onOpen?.();
    setOpen(true);
  };
  const take = (option: string) => {
    onChange(option);
    setOpen(false);
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown") {
      event.preventDefault();
      show(null);
    } else if (event.key === "Escape" && open) {
      event.preventDefault();
      setOpen(false);
    } else if (event.key === "Enter" && open && shown.length > 0) {
      event.preventDefault();
      take(shown[0] ?? "");
    }
  };

  return (
    <div
      className="model-combobox"
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <div className="model-combobox-field">
        <input
          role="combobox"
          aria-label={label}
          aria-expanded={open}
          aria-controls={listId}
          aria-autocomplete="list"
          maxLength={200}
          spellCheck={false}
          autoComplete="off"
          value={value}
          placeholder={placeholder}
          disabled={disabled}
          onFocus={() => show(value)}
          onChange={(event) => {
            onChange(event.target.value);
            show(event.target.value);
          }}
          onKeyDown={onKeyDown}
        />
        <button
          type="button"
          className="icon-button"
          aria-label={`${open ? "Hide" : "Show"} ${label} options`}
          disabled={disabled}
          onMouseDown={(event) => event.preventDefault()}
          onClick={() => (open ? setOpen(false) : show(null))}
        >
          <ChevronDown size={14} />
        </button>
      </div>
      {open && (
        <div className="model-combobox-popup">
          {shown.length > 0 ? (
            <ul role="listbox" id={listId} aria-label={label}>
              {shown.map((option) => (
                <li
                  key={option}
                  role="option"
                  aria-selected={option === value}
                  title={option}
                  onMouseDown={(event) => event.preventDefault()}
                  onClick={() => take(option)}
                >
                  <span>{option}</span>
                  {option === value && <Check size={14} />}
                </li>
              ))}
            </ul>
          ) : (
            <p className="settings-muted" id={listId}>
              {comboboxEmptyText(loading, options.length, emptyMessage)}
            </p>
          )}
        </div>
      )}
    </div>
  );
}
