import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { MarkdownView } from "./MarkdownView";
import { NOT_A_WEB_URL, codeBlockLanguage, isWebUrl } from "./markdownModel";

describe("link classification", () => {
  it.each([
    ["https://example.org/a", true],
    ["HTTP://EXAMPLE.ORG", true],
    ["http:/missing-slash", false],
    ["notes.md", false],
    ["mailto:a@b.c", false],
    ["", false],
    ["ftp://example.org", false],
  ])("%s is a web URL: %s", (address, expected) => {
    expect(isWebUrl(address)).toBe(expected);
  });

  it.each([
    [undefined, "Code", "code"],
    ["language-js", "js", "js"],
    ["language-MD", "Markdown", "Markdown"],
    ["language-markdown extra", "Markdown", "Markdown"],
    ["language-TypeScript", "TypeScript", "TypeScript"],
  ])("code block class %s reads %s", (className, label, copyName) => {
    expect(codeBlockLanguage(className)).toEqual({ label, copyName });
  });
});

describe("MarkdownView", () => {
  it("shows raw HTML as text and names the footnotes", () => {
    const { container } = render(
      <MarkdownView content={"Some <b>bold</b> text.[^1]\n\n[^1]: The note."} />,
    );
    expect(container.querySelector("b")).toBeNull();
    expect(container.textContent).toContain("<b>bold</b>");
    expect(screen.getByRole("heading", { level: 2, name: "Footnotes" })).toBeVisible();
  });

  it("hides HTML comments, in blocks and inline, and keeps the HTML around them as text", () => {
    const { container } = render(
      <MarkdownView
        content={
          "<!-- Word page 1 -->\n\n# One\n\n<!-- Word page 2 -->\n\nTwo <!-- note --><i>x</i>\n\n<!-- open"
        }
      />,
    );
    expect(screen.getByRole("heading", { level: 1, name: "One" })).toBeVisible();
    expect(container.textContent).not.toMatch(/Word page|note/);
    expect(container.textContent).toContain("Two <i>x</i>");
    // An unclosed comment is no comment: it shows as written.
    expect(container.textContent).toContain("<!-- open");
  });

  it("refuses links that are no web URL, including filtered ones", () => {
    render(<MarkdownView content={"[local](notes.md) and [bad](javascript:alert(1))"} />);
    const bad = screen.getByText("bad").closest("a");
    expect(bad?.getAttribute("href")).toBe("");
    fireEvent.click(screen.getByRole("link", { name: "local" }));
    expect(screen.getByRole("alert")).toHaveTextContent(NOT_A_WEB_URL);
  });

  it("shows links as text and drops images when they are not allowed", () => {
    const { container } = render(
      <MarkdownView
        content={"[site](https://example.org) ![pic](a.png)"}
        allowLinks={false}
        allowImages={false}
      />,
    );
    expect(screen.queryByRole("link")).toBeNull();
    expect(container.textContent).toContain("site");
    expect(container.querySelector("img")).toBeNull();
  });

  it("copies a code block and reads Copied for two seconds", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<MarkdownView content={"```js\nconst a = 1;\n```"} />);
    const button = screen.getByRole("button", { name: "Copy js" });
    await act(async () => {
      fireEvent.click(button);
      await Promise.resolve();
    });
    expect(writeText).toHaveBeenCalledWith("const a = 1;\n");
    expect(button).toHaveTextContent("Copied");
    act(() => vi.advanceTimersByTime(2000));
    expect(button).toHaveTextContent("Copy");
    vi.useRealTimers();
  });

  it("keeps its links and code blocks through a re-render with the same text", async () => {
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    // A parent that re-renders for a reason of its own, as the editor does when the focus moves.
    const Parent = ({ label }: { label: string }) => (
      <section aria-label={label}>
        <MarkdownView content={"[local](notes.md)\n\n```js\nconst a = 1;\n```"} />
      </section>
    );
    const { rerender } = render(<Parent label="Editor font size" />);
    const link = screen.getByRole("link", { name: "local" });
    const copy = screen.getByRole("button", { name: "Copy js" });
    await act(async () => {
      fireEvent.click(copy);
      await Promise.resolve();
    });
    expect(copy).toHaveTextContent("Copied");

    rerender(<Parent label="Preview font size" />);
    expect(screen.getByRole("region", { name: "Preview font size" })).toBeVisible();
    expect(screen.getByRole("link", { name: "local" })).toBe(link);
    expect(link.isConnected).toBe(true);
    expect(screen.getByRole("button", { name: "Copy js" })).toBe(copy);
    expect(copy).toHaveTextContent("Copied");
    // The kept link still answers with the view's handler.
    fireEvent.click(link);
    expect(screen.getByRole("alert")).toHaveTextContent(NOT_A_WEB_URL);
  });

  describe("tables and code blocks", () => {
    const TABLE = "| a | b |\n| --- | --- |\n| 1 | 2 |";
    afterEach(() => {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    });

    it("leave a table as it is unless the view scrolls tables in a box", () => {
      const { container } = render(<MarkdownView content={TABLE} />);
      expect(container.querySelector("table")?.parentElement).toHaveClass("markdown-view");
      expect(container.querySelector(".markdown-table-box")).toBeNull();
    });

    // Every box measures itself when it is observed, as the browser's observer does, and its
    // content is `scrollWidth` px wide in 400 px.
    const measure = (scrollWidth: number) => {
      vi.stubGlobal(
        "ResizeObserver",
        class {
          constructor(private readonly measure: () => void) {}
          observe() {
            this.measure();
          }
          disconnect() {}
        },
      );
      vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(400);
      vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockReturnValue(scrollWidth);
    };
    const CODE = "```\nconst a = 1;\n```";

    it.each([
      ["wider than their boxes keep their bars and join the tab order as named regions", 900, true],
      ["that fit their boxes leave both as they are", 400, false],
    ])("%s", (_, scrollWidth, wider) => {
      measure(scrollWidth);
      const { container } = render(
        <MarkdownView content={`${TABLE}\n\n${CODE}`} scrollingTables />,
      );
      const box = container.querySelector(".markdown-table-box");
      const pre = container.querySelector("pre");
      expect(box?.firstElementChild?.tagName).toBe("TABLE");
      expect(screen.getByRole("table")).toBeVisible();
      expect(screen.queryByRole("region", { name: "Wide table" }) !== null).toBe(wider);
      expect(screen.queryByRole("region", { name: "Wide code block" }) !== null).toBe(wider);
      for (const element of [box, pre]) {
        expect(element?.getAttribute("tabindex")).toBe(wider ? "0" : null);
        expect(element?.classList.contains("scrolls-sideways")).toBe(wider);
      }
    });

    // Edited in Split, a block's text changes while the block keeps its size: no resize tells.
    it("follow a code block's text as it grows wider than the block and back", async () => {
      measure(900);
      const long = "```\n" + "x".repeat(300) + "\n```";
      const { rerender } = render(<MarkdownView content={long} />);
      const pre = screen.getByRole("region", { name: "Wide code block" });
      for (const [content, width, wider] of [
        ["```\nx = 1\n```", 400, false],
        [long, 900, true],
      ] as const) {
        vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockReturnValue(width);
        rerender(<MarkdownView content={content} />);
        await waitFor(() => expect(pre.classList.contains("scrolls-sideways")).toBe(wider));
        expect(pre.getAttribute("role")).toBe(wider ? "region" : null);
        expect(pre.getAttribute("tabindex")).toBe(wider ? "0" : null);
      }
      // The same block throughout: no new element measured itself on mounting.
      expect(screen.getByRole("region", { name: "Wide code block" })).toBe(pre);
    });

    it("make a wide code block a region in the tab order where tables have no box too", () => {
      measure(900);
      render(<MarkdownView content={CODE} />);
      const region = screen.getByRole("region", { name: "Wide code block" });
      expect(region.tagName).toBe("PRE");
      expect(region).toHaveAttribute("tabindex", "0");
    });
  });
});
