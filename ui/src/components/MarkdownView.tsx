// Renders Markdown text safely: CommonMark with the GitHub extensions, raw HTML shown as text
// (HTML comments hidden), link and image addresses through the renderer's address filter. Links open nothing in the page:
// web addresses go to the default browser, everything else explains itself. Code blocks carry a
// toolbar with their language and a copy button; where asked, a table scrolls sideways in a box
// of its own. A code block or table box that scrolls sideways joins the tab order as a named
// region, so that the keyboard can scroll it.
//
// The elements that replace the renderer's tags are defined once, and reach the view's props
// through a context: a re-render with the same text keeps every link and code block (and a
// block's "Copied"), so a click that starts as the parent re-renders still lands.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ComponentProps,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from "react";
import Markdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { call, errorText } from "../api/commands";
import { SELECTABLE } from "./contextActions";
import { NOT_A_WEB_URL, codeBlockLanguage, isWebUrl } from "./markdownModel";
import "../styles/markdown-view.css";

export interface MarkdownViewProps {
  content: string;
  allowImages?: boolean;
  allowLinks?: boolean;
  /** Tables scroll sideways in a box of their own, for a column that must not scroll sideways. */
  scrollingTables?: boolean;
  className?: string;
}

interface HastNode {
  type: string;
  value?: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

const HTML_COMMENT = /<!--[\s\S]*?-->/g;

/**
 * Turns raw HTML nodes into text, so that HTML written in Markdown shows as written. HTML
 * comments are left out, as rendered Markdown never shows them (the page markers of a visually
 * parsed Word document are such comments).
 */
function rehypeRawAsText() {
  const visit = (node: HastNode) => {
    for (const child of node.children ?? []) {
      if (child.type === "raw") {
        child.type = "text";
        child.value = (child.value ?? "").replace(HTML_COMMENT, "");
      } else visit(child);
    }
  };
  return (tree: HastNode) => visit(tree);
}

function textOf(node: HastNode | undefined): string {
  if (!node) return "";
  if (node.type === "text") return node.value ?? "";
  return (node.children ?? []).map(textOf).join("");
}

const COPIED_MS = 2000;

/**
 * The props that make an element a region in the tab order, named `label`, while its content is
 * wider than it (kept up to date while `active`): the keyboard reaches it and its arrow keys
 * scroll it. While it is wider, the element also carries the class "scrolls-sideways", set
 * before the window draws it: inside a flexible layout the window's engine adds a sideways bar
 * only after the boxes around it have taken their heights, so they would leave the bar out (a
 * frame cuts it off) until some later layout; with the class the bar is there from the start of
 * every layout.
 */
function useSidewaysRegion(
  ref: RefObject<HTMLElement | null>,
  label: string,
  active = true,
): { role?: "region"; "aria-label"?: string; tabIndex?: number } {
  const [scrolls, setScrolls] = useState(false);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!active || !element || typeof ResizeObserver === "undefined") return;
    const measure = () => {
      const wider = element.scrollWidth > element.clientWidth;
      element.classList.toggle("scrolls-sideways", wider);
      setScrolls(wider);
    };
    const resized = new ResizeObserver(measure);
    resized.observe(element, { box: "border-box" });
    if (element.firstElementChild) resized.observe(element.firstElementChild);
    // A code block's text lies in an inline element, which has no box to observe: when an edit
    // makes its long line short, the block keeps its size and no resize is reported. The text
    // itself is watched instead.
    const edited = new MutationObserver(measure);
    edited.observe(element, { childList: true, characterData: true, subtree: true });
    return () => {
      resized.disconnect();
      edited.disconnect();
    };
  }, [ref, active]);
  return scrolls ? { role: "region", "aria-label": label, tabIndex: 0 } : {};
}

function CodeBlock({ node, children }: { node?: HastNode; children: ReactNode }) {
  const code = node?.children?.find((child) => child.tagName === "code");
  const classes = code?.properties?.className;
  const className = Array.isArray(classes) ? classes.join(" ") : undefined;
  const language = codeBlockLanguage(className);
  const [copied, setCopied] = useState(false);
  const [failed, setFailed] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  const preRef = useRef<HTMLPreElement>(null);
  const region = useSidewaysRegion(preRef, "Wide code block");

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(textOf(code));
      setFailed(false);
      setCopied(true);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setCopied(false), COPIED_MS);
    } catch {
      setFailed(true);
    }
  };

  return (
    <div className="code-block">
      <div className="code-block-bar">
        <span>{language.label}</span>
        <button
          type="button"
          className="code-copy"
          aria-label={`Copy ${language.copyName}`}
          onClick={() => void copy()}
        >
          {copied ? "Copied" : "Copy"}
        </button>
      </div>
      <pre ref={preRef} {...region}>
        {children}
      </pre>
      {failed && (
        <p className="code-copy-error" role="alert">
          Could not copy this block. Select its text and copy it manually.
        </p>
      )}
    </div>
  );
}

interface MarkdownOptions {
  allowImages: boolean;
  allowLinks: boolean;
  scrollingTables: boolean;
  openLink: (event: MouseEvent<HTMLAnchorElement>, address: string) => void;
}

const OptionsContext = createContext<MarkdownOptions>({
  allowImages: false,
  allowLinks: false,
  scrollingTables: false,
  openLink: () => {},
});

function MarkdownLink({ href, children }: ComponentProps<"a">) {
  const { allowLinks, openLink } = useContext(OptionsContext);
  return allowLinks ? (
    <a href={href ?? ""} onClick={(event) => openLink(event, href ?? "")}>
      {children}
    </a>
  ) : (
    <span>{children}</span>
  );
}

function MarkdownImage({ src, alt }: ComponentProps<"img">) {
  const { allowImages } = useContext(OptionsContext);
  return allowImages && typeof src === "string" ? <img src={src} alt={alt ?? ""} /> : null;
}

/**
 * A table, in a box that scrolls sideways when the view asks for it. While it scrolls the box
 * joins the tab order, so that the keyboard can scroll it too.
 */
function MarkdownTable({ children }: ComponentProps<"table">) {
  const { scrollingTables } = useContext(OptionsContext);
  const boxRef = useRef<HTMLDivElement>(null);
  const region = useSidewaysRegion(boxRef, "Wide table", scrollingTables);
  if (!scrollingTables) return <table>{children}</table>;
  return (
    <div ref={boxRef} className="markdown-table-box" {...region}>
      <table>{children}</table>
    </div>
  );
}

const COMPONENTS: Components = {
  pre: ({ node, children }) => (
    <CodeBlock node={node as HastNode | undefined}>{children}</CodeBlock>
  ),
  a: MarkdownLink,
  img: MarkdownImage,
  table: MarkdownTable,
};
const REMARK_PLUGINS = [remarkGfm];
const REHYPE_PLUGINS = [rehypeRawAsText];
const REMARK_REHYPE_OPTIONS = { footnoteLabelProperties: { className: ["footnotes-heading"] } };

export function MarkdownView({
  content,
  allowImages = true,
  allowLinks = true,
  scrollingTables = false,
  className,
}: MarkdownViewProps) {
  const [linkError, setLinkError] = useState("");
  const rootRef = useRef<HTMLDivElement>(null);

  const openLink = useCallback((event: MouseEvent<HTMLAnchorElement>, address: string) => {
    event.preventDefault();
    if (address.startsWith("#")) {
      // Footnote references and their back links move within the rendered text.
      const target = rootRef.current?.querySelector(`[id="${CSS.escape(address.slice(1))}"]`);
      target?.scrollIntoView({ block: "nearest" });
      return;
    }
    if (!isWebUrl(address)) {
      setLinkError(NOT_A_WEB_URL);
      return;
    }
    setLinkError("");
    call("open_external_url", { url: address }).catch((failure: unknown) =>
      setLinkError(errorText(failure)),
    );
  }, []);
  const options = useMemo(
    () => ({ allowImages, allowLinks, scrollingTables, openLink }),
    [allowImages, allowLinks, scrollingTables, openLink],
  );

  return (
    <div ref={rootRef} className={["markdown-view", SELECTABLE, className ?? ""].join(" ").trim()}>
      {linkError && (
        <p className="markdown-link-error" role="alert">
          {linkError}
        </p>
      )}
      <OptionsContext.Provider value={options}>
        <Markdown
          remarkPlugins={REMARK_PLUGINS}
          rehypePlugins={REHYPE_PLUGINS}
          remarkRehypeOptions={REMARK_REHYPE_OPTIONS}
          urlTransform={defaultUrlTransform}
          components={COMPONENTS}
        >
          {content}
        </Markdown>
      </OptionsContext.Provider>
    </div>
  );
}
