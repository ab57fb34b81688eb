import { act, fireEvent, render, screen } from "@testing-library/react";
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
});
