// The select control of every form: a combobox button that opens a list of options, searchable
// when the list is long, placed above or below the trigger where there is room and inside the
// open modal dialog when there is one. The keyboard works as in a native select, with type-ahead
// for short lists.
import {
  useEffect,
  useId,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { createPortal } from "react-dom";
import { Check, ChevronDown, Search } from "lucide-react";
import { overlayContainer } from "./ContextMenuService";
import { placePopup } from "./selectPlacement";
import { usePopover } from "./usePopover";

export interface SelectOption {
  value: string;
  label: string;
  description?: string;
  group?: string;
  keywords?: string[];
  disabled?: boolean;
  icon?: ReactNode;
}

export interface SelectProps {
  value: string;
  onChange: (value: string) => void;
  options: SelectOption[];
  id?: string;
  ariaLabel?: string;
  ariaLabelledBy?: string;
  disabled?: boolean;
  required?: boolean;
  searchable?: boolean;
  placeholder?: string;
  title?: string;
  compact?: boolean;
  icon?: ReactNode;
}

const TYPE_AHEAD_MS = 700;
const MAX_LIST_HEIGHT = 320;
const OPTION_HEIGHT = 34;

function searchText(option: SelectOption): string {
  return [option.label, option.description ?? "", option.group ?? "", ...(option.keywords ?? [])]
    .join(" ")
    .toLowerCase();
}

/** Options under their groups, groups in the order in which each first occurs. */
function grouped(options: SelectOption[]): [string | undefined, SelectOption[]][] {
  const groups = new Map<string | undefined, SelectOption[]>();
  for (const option of options) {
    const list = groups.get(option.group);
    if (list) list.push(option);
    else groups.set(option.group, [option]);
  }
  return Array.from(groups.entries());
}

export function Select({
  value,
  onChange,
  options,
  id,
  ariaLabel,
  ariaLabelledBy,
  disabled = false,
  required = false,
  searchable,
  placeholder = "Choose an option",
  title,
  compact = false,
  icon,
}: SelectProps) {
  const isSearchable = searchable ?? options.length >= 8;
  const generatedId = useId();
  const triggerId = id ?? `select-${generatedId}`;
  const listId = `${triggerId}-list`;
  const triggerRef = useRef<HTMLButtonElement>(null);
  const popupRef = useRef<HTMLDivElement>(null);
  const listRef = useRef<HTMLDivElement>(null);
  const [open, setOpen] = useState(false);
  const [query, setQuery] = useState("");
  const [active, setActive] = useState<string | undefined>(undefined);
  const typeAhead = useRef({ text: "", at: 0 });
  const [popupName, setPopupName] = useState("Options");
  const [container, setContainer] = useState<Element>(() => document.body);

  const chosen = options.find((option) => option.value === value);
  const matches = useMemo(() => {
    const needle = query.trim().toLowerCase();
    return needle === "" ? options : options.filter((o) => searchText(o).includes(needle));
  }, [options, query]);
  const enabledMatches = matches.filter((option) => !option.disabled);

  // A control that becomes disabled closes its list (and does not reopen when enabled again).
  const [wasDisabled, setWasDisabled] = useState(disabled);
  if (wasDisabled !== disabled) {
    setWasDisabled(disabled);
    if (disabled) setOpen(false);
  }
  const shown = open && !disabled;

  const nameOfPopup = (): string => {
    if (ariaLabel) return ariaLabel;
    if (ariaLabelledBy) {
      const text = document.getElementById(ariaLabelledBy)?.textContent?.trim();
      if (text) return text;
    }
    const label = triggerRef.current?.labels?.[0]?.textContent ?? "";
    const own = label.replace(chosen?.label ?? "", "").trim();
    return own || "Options";
  };

  const openPopup = (initial: "chosen" | "last" = "chosen", search = "") => {
    if (disabled) return;
    const enabled = options.filter((option) => !option.disabled);
    const start =
      initial === "last"
        ? enabled[enabled.length - 1]
        : chosen && !chosen.disabled
          ? chosen
          : enabled[0];
    setPopupName(nameOfPopup());
    setContainer(overlayContainer(triggerRef.current));
    setQuery(search);
    setActive(
      search
        ? options.find((o) => !o.disabled && searchText(o).includes(search.toLowerCase()))?.value
        : start?.value,
    );
    setOpen(true);
  };

  const close = (refocus: boolean) => {
    setOpen(false);
    setQuery("");
    if (refocus) triggerRef.current?.focus();
  };

  const choose = (option: SelectOption) => {
    if (option.disabled) return;
    onChange(option.value);
    close(true);
  };

  const move = (step: 1 | -1) => {
    if (enabledMatches.length === 0) return;
    const index = enabledMatches.findIndex((option) => option.value === active);
    const next =
      index < 0
        ? step === 1
          ? 0
          : enabledMatches.length - 1
        : (index + step + enabledMatches.length) % enabledMatches.length;
    setActive(enabledMatches[next]?.value);
  };

  const typeAheadTo = (character: string) => {
    const now = Date.now();
    const text =
      now - typeAhead.current.at <= TYPE_AHEAD_MS ? typeAhead.current.text + character : character;
    typeAhead.current = { text, at: now };
    const found = options.find(
      (option) => !option.disabled && option.label.toLowerCase().startsWith(text.toLowerCase()),
    );
    if (!shown) openPopup();
    if (found) setActive(found.value);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLElement>) => {
    if (event.nativeEvent.isComposing) return;
    const inSearch = event.target instanceof HTMLInputElement;
    const key = event.key;
    const handled = () => {
      event.preventDefault();
      event.stopPropagation();
    };
    if (key === "Escape") {
      if (shown) {
        handled();
        close(true);
      }
      return;
    }
    if (key === "Tab") {
      if (shown) {
        event.preventDefault();
        close(true);
      }
      return;
    }
    if (key === "ArrowDown" || key === "ArrowUp") {
      handled();
      if (!shown) openPopup(key === "ArrowUp" ? "last" : "chosen");
      else move(key === "ArrowDown" ? 1 : -1);
      return;
    }
    if ((key === "Home" || key === "End") && shown && !inSearch) {
      handled();
      const target = key === "Home" ? enabledMatches[0] : enabledMatches[enabledMatches.length - 1];
      setActive(target?.value);
      return;
    }
    if (key === "Enter" || (key === " " && !inSearch)) {
      handled();
      if (!shown) openPopup();
      else {
        const option = enabledMatches.find((o) => o.value === active);
        if (option) choose(option);
      }
      return;
    }
    if (key.length === 1 && !event.ctrlKey && !event.metaKey && !event.altKey && !inSearch) {
      handled();
      if (isSearchable) openPopup("chosen", key);
      else typeAheadTo(key);
    }
  };

  useLayoutEffect(() => {
    const popup = popupRef.current;
    const trigger = triggerRef.current;
    if (!shown || !popup || !trigger) return;
    const listHeight = Math.min(
      MAX_LIST_HEIGHT,
      (listRef.current?.scrollHeight ?? matches.length * OPTION_HEIGHT) + (isSearchable ? 44 : 0),
    );
    const place = placePopup(trigger.getBoundingClientRect(), listHeight, {
      windowWidth: window.innerWidth,
      windowHeight: window.innerHeight,
      minWidth: options.some((o) => o.description) ? 360 : isSearchable ? 260 : 200,
    });
    Object.assign(popup.style, {
      left: `${place.left}px`,
      top: `${place.top}px`,
      width: `${place.width}px`,
      maxHeight: `${place.height}px`,
    });
  }, [shown, matches.length, isSearchable, options]);

  useEffect(() => {
    if (!shown) return;
    listRef.current
      ?.querySelector<HTMLElement>("[data-active=true]")
      ?.scrollIntoView?.({ block: "nearest" });
  }, [shown, active]);

  usePopover(shown, () => close(false), {
    inside: [popupRef, triggerRef],
    focus: true,
    // Scrolling inside the list keeps it; a scroll that moves the control closes it.
    scroll: () => {
      const startTop = triggerRef.current?.getBoundingClientRect().top;
      return (event) =>
        !(event.target instanceof Node && popupRef.current?.contains(event.target)) &&
        triggerRef.current?.getBoundingClientRect().top !== startTop;
    },
    window: true,
  });

  const shownIcon = icon ?? (isSearchable ? <Search size={14} aria-hidden /> : null);
  const activeId =
    active !== undefined ? `${listId}-${options.findIndex((o) => o.value === active)}` : undefined;

  return (
    <>
      <button
        ref={triggerRef}
        id={triggerId}
        type="button"
        role="combobox"
        aria-expanded={shown}
        aria-controls={listId}
        aria-haspopup="listbox"
        aria-label={ariaLabel}
        aria-labelledby={ariaLabelledBy}
        aria-required={required || undefined}
        aria-activedescendant={shown && !isSearchable ? activeId : undefined}
        disabled={disabled}
        title={title ?? chosen?.label}
        className={`select-trigger${compact ? " compact" : ""}`}
        onClick={() => (shown ? close(true) : openPopup())}
        onKeyDown={onKeyDown}
      >
        {shownIcon}
        <span className={chosen ? "select-value" : "select-value placeholder"}>
          {chosen?.label ?? placeholder}
        </span>
        <ChevronDown size={14} aria-hidden />
      </button>
      {shown &&
        createPortal(
          <div ref={popupRef} className="select-popup" onKeyDown={onKeyDown}>
            {isSearchable && (
              <input
                className="select-search"
                type="search"
                aria-label={`Search ${popupName} options`}
                placeholder="Search options…"
                autoComplete="off"
                spellCheck={false}
                autoFocus
                role="combobox"
                aria-expanded
                aria-controls={listId}
                aria-activedescendant={activeId}
                value={query}
                onChange={(event) => {
                  const text = event.target.value;
                  setQuery(text);
                  const needle = text.trim().toLowerCase();
                  setActive(
                    options.find((o) => !o.disabled && searchText(o).includes(needle))?.value,
                  );
                }}
              />
            )}
            <div
              ref={listRef}
              id={listId}
              role="listbox"
              aria-label={popupName}
              className="select-list"
            >
              {options.length === 0 && <div className="select-empty">No options available</div>}
              {options.length > 0 && matches.length === 0 && (
                <div className="select-empty">No matching options</div>
              )}
              {grouped(matches).map(([group, members]) => (
                <div role="group" aria-label={group} key={group ?? ""}>
                  {group && <div className="select-group">{group}</div>}
                  {members.map((option) => (
                    <div
                      key={option.value}
                      id={`${listId}-${options.indexOf(option)}`}
                      role="option"
                      aria-selected={option.value === value}
                      aria-disabled={option.disabled || undefined}
                      data-active={option.value === active}
                      className="select-option"
                      onPointerDown={(event) => event.preventDefault()}
                      onMouseDown={(event) => event.preventDefault()}
                      onPointerMove={() => !option.disabled && setActive(option.value)}
                      onClick={() => choose(option)}
                    >
                      <span className="select-option-icon">{option.icon}</span>
                      <span className="select-option-text">
                        <span title={option.label}>{option.label}</span>
                        {option.description && <small>{option.description}</small>}
                      </span>
                      {option.value === value && <Check size={14} aria-label="Chosen" />}
                    </div>
                  ))}
                </div>
              ))}
            </div>
          </div>,
          container,
        )}
    </>
  );
}
