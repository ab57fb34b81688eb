// The code surface of the editor: a code-editing component configured by file type, with its
// standard editing set, line numbers, folding, search, autocompletion, a dark theme and the
// language support loaded on demand (plain text when loading fails). It remembers its selection
// and scroll position per file, and its right-click menu offers the editing actions.
import { useEffect, useRef } from "react";
import {
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  completionKeymap,
} from "@codemirror/autocomplete";
import {
  defaultKeymap,
  history,
  historyKeymap,
  redo,
  redoDepth,
  selectAll,
  undo,
  undoDepth,
} from "@codemirror/commands";
import {
  bracketMatching,
  defaultHighlightStyle,
  foldGutter,
  foldKeymap,
  indentOnInput,
  syntaxHighlighting,
  StreamLanguage,
} from "@codemirror/language";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { Compartment, EditorSelection, EditorState, type Extension } from "@codemirror/state";
import {
  EditorView,
  crosshairCursor,
  drawSelection,
  dropCursor,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers as lineNumberGutter,
  rectangularSelection,
} from "@codemirror/view";
import { oneDark } from "@codemirror/theme-one-dark";
import { useContextMenu } from "../../components/ContextMenuService";
import { readStored, writeStored } from "../../state/storage";
import { codeLanguage, type CodeLanguage } from "./editorModel";
import { attachScrollMemory } from "./scrollMemory";

export interface CodeSurfaceProps {
  path: string;
  content: string;
  /** Grows each time `content` was replaced from outside; typing never changes it. */
  replaced?: number;
  onChange: (text: string) => void;
  wrapLines: boolean;
  stateKey?: string;
  rememberPosition?: boolean;
  lineNumbers?: boolean;
  fontSize?: number;
}

/** Loads the language support of a file type; each language is its own chunk. */
async function loadLanguage(language: CodeLanguage): Promise<Extension> {
  switch (language) {
    case "markdown":
      return (await import("@codemirror/lang-markdown")).markdown();
    case "javascript":
      return (await import("@codemirror/lang-javascript")).javascript({ jsx: true });
    case "typescript":
      return (await import("@codemirror/lang-javascript")).javascript({
        jsx: true,
        typescript: true,
      });
    case "json":
      return (await import("@codemirror/lang-json")).json();
    case "html":
      return (await import("@codemirror/lang-html")).html();
    case "css":
      return (await import("@codemirror/lang-css")).css();
    case "rust":
      return (await import("@codemirror/lang-rust")).rust();
    case "python":
      return (await import("@codemirror/lang-python")).python();
    case "cpp":
      return (await import("@codemirror/lang-cpp")).cpp();
    case "csharp": {
      const { csharp } = await import("@codemirror/legacy-modes/mode/clike");
      return StreamLanguage.define(csharp);
    }
    case "plain":
      return [];
  }
}

function readSelection(key: string): { anchor: number; head: number } | null {
  try {
    const value = JSON.parse(readStored(key) ?? "null") as { anchor?: unknown; head?: unknown };
    if (typeof value?.anchor === "number" && typeof value.head === "number") {
      if (Number.isFinite(value.anchor) && Number.isFinite(value.head)) {
        return { anchor: value.anchor, head: value.head };
      }
    }
  } catch {
    // An unreadable selection starts at the top.
  }
  return null;
}

export default function CodeSurface({
  path,
  content,
  replaced = 0,
  onChange,
  wrapLines,
  stateKey = `quillet:editor:${path}`,
  rememberPosition = true,
  lineNumbers = true,
  fontSize,
}: CodeSurfaceProps) {
  const hostRef = useRef<HTMLDivElement>(null);
  const viewRef = useRef<EditorView | null>(null);
  const onChangeRef = useRef(onChange);
  const contentRef = useRef(content);
  const wrapCompartment = useRef(new Compartment());
  const openMenu = useContextMenu();
  useEffect(() => {
    onChangeRef.current = onChange;
    contentRef.current = content;
  });

  // Created once per file; later content from outside (a reload, a restored draft) replaces the
  // document below.
  useEffect(() => {
    const host = hostRef.current;
    if (!host) return;
    const languageCompartment = new Compartment();
    const selectionKey = `${stateKey}:selection`;
    const stored = rememberPosition ? readSelection(selectionKey) : null;
    const length = content.length;
    const clamp = (value: number) => Math.max(0, Math.min(length, value));
    const state = EditorState.create({
      doc: content,
      selection: stored
        ? EditorSelection.single(clamp(stored.anchor), clamp(stored.head))
        : undefined,
      extensions: [
        lineNumbers ? [lineNumberGutter(), highlightActiveLineGutter()] : [],
        foldGutter(),
        highlightSpecialChars(),
        history(),
        drawSelection(),
        dropCursor(),
        EditorState.allowMultipleSelections.of(true),
        indentOnInput(),
        syntaxHighlighting(defaultHighlightStyle, { fallback: true }),
        bracketMatching(),
        closeBrackets(),
        autocompletion(),
        rectangularSelection(),
        crosshairCursor(),
        highlightActiveLine(),
        highlightSelectionMatches(),
        keymap.of([
          ...closeBracketsKeymap,
          ...defaultKeymap,
          ...searchKeymap,
          ...historyKeymap,
          ...foldKeymap,
          ...completionKeymap,
        ]),
        oneDark,
        EditorView.theme({ "&": { height: "100%" }, ".cm-scroller": { overflow: "auto" } }),
        EditorView.contentAttributes.of({ "aria-label": `Edit ${path}` }),
        wrapCompartment.current.of(wrapLines ? EditorView.lineWrapping : []),
        languageCompartment.of([]),
        EditorView.updateListener.of((update) => {
          if (update.docChanged) onChangeRef.current(update.state.doc.toString());
          if (rememberPosition && update.selectionSet) {
            const main = update.state.selection.main;
            writeStored(selectionKey, JSON.stringify({ anchor: main.anchor, head: main.head }));
          }
        }),
      ],
    });
    const view = new EditorView({ state, parent: host });
    viewRef.current = view;
    let alive = true;
    loadLanguage(codeLanguage(path))
      .then((support) => {
        if (alive) view.dispatch({ effects: languageCompartment.reconfigure(support) });
      })
      .catch(() => {
        // Without its language support the file stays plain text.
      });
    let detach: (() => void) | undefined;
    if (rememberPosition) {
      view.requestMeasure({
        read: () => null,
        write: () => {
          if (alive) detach = attachScrollMemory(view.scrollDOM, `${stateKey}:code-scroll`);
        },
      });
    }
    return () => {
      alive = false;
      detach?.();
      view.destroy();
      viewRef.current = null;
    };
    // The document and the settings at creation are read once; changes arrive below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, stateKey, rememberPosition, lineNumbers]);

  useEffect(() => {
    const view = viewRef.current;
    const text = contentRef.current;
    if (!view || view.state.doc.toString() === text) return;
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
  }, [replaced]);

  useEffect(() => {
    viewRef.current?.dispatch({
      effects: wrapCompartment.current.reconfigure(wrapLines ? EditorView.lineWrapping : []),
    });
  }, [wrapLines]);

  const showMenu = (event: React.MouseEvent) => {
    const view = viewRef.current;
    if (!view) return;
    const state = view.state;
    const ranges = state.selection.ranges;
    const text = ranges.map((range) => state.sliceDoc(range.from, range.to)).join("\n");
    const empty = ranges.every((range) => range.empty);
    const readOnly = state.readOnly;
    const replace = (insert: string, userEvent: string) => {
      view.dispatch({
        changes: ranges.map((range) => ({ from: range.from, to: range.to, insert })),
        scrollIntoView: true,
        userEvent,
      });
      view.focus();
    };
    openMenu(event, "Editor actions", [
      {
        label: "Undo",
        shortcut: "Ctrl+Z",
        disabled: undoDepth(state) === 0,
        run: () => {
          undo(view);
          view.focus();
        },
      },
      {
        label: "Redo",
        shortcut: "Ctrl+Y",
        disabled: redoDepth(state) === 0,
        run: () => {
          redo(view);
          view.focus();
        },
      },
      {
        label: "Cut",
        shortcut: "Ctrl+X",
        disabled: empty || readOnly,
        run: async () => {
          await navigator.clipboard.writeText(text);
          replace("", "delete.cut");
        },
      },
      {
        label: "Copy",
        shortcut: "Ctrl+C",
        disabled: empty,
        run: async () => {
          await navigator.clipboard.writeText(text);
          view.focus();
        },
      },
      {
        label: "Paste",
        shortcut: "Ctrl+V",
        disabled: readOnly,
        run: async () => replace(await navigator.clipboard.readText(), "input.paste"),
      },
      {
        label: "Select all",
        shortcut: "Ctrl+A",
        run: () => {
          selectAll(view);
          view.focus();
        },
      },
    ]);
  };

  return (
    <div
      ref={hostRef}
      className="code-surface"
      style={fontSize ? { fontSize } : undefined}
      onContextMenu={showMenu}
    />
  );
}
