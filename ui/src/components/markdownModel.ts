// The Markdown view's rules for links and code blocks: which link addresses may open in the
// browser, and how a code block names its language.

export const NOT_A_WEB_URL = "This link is not a web URL. Open local files through the Files view.";

/** True when a link address begins with "http://" or "https://", ignoring case. */
export function isWebUrl(address: string): boolean {
  return /^https?:\/\//i.test(address);
}

export interface CodeBlockLanguage {
  /** Shown in the block's toolbar. */
  label: string;
  /** Follows "Copy " in the copy button's name. */
  copyName: string;
}

/** The language of a code block from its class list ("language-…"), as the toolbar names it. */
export function codeBlockLanguage(className: string | undefined): CodeBlockLanguage {
  const match = /(?:^|\s)language-(\S+)/.exec(className ?? "");
  const name = match?.[1];
  if (!name) return { label: "Code", copyName: "code" };
  if (/^(md|markdown)$/i.test(name)) return { label: "Markdown", copyName: "Markdown" };
  return { label: name, copyName: name };
}
