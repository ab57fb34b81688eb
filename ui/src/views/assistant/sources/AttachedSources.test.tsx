// Where the focus goes when a source's Remove button goes with its source.
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useRef, useState } from "react";
import { describe, expect, it } from "vitest";
import { AttachedSources } from "./AttachedSources";
import type { AttachedSource } from "./sourceModel";

const source = (path: string): AttachedSource => ({
  id: `id:${path}`,
  path,
  directory: false,
  fileCount: 1,
  files: [path],
  warnings: [],
  projectId: "p1",
  projectName: "Website",
});

function Host() {
  const [sources, setSources] = useState(["a.md", "b.md", "c.md"].map(source));
  const box = useRef<HTMLTextAreaElement>(null);
  return (
    <>
      <AttachedSources
        sources={sources}
        removeDisabled={false}
        onRemove={(gone) => setSources((all) => all.filter((other) => other !== gone))}
        questionBox={box}
      />
      <textarea ref={box} aria-label="Your question" />
    </>
  );
}

const removeButton = (path: string) =>
  screen.getByRole("button", { name: `Remove source ${path}` });

describe("Remove source from the keyboard", () => {
  it.each(["{Enter}", "{ }"])(
    "with %s moves on to the next source's Remove, then to the question box",
    async (key) => {
      render(<Host />);
      removeButton("b.md").focus();
      await userEvent.keyboard(key);
      expect(screen.queryByRole("button", { name: "Remove source b.md" })).toBeNull();
      expect(removeButton("c.md")).toHaveFocus();
      // The last source has no next one: the question box follows the list.
      await userEvent.keyboard(key);
      expect(removeButton("a.md")).toBeInTheDocument();
      expect(screen.getByRole("textbox", { name: "Your question" })).toHaveFocus();
      removeButton("a.md").focus();
      await userEvent.keyboard(key);
      expect(screen.queryByRole("region", { name: "Included sources" })).toBeNull();
      expect(screen.getByRole("textbox", { name: "Your question" })).toHaveFocus();
      await userEvent.keyboard("typed");
      expect(screen.getByRole("textbox", { name: "Your question" })).toHaveValue("typed");
    },
  );
});
