// Renders Markdown text safely: CommonMark with the GitHub extensions, raw HTML shown as text
// (HTML comments hidden), link and image addresses through the renderer's address filter. Links open nothing in the page:
// web addresses go to the default browser, everything else explains itself. Code blocks carry a
// toolbar with their language and a copy button.
import { useEffect, useRef, useState, type MouseEvent, type ReactNode } from "react";
import Markdown, { defaultUrlTransform, type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { call, errorText } from "../api/commands";
import { SELECTABLE } from "./contextActions";
import { NOT_A_WEB_URL, codeBlockLanguage, isWebUrl } from "./markdownModel";

export interface MarkdownViewProps {
  content: string;
  allowImages?: boolean;
  allowLinks?: boolean;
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

function CodeBlock({ node, children }: { node?: HastNode; children: ReactNode }) {
  const code = node?.children?.find((child) => child.tagName === "code");
  const classes = code?.properties?.className;
  const className = Array.isArray(classes) ? classes.join(" ") : undefined;
  const language = codeBlockLanguage(className);
  const [copied, setCopied] = useState(false);
  const [failed, setFailed] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => () => window.clearTimeout(timer.current), []);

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
      <pre>{children}</pre>
      {failed && (
        <p className="code-copy-error" role="alert">
          Could not copy this block. Select its text and copy it manually.
        </p>
      )}
    </div>
  );
}

const REMARK_PLUGINS = [remarkGfm];
const REHYPE_PLUGINS = [rehypeRawAsText];
const REMARK_REHYPE_OPTIONS = { footnoteLabelProperties: { className: ["footnotes-heading"] } };

export function MarkdownView({
  content,
  allowImages = true,
  allowLinks = true,
  className,
}: MarkdownViewProps) {
  const [linkError, setLinkError] = useState("");
  const rootRef = useRef<HTMLDivElement>(null);

  const openLink = (event: MouseEvent<HTMLAnchorElement>, address: string) => {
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
  };

  const components: Components = {
    pre: ({ node, children }) => (
      <CodeBlock node={node as HastNode | undefined}>{children}</CodeBlock>
    ),
    a: ({ href, children }) =>
      allowLinks ? (
        <a href={href ?? ""} onClick={(event) => openLink(event, href ?? "")}>
          {children}
        </a>
      ) : (
        <span>{children}</span>
      ),
    img: ({ src, alt }) =>
      allowImages && typeof src === "string" ? <img src={src} alt={alt ?? ""} /> : null,
  };

  return (
    <div ref={rootRef} className={["markdown-view", SELECTABLE, className ?? ""].join(" ").trim()}>
      {linkError && (
        <p className="markdown-link-error" role="alert">
          {linkError}
        </p>
      )}
      <Markdown
        remarkPlugins={REMARK_PLUGINS}
        rehypePlugins={REHYPE_PLUGINS}
        remarkRehypeOptions={REMARK_REHYPE_OPTIONS}
        urlTransform={defaultUrlTransform}
        components={components}
      >
        {content}
      </Markdown>
    </div>
  );
}
