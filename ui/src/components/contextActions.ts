// The actions of the page-wide context menu: text actions for fields, document actions for
// selectable content, and the link action. They act on the element that was right-clicked.
import type { MenuAction } from "./Menu";

export const PASTE_REFUSED = "Unable to insert text. Use the keyboard paste shortcut.";

const TEXT_INPUT_TYPES = new Set(["text", "search", "url", "email", "tel", "password", "number"]);

/**
 * The class of content in which the user may select and copy text. Views that render such content
 * (rendered Markdown among them) take it from here, so the page-wide menu always finds them.
 */
export const SELECTABLE = "selectable";

/** Content in which the user may select and copy text. */
export const SELECTABLE_CONTENT = `.${SELECTABLE}, [data-selectable], [role=alert], .inline-error, .editor-notice`;

export type TextField = HTMLInputElement | HTMLTextAreaElement;

/** The text field around a target, when it is a text input or a text area. */
export function textFieldOf(target: Element): TextField | undefined {
  const field = target.closest("input, textarea");
  if (field instanceof HTMLTextAreaElement) return field;
  if (field instanceof HTMLInputElement && TEXT_INPUT_TYPES.has(field.type)) return field;
  return undefined;
}

function selectionRange(field: TextField): [number, number] {
  try {
    return [field.selectionStart ?? 0, field.selectionEnd ?? 0];
  } catch {
    // Number fields have no selection API.
    return [0, 0];
  }
}

async function writeClipboard(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

/** The "Text actions" of a field, with the selection it had when the menu opened. */
export function textActions(field: TextField): MenuAction[] {
  const [start, end] = selectionRange(field);
  const restore = () => {
    field.focus();
    try {
      field.setSelectionRange(start, end);
    } catch {
      // Fields without a selection API keep the caret where it is.
    }
  };
  const editable = !field.readOnly && !field.disabled;
  const copyable = end > start && !(field instanceof HTMLInputElement && field.type === "password");
  const selected = () => field.value.slice(start, end);
  const insert = (text: string) => {
    if (!document.execCommand("insertText", false, text)) throw new Error(PASTE_REFUSED);
  };
  return [
    {
      label: "Undo",
      shortcut: "Ctrl+Z",
      disabled: !editable,
      run: () => (restore(), document.execCommand("undo")),
    },
    {
      label: "Redo",
      shortcut: "Ctrl+Y",
      disabled: !editable,
      run: () => (restore(), document.execCommand("redo")),
    },
    {
      label: "Cut",
      shortcut: "Ctrl+X",
      disabled: !editable || !copyable,
      run: async () => {
        restore();
        await writeClipboard(selected());
        restore();
        if (!document.execCommand("delete")) throw new Error(PASTE_REFUSED);
      },
    },
    {
      label: "Copy",
      shortcut: "Ctrl+C",
      disabled: !copyable,
      run: async () => {
        restore();
        await writeClipboard(selected());
      },
    },
    {
      label: "Paste",
      shortcut: "Ctrl+V",
      disabled: !editable,
      run: async () => {
        restore();
        const text = await navigator.clipboard.readText();
        restore();
        insert(text);
      },
    },
    {
      label: "Select all",
      shortcut: "Ctrl+A",
      disabled: field.disabled,
      run: () => (field.focus(), field.select()),
    },
  ];
}

/** The "Document actions" of selectable content. */
export function documentActions(content: Element): MenuAction[] {
  const selection = window.getSelection();
  const inside =
    selection !== null &&
    !selection.isCollapsed &&
    selection.anchorNode !== null &&
    content.contains(selection.anchorNode) &&
    selection.focusNode !== null &&
    content.contains(selection.focusNode);
  const text = inside ? selection.toString() : "";
  return [
    {
      label: "Copy",
      shortcut: "Ctrl+C",
      disabled: !inside,
      run: () => writeClipboard(text),
    },
    {
      label: "Select all",
      shortcut: "Ctrl+A",
      run: () => {
        const range = document.createRange();
        range.selectNodeContents(content);
        const current = window.getSelection();
        current?.removeAllRanges();
        current?.addRange(range);
      },
    },
  ];
}

/** The "Copy link address" action of a link. */
export function linkAction(link: HTMLAnchorElement): MenuAction {
  return { label: "Copy link address", run: () => writeClipboard(link.href) };
}
