// Everything the composer does with sources, in one hook: the attached list, the preparation
// chain and its permission dialog, the path lookup, drops from the explorer, source requests
// from the project view and, in the global assistant, the context picker and its chips. The
// view hands in its reset counter; work started before a reset (or before the view went away)
// is stale and leaves the composer alone.
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type DragEvent,
  type HTMLAttributes,
  type KeyboardEvent,
  type ReactNode,
  type RefObject,
} from "react";
import { call } from "../../../api/commands";
import type { Project, SourceApproval } from "../../../api/records";
import { Spinner } from "../../../components/Spinner";
import { COMPOSER_DROP_RULES, FILE_DRAG_TYPE, readDroppedPaths } from "../../../state/fileDrag";
import { projectLabel } from "../../../state/projectNames";
import type { PrepareSources, PreparedSources } from "../assistantModel";
import { AssistantErrorCard } from "../AssistantErrorCard";
import { AttachedSources } from "./AttachedSources";
import { ContextChips } from "./ContextChips";
import { GlobalContextPicker } from "./GlobalContextPicker";
import {
  globalSendPlan,
  unselectedSources,
  withSelection,
  type GlobalSelection,
} from "./globalContext";
import type { LookupEntry } from "./lookupModel";
import { usePathLookup } from "./PathLookup";
import { completeProjectToken, completeTokens, removeToken, type OpenToken } from "./pathTokens";
import { SourceApprovalDialog } from "./SourceApprovalDialog";
import { sourceProjectIds, type AttachedSource } from "./sourceModel";
import { SourcePreparer, discardSources, type SourceCommands } from "./sourcePreparer";
import "../../../styles/assistant-sources.css";

/** A request from the project view to include paths (or a visual Word result). */
export interface SourceRequest {
  token: number;
  paths: string[];
  wordResultId?: string;
}

export const SOURCE_COMMANDS: SourceCommands = {
  prepare: (projectId, paths) => call("prepare_assistant_sources", { projectId, paths }),
  prepareWord: (projectId, id) => call("prepare_word_source", { projectId, id }),
  approve: (projectId, approvalId, allow) =>
    call("approve_assistant_sources", { projectId, approvalId, allow }),
  discard: (projectId, sourceIds) => call("discard_assistant_sources", { projectId, sourceIds }),
};

const listDirectory = (projectId: string, path: string) =>
  call("list_directory", { projectId, path });

export interface ComposerSourcesOptions {
  scope: "project" | "global";
  projectId?: string;
  projectName?: string;
  projects: Project[];
  archived: boolean;
  sending: boolean;
  /** The view's reset counter, increased before `reset` is called. */
  resetRef: RefObject<number>;
  beforePrepareSources?: () => Promise<void>;
  text: string;
  setText: (text: string) => void;
  textBoxRef: RefObject<HTMLTextAreaElement | null>;
  setSourceError: (failure: unknown) => void;
  sourceRequest?: SourceRequest;
  /** The AI destination shown in the permission dialog. */
  destination?: string;
  commands?: SourceCommands;
}

export interface ComposerSources {
  preparing: boolean;
  /** The global include-all flag (the global send's includeOverview). */
  includeAll: boolean;
  prepareSources: PrepareSources;
  /** Drops the sent sources from the list (the back end consumed them; no discard). */
  onSent: (sent: PreparedSources) => void;
  /** Discards every attached source, declines an open dialog and forgets the lookup. */
  reset: () => void;
  inputTop: ReactNode;
  textBoxAddon: ReactNode;
  inputBoxEvents?: HTMLAttributes<HTMLDivElement>;
  toolSlot?: ReactNode;
  onKeyDownFirst: (event: KeyboardEvent<HTMLTextAreaElement>) => boolean;
  /** The permission dialog while one is open. */
  dialog: ReactNode;
}

interface PendingApproval {
  approval: SourceApproval;
  answer: (allow: boolean) => void;
}

export function useComposerSources(options: ComposerSourcesOptions): ComposerSources {
  const { scope, projectId, text, setText, textBoxRef, setSourceError, resetRef } = options;
  const commands = options.commands ?? SOURCE_COMMANDS;
  const global = scope === "global";

  // Read by the preparation chain, which runs across renders.
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });
  const textRef = useRef(text);
  useLayoutEffect(() => {
    textRef.current = text;
  });

  const [attached, setAttachedState] = useState<AttachedSource[]>([]);
  const attachedRef = useRef<AttachedSource[]>([]);
  const setAttached = useCallback((list: AttachedSource[]) => {
    attachedRef.current = list;
    setAttachedState(list);
  }, []);
  const [inFlight, setInFlight] = useState(0);
  const [pending, setPending] = useState<PendingApproval | null>(null);
  const pendingRef = useRef<PendingApproval | null>(null);
  const gone = useRef(false);
  const [includeAll, setIncludeAll] = useState(false);
  const [selections, setSelections] = useState<GlobalSelection[]>([]);
  const selectionsRef = useRef<GlobalSelection[]>([]);
  const [dragOver, setDragOver] = useState(false);
  const pendingCaret = useRef<number | null>(null);

  const answer = useCallback((allow: boolean) => {
    const open = pendingRef.current;
    pendingRef.current = null;
    setPending(null);
    open?.answer(allow);
  }, []);

  // Made on first use (always outside render): one chain for the composer's life.
  const preparerRef = useRef<SourcePreparer | null>(null);
  const preparer = useCallback((): SourcePreparer => {
    preparerRef.current ??= new SourcePreparer(commands, {
      projectId: () => latest.current.projectId,
      projectName: (id) => {
        const known = latest.current.projects.find((project) => project.id === id);
        return (known && projectLabel(known)) || latest.current.projectName || "Project";
      },
      archived: () => latest.current.archived,
      generation: () => (gone.current ? -1 : resetRef.current),
      attached: () => attachedRef.current,
      setAttached,
      setInFlight,
      clearSourceError: () => latest.current.setSourceError(null),
      beforePrepare: () => latest.current.beforePrepareSources?.() ?? Promise.resolve(),
      askApproval: (approval) =>
        new Promise<boolean>((resolve) => {
          const open = { approval, answer: resolve };
          pendingRef.current = open;
          setPending(open);
        }),
    });
    return preparerRef.current;
  }, [commands, resetRef, setAttached]);

  // The view going away discards what it holds and declines an open dialog.
  useEffect(() => {
    gone.current = false;
    return () => {
      gone.current = true;
      answer(false);
      discardSources(commands, attachedRef.current);
      attachedRef.current = [];
    };
  }, [commands, answer]);

  const changeContext = useCallback(
    (all: boolean, next: GlobalSelection[]) => {
      setIncludeAll(all);
      selectionsRef.current = next;
      setSelections(next);
      const dropped = unselectedSources(attachedRef.current, next);
      if (dropped.length === 0) return;
      discardSources(commands, dropped);
      setAttached(attachedRef.current.filter((source) => !dropped.includes(source)));
    },
    [commands, setAttached],
  );

  const placeCaret = (caret: number) => {
    pendingCaret.current = caret;
    lookup.moveCaret(caret);
  };
  useLayoutEffect(() => {
    const caret = pendingCaret.current;
    const box = textBoxRef.current;
    if (caret === null || !box) return;
    pendingCaret.current = null;
    box.focus();
    box.setSelectionRange(caret, caret);
  }, [text, textBoxRef]);

  const choose = (entry: LookupEntry, token: OpenToken) => {
    const before = textRef.current;
    if (entry.projectRoot) {
      const completed = completeProjectToken(before, token, entry.name);
      setText(completed.text);
      placeCaret(completed.caret);
      return;
    }
    preparer()
      .prepare({ paths: [entry.path], projectId: entry.sourceProjectId ?? projectId })
      .then((list) => {
        if (list === null) return;
        if (global && entry.sourceProjectId !== undefined) {
          changeContext(
            false,
            withSelection(selectionsRef.current, {
              projectId: entry.sourceProjectId,
              projectName: entry.sourceProjectName ?? entry.sourceProjectId,
              path: entry.path,
              directory: entry.directory,
            }),
          );
        }
        if (textRef.current === before) {
          const removed = removeToken(before, token);
          setText(removed.text);
          placeCaret(removed.caret);
        } else {
          textBoxRef.current?.focus();
        }
      })
      .catch((failure: unknown) => setSourceError(failure));
  };

  const lookup = usePathLookup({
    scope,
    projectId,
    projects: options.projects,
    text,
    textBoxRef,
    listDirectory,
    onChoose: choose,
    renderError: (failure) => <AssistantErrorCard failure={failure} operation="sources" />,
  });

  // A source request from the project view, once per token.
  const lastRequest = useRef<number | undefined>(undefined);
  const request = options.sourceRequest;
  useEffect(() => {
    if (!request || request.token === lastRequest.current) return;
    lastRequest.current = request.token;
    preparer()
      .prepare({ paths: request.paths, wordResultId: request.wordResultId })
      .catch((failure: unknown) => latest.current.setSourceError(failure));
  }, [request, preparer]);

  const prepareSources: PrepareSources = async (question) => {
    const tokens = completeTokens(question).map((token) => token.path);
    if (!global) {
      if (tokens.length === 0) {
        return { sourceIds: attachedRef.current.map((source) => source.id), projectIds: [] };
      }
      const list = await preparer().prepare({ paths: tokens });
      return list === null ? null : { sourceIds: list.map((source) => source.id), projectIds: [] };
    }
    const plan = globalSendPlan(selectionsRef.current, tokens, options.projects);
    if (plan.adopted) changeContext(false, plan.adopted);
    for (const { projectId: id, paths } of plan.preparations) {
      if ((await preparer().prepare({ paths, projectId: id })) === null) return null;
    }
    const list = attachedRef.current;
    return { sourceIds: list.map((source) => source.id), projectIds: sourceProjectIds(list) };
  };

  const onSent = useCallback(
    (sent: PreparedSources) => {
      const ids = new Set(sent.sourceIds);
      setAttached(attachedRef.current.filter((source) => !ids.has(source.id)));
    },
    [setAttached],
  );

  const { clear } = lookup;
  const reset = useCallback(() => {
    answer(false);
    discardSources(commands, attachedRef.current);
    setAttached([]);
    clear();
  }, [answer, commands, setAttached, clear]);

  const remove = (source: AttachedSource) => {
    discardSources(commands, [source]);
    setAttached(attachedRef.current.filter((other) => other !== source));
  };

  const onDrop = (event: DragEvent<HTMLDivElement>) => {
    if (!event.dataTransfer.types.includes(FILE_DRAG_TYPE)) return;
    event.preventDefault();
    setDragOver(false);
    const read = readDroppedPaths(
      event.dataTransfer.getData(FILE_DRAG_TYPE),
      projectId ?? "",
      COMPOSER_DROP_RULES,
    );
    if ("error" in read) {
      setSourceError(read.error);
      return;
    }
    preparer()
      .prepare({ paths: read.paths })
      .catch((failure: unknown) => setSourceError(failure));
  };

  const inputBoxEvents: HTMLAttributes<HTMLDivElement> | undefined = global
    ? undefined
    : {
        onDragOver: (event) => {
          if (!event.dataTransfer.types.includes(FILE_DRAG_TYPE)) return;
          event.preventDefault();
          event.dataTransfer.dropEffect = "copy";
          setDragOver(true);
        },
        onDragLeave: (event) => {
          const into = event.relatedTarget;
          if (into instanceof Node && event.currentTarget.contains(into)) return;
          setDragOver(false);
        },
        onDrop,
      };

  const inputTop = (
    <>
      {global && (
        <ContextChips includeAll={includeAll} selections={selections} onChange={changeContext} />
      )}
      <AttachedSources
        sources={attached}
        removeDisabled={options.sending}
        onRemove={remove}
        questionBox={textBoxRef}
      />
      {inFlight > 0 && (
        <p className="composer-preparing" role="status">
          <Spinner size={13} /> Preparing sources…
        </p>
      )}
      {dragOver && <p className="composer-drop-hint">Drop to include files and folders</p>}
    </>
  );

  return {
    preparing: inFlight > 0,
    includeAll,
    prepareSources,
    onSent,
    reset,
    inputTop,
    textBoxAddon: lookup.element,
    inputBoxEvents,
    toolSlot: global ? (
      <GlobalContextPicker
        projects={options.projects}
        includeAll={includeAll}
        selections={selections}
        onChange={changeContext}
        disabled={options.archived}
        listDirectory={listDirectory}
      />
    ) : undefined,
    onKeyDownFirst: lookup.onKeyDown,
    dialog: pending ? (
      <SourceApprovalDialog
        approval={pending.approval}
        destination={options.destination}
        onAnswer={answer}
      />
    ) : null,
  };
}
