import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { ModelCombobox } from "./ModelCombobox";

const OPTIONS = ["alpha", "beta", "gamma", "alpine"];

function Harness({ onSubmit, onOpen }: { onSubmit: () => void; onOpen?: () => void }) {
  const [value, setValue] = useState("");
  return (
    <form
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      <ModelCombobox
        label="Model"
        value={value}
        onChange={setValue}
        options={OPTIONS}
        onOpen={onOpen}
      />
      <button type="button">Elsewhere</button>
    </form>
  );
}

const input = () => screen.getByRole("combobox", { name: "Model" });
const shown = () => screen.queryAllByRole("option").map((option) => option.textContent);

describe("model combobox", () => {
  it.each([
    ["typing filters", "al", ["alpha", "alpine"]],
    ["typing then Down shows every option", "al{ArrowDown}", OPTIONS],
    ["Escape closes", "al{Escape}", []],
    ["moving on closes", "al{Tab}{Tab}", []],
  ])("%s", async (_, keys, options) => {
    render(<Harness onSubmit={() => undefined} />);
    await userEvent.click(input());
    await userEvent.keyboard(keys);
    expect(shown()).toEqual(options);
  });

  it("Enter takes the first option while open and submits only while closed", async () => {
    const onSubmit = vi.fn();
    render(<Harness onSubmit={onSubmit} />);
    await userEvent.type(input(), "PINE{Enter}");
    expect(input()).toHaveValue("alpine");
    expect(shown()).toEqual([]);
    expect(onSubmit).not.toHaveBeenCalled();
    await userEvent.keyboard("{Enter}");
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it("Enter with nothing matching keeps the typed text and submits", async () => {
    const onSubmit = vi.fn();
    render(<Harness onSubmit={onSubmit} />);
    await userEvent.type(input(), "custom-id{Enter}");
    expect(input()).toHaveValue("custom-id");
    expect(onSubmit).toHaveBeenCalledTimes(1);
  });

  it("the toggle opens the whole list; a click takes an option and keeps the focus", async () => {
    const onOpen = vi.fn();
    render(<Harness onSubmit={() => undefined} onOpen={onOpen} />);
    await userEvent.type(input(), "gam");
    await userEvent.click(screen.getByRole("option", { name: "gamma" }));
    expect(input()).toHaveValue("gamma");
    expect(input()).toHaveFocus();
    await userEvent.click(screen.getByRole("button", { name: "Show Model options" }));
    expect(shown()).toEqual(OPTIONS);
    expect(screen.getByRole("option", { name: "gamma" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("button", { name: "Hide Model options" })).toBeInTheDocument();
    expect(onOpen).toHaveBeenCalledTimes(2);
  });
});
