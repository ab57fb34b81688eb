// The path lookup: while the caret ends a path token, a list of matching project entries (or, in
// the global assistant, projects and then their entries) floats above the composer's input box.
// Listings that finish after the token changed are dropped; Escape dismisses the token until the
// text is edited again.
import { File, Folder } from "lucide-react";
import {
  useCallback,
  useEffect,
  useId,
  useMemo,
  useState,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import type { DirectoryEntry, Project } from "../../../api/records";
import { openToken, type OpenToken } from "./pathTokens";
import {
  filterListing,
  globalLookup,
  lookupPlacement,
  splitLookupPath,
  type LookupEntry,
} from "./lookupModel";
import { projectLabel } from "../../../state/projectNames";
import { useAnchoredPlace } from "./useAnchoredPlace";

export interface PathLookupOptions {
  scope: "project" | "global";
  projectId?: string;
  projects: Project[];
  text: string;
  textBoxRef: RefObject<HTMLTextAreaElement | null>;
  listDirectory: (projectId: string, path: string) => Promise<DirectoryEntry[]>;
  /** Called after the token was dismissed; the caller prepares or completes it. */
  onChoose: (entry: LookupEntry, token: OpenToken) => void;
  /** Renders a listing failure (the assistant error card). */
  renderError: (failure: unknown) => ReactNode;
}

export interface PathLookup {
  /** The popup, or null while closed. */
  element: ReactNode;
  /** Gets each key of the text box first; true when the lookup handled it. */
  onKeyDown: (event: KeyboardEvent<HTMLTextAreaElement>) => boolean;
  /** Records a caret the caller placed (after replacing the text). */
  moveCaret: (caret: number) => void;
  /** Forgets the results and the dismissed token (the composer was reset). */
  clear: () => void;
}

function composing(event: KeyboardEvent<HTMLTextAreaElement>): boolean {
  return event.nativeEvent.isComposing || event.keyCode === 229;
}

/** Tracks the caret of a text box through the events that move it. */
function useCaret(textBoxRef: RefObject<HTMLTextAreaElement | null>) {
  const [caret, setCaret] = useState(0);
  useEffect(() => {
    const box = textBoxRef.current;
    if (!box) return;
    const update = () => setCaret(box.selectionStart);
    // A render inside the input event, before the view's own change handler has taken the new
    // text, would put the old text back into the controlled box: read the caret after it.
    let timer: number | undefined;
    const afterInput = () => {
      window.clearTimeout(timer);
      timer = window.setTimeout(update, 0);
    };
    const events = ["keyup", "click", "select", "focus", "selectionchange"];
    for (const name of events) box.addEventListener(name, update);
    box.addEventListener("input", afterInput);
    return () => {
      window.clearTimeout(timer);
      for (const name of events) box.removeEventListener(name, update);
      box.removeEventListener("input", afterInput);
    };
  }, [textBoxRef]);
  return [caret, setCaret] as const;
}

interface Listing {
  /** The token key the listing belongs to. */
  key: string;
  entries: LookupEntry[];
  error: unknown;
}

export function usePathLookup(options: PathLookupOptions): PathLookup {
  const { scope, projectId, projects, text, textBoxRef, listDirectory } = options;
  const [caret, setCaret] = useCaret(textBoxRef);
  // A dismissed token stays dismissed until the text is edited: any edit clears it, also one
  // that ends on the text it was dismissed in (the box cleared and the same token typed again).
  const [dismissed, setDismissed] = useState<string | null>(null);
  const [editedText, setEditedText] = useState(text);
  if (editedText !== text) {
    setEditedText(text);
    setDismissed(null);
  }
  const [listing, setListing] = useState<Listing | null>(null);
  const [activeOf, setActiveOf] = useState<{ key: string; index: number } | null>(null);

  const token = openToken(text, Math.min(caret, text.length));
  const open = token !== null && dismissed !== token.key;
  const listKey = open ? `${token.start}:${token.path}` : null;
  const tokenPath = open ? token.path : "";

  // The global branch lists projects without asking the back end.
  const globalPlan = useMemo(
    () => (listKey !== null && scope === "global" ? globalLookup(tokenPath, projects) : null),
    [listKey, scope, tokenPath, projects],
  );

  useEffect(() => {
    if (listKey === null) return;
    let current = true;
    const listed = (entries: LookupEntry[]) => {
      if (current) setListing({ key: listKey, entries, error: null });
    };
    const failed = (failure: unknown) => {
      if (current) setListing({ key: listKey, entries: [], error: failure });
    };
    if (scope === "project") {
      if (projectId === undefined) return;
      const { folder, name } = splitLookupPath(tokenPath);
      listDirectory(projectId, folder)
        .then((entries) => listed(filterListing(entries, name)))
        .catch(failed);
    } else if (globalPlan?.kind === "folder") {
      const { project, folder, name } = globalPlan;
      const label = projectLabel(project);
      listDirectory(project.id, folder)
        .then((entries) =>
          listed(
            filterListing(entries, name).map((entry) => ({
              ...entry,
              sourceProjectId: project.id,
              sourceProjectName: label,
            })),
          ),
        )
        .catch(failed);
    }
    return () => {
      current = false;
    };
  }, [listKey, tokenPath, scope, projectId, globalPlan, listDirectory]);

  const results: LookupEntry[] =
    globalPlan?.kind === "projects"
      ? globalPlan.entries
      : listing !== null && listing.key === listKey
        ? listing.entries
        : [];
  const error = listing !== null && listing.key === listKey ? listing.error : null;
  const active = activeOf !== null && activeOf.key === listKey ? activeOf.index : 0;

  const choose = (entry: LookupEntry) => {
    if (!token) return;
    setDismissed(token.key);
    options.onChoose(entry, token);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>): boolean => {
    if (!open || composing(event)) return false;
    if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const step = event.key === "ArrowDown" ? 1 : -1;
      const index = results.length === 0 ? 0 : (active + step + results.length) % results.length;
      if (listKey !== null) setActiveOf({ key: listKey, index });
      return true;
    }
    if ((event.key === "Enter" || event.key === "Tab") && !event.shiftKey) {
      const entry = results[active];
      if (!entry) return false;
      event.preventDefault();
      choose(entry);
      return true;
    }
    if (event.key === "Escape") {
      event.preventDefault();
      setDismissed(token.key);
      return true;
    }
    return false;
  };

  const clear = useCallback(() => {
    setListing(null);
    setActiveOf(null);
    setDismissed(null);
  }, []);

  const element = open ? (
    <LookupPopup
      scope={scope}
      results={results}
      active={active}
      error={error}
      renderError={options.renderError}
      textBoxRef={textBoxRef}
      onChoose={choose}
    />
  ) : null;
  return { element, onKeyDown, moveCaret: setCaret, clear };
}

interface LookupPopupProps {
  scope: "project" | "global";
  results: LookupEntry[];
  active: number;
  error: unknown;
  renderError: (failure: unknown) => ReactNode;
  textBoxRef: RefObject<HTMLTextAreaElement | null>;
  onChoose: (entry: LookupEntry) => void;
}

function LookupPopup(props: LookupPopupProps) {
  const { textBoxRef } = props;
  const id = useId();
  const measure = useCallback(() => {
    const box = textBoxRef.current;
    const input = box?.closest(".composer-input") ?? box;
    if (!input) return undefined;
    const rect = input.getBoundingClientRect();
    return lookupPlacement(
      { left: rect.left, top: rect.top, width: rect.width },
      { width: window.innerWidth, height: window.innerHeight },
    );
  }, [textBoxRef]);
  const place = useAnchoredPlace(true, measure);

  const global = props.scope === "global";
  return (
    <div className="path-lookup" style={place ?? undefined}>
      <ul
        role="listbox"
        aria-label={global ? "Workspace projects and files" : "Project files and folders"}
      >
        {props.results.map((entry, index) => {
          const Icon = entry.directory ? Folder : File;
          const note = entry.projectRoot
            ? "Project"
            : entry.aiExcluded
              ? "Permission required"
              : global
                ? entry.sourceProjectName
                : undefined;
          const tooltip =
            entry.aiExcluded && entry.aiExclusionReason
              ? entry.aiExclusionReason
              : entry.projectRoot
                ? `Browse ${entry.name}`
                : entry.path;
          return (
            <li
              key={`${entry.sourceProjectId ?? ""}:${entry.path}`}
              id={`${id}-${index}`}
              role="option"
              aria-selected={index === props.active}
              className={`path-lookup-option${entry.aiExcluded ? " excluded" : ""}`}
              title={tooltip}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => props.onChoose(entry)}
            >
              <Icon size={14} aria-hidden />
              <span className="path-lookup-path">{entry.path}</span>
              {note && <span className="path-lookup-note">{note}</span>}
            </li>
          );
        })}
      </ul>
      <div className="path-lookup-footer">
        {props.error !== null
          ? props.renderError(props.error)
          : props.results.length > 0
            ? "↑↓ to choose · Enter to include · Esc to dismiss"
            : "No matching paths. Use a project-relative path."}
      </div>
    </div>
  );
}
