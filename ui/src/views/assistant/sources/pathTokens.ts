// The path tokens of a question: "@" or "/" at the start of the text or after a blank, then either
// a double-quoted path that may hold spaces or a path without blanks. The open token (the one the
// caret ends) drives the lookup; the complete tokens name the sources a question sends. A slash
// inside a word ("and/or") is never a token, so ordinary prose stays prose.

export interface OpenToken {
  /** Position of the "@" or "/". */
  start: number;
  /** Position right after the token's last typed character (the caret). */
  end: number;
  path: string;
  quoted: boolean;
  /** Start and path joined by ":"; the lookup's dismissed key compares against it. */
  key: string;
}

export interface CompleteToken {
  start: number;
  end: number;
  path: string;
}

// A quoted path may not hold a quote or a line break; an unquoted one stops at blanks, quotes
// and angle brackets.
const OPEN_AT_END = /(?:^|\s)([@/])(?:"([^"\r\n]*)|([^\s"<>]*))$/;
const UNQUOTED_CHAR = /[^\s"<>]/;
const COMPLETE = /(^|\s)([@/])(?:"([^"\r\n]+)"|([^\s"<>]+))/g;
const TRAILING_PUNCTUATION = /[.,;!?)\]}]+$/;

/**
 * The token that ends at the caret, or null. Inside a quoted token the closing quote is not yet
 * typed; an unquoted token whose path goes on after the caret does not end there.
 */
export function openToken(text: string, caret: number): OpenToken | null {
  const before = text.slice(0, caret);
  const match = OPEN_AT_END.exec(before);
  if (!match) return null;
  const quoted = match[2] !== undefined;
  if (!quoted && UNQUOTED_CHAR.test(text.charAt(caret))) return null;
  const path = (quoted ? match[2] : match[3]) ?? "";
  const start = caret - path.length - (quoted ? 2 : 1);
  return { start, end: caret, path, quoted, key: `${start}:${path}` };
}

/**
 * Every complete token of a text in order: a quoted path with its closing quote and at least one
 * character, or an unquoted path that is not empty once trailing ".,;!?)]}" are removed (so that
 * "see report.md)." names report.md).
 */
export function completeTokens(text: string): CompleteToken[] {
  const tokens: CompleteToken[] = [];
  for (const match of text.matchAll(COMPLETE)) {
    const start = match.index + (match[1] ?? "").length;
    const end = match.index + match[0].length;
    const path = match[3] ?? (match[4] ?? "").replace(TRAILING_PUNCTUATION, "");
    if (path !== "") tokens.push({ start, end, path });
  }
  return tokens;
}

/** The text with the token's characters removed, and where the caret goes (the token's start). */
export function removeToken(text: string, token: OpenToken): { text: string; caret: number } {
  return { text: text.slice(0, token.start) + text.slice(token.end), caret: token.start };
}

/**
 * The text with the token replaced by "@", the label and "/" (a quote after "@" when the label
 * holds a blank, so the path may go on with spaces), and the caret behind it.
 */
export function completeProjectToken(
  text: string,
  token: OpenToken,
  label: string,
): { text: string; caret: number } {
  const replacement = /\s/.test(label) ? `@"${label}/` : `@${label}/`;
  return {
    text: text.slice(0, token.start) + replacement + text.slice(token.end),
    caret: token.start + replacement.length,
  };
}
