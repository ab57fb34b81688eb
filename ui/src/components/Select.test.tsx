import { act, fireEvent, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { Modal } from "./Modal";
import { Select, type SelectOption } from "./Select";
import { placePopup } from "./selectPlacement";

const NAMES = ["Alpha", "Beta", "Red", "Reef", "Rest", "Gamma", "Delta", "Omega"];
const options = (count: number): SelectOption[] =>
  NAMES.slice(0, count).map((name) => ({ value: name.toLowerCase(), label: name }));

function Harness({ count, inDialog = false }: { count: number; inDialog?: boolean }) {
  const [value, setValue] = useState("alpha");
  const [dialogOpen, setDialogOpen] = useState(inDialog);
  const select = (
    <Select value={value} onChange={setValue} options={options(count)} ariaLabel="Colour" />
  );
  return dialogOpen ? (
    <Modal title="Pick" onClose={() => setDialogOpen(false)}>
      {select}
    </Modal>
  ) : (
    select
  );
}

describe("select control", () => {
  it.each([
    [7, false],
    [8, true],
  ])("with %d options has a search field: %s", async (count, searchable) => {
    render(<Harness count={count} />);
    await userEvent.click(screen.getByRole("combobox", { name: "Colour" }));
    expect(screen.getByRole("listbox", { name: "Colour" })).toBeInTheDocument();
    expect(screen.queryByLabelText("Search Colour options") !== null).toBe(searchable);
  });

  it("type-ahead appends within 700 ms and starts afresh after a pause", () => {
    vi.useFakeTimers();
    try {
      render(<Harness count={7} />);
      const trigger = screen.getByRole("combobox");
      const active = () =>
        document.querySelector("[role=option][data-active=true]")?.textContent ?? "";
      fireEvent.keyDown(trigger, { key: "r" });
      expect(active()).toBe("Red");
      act(() => vi.advanceTimersByTime(300));
      fireEvent.keyDown(screen.getByRole("combobox"), { key: "e" });
      expect(active()).toBe("Red");
      fireEvent.keyDown(screen.getByRole("combobox"), { key: "s" });
      expect(active()).toBe("Rest");
      act(() => vi.advanceTimersByTime(701));
      fireEvent.keyDown(screen.getByRole("combobox"), { key: "b" });
      expect(active()).toBe("Beta");
    } finally {
      vi.useRealTimers();
    }
  });

  it("searches labels and chooses with the keyboard", async () => {
    const user = userEvent.setup();
    render(<Harness count={8} />);
    await user.click(screen.getByRole("combobox"));
    await user.keyboard("meg");
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Omega"]);
    await user.keyboard("{Enter}");
    expect(screen.getByRole("combobox")).toHaveTextContent("Omega");
    expect(screen.getByRole("combobox")).toHaveFocus();
    await user.click(screen.getByRole("combobox"));
    await user.keyboard("zzz");
    expect(screen.getByText("No matching options")).toBeInTheDocument();
  });

  it("Escape inside a modal dialog closes only the select", async () => {
    const user = userEvent.setup();
    render(<Harness count={5} inDialog />);
    await user.click(screen.getByRole("combobox"));
    const dialog = screen.getByRole("dialog", { name: "Pick" });
    expect(dialog).toContainElement(screen.getByRole("listbox"));
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    expect(screen.getByRole("dialog", { name: "Pick" })).toBeInTheDocument();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
  });
});

describe("select control when disabled", () => {
  it("closes its list and does not reopen when enabled again", async () => {
    const props = { value: "a", onChange: () => {}, options: options(3), ariaLabel: "Colour" };
    const { rerender } = render(<Select {...props} />);
    await userEvent.click(screen.getByRole("combobox"));
    expect(screen.getByRole("listbox")).toBeInTheDocument();
    rerender(<Select {...props} disabled />);
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
    rerender(<Select {...props} />);
    expect(screen.queryByRole("listbox")).not.toBeInTheDocument();
  });
});

describe("popup placement", () => {
  const view = { windowWidth: 1000, windowHeight: 800, minWidth: 200 };
  it.each([
    ["room below", { left: 10, top: 100, bottom: 130, width: 300 }, 320, false, 136, 320],
    [
      "near the bottom with more room above",
      { left: 10, top: 700, bottom: 730, width: 300 },
      320,
      true,
      374,
      320,
    ],
    [
      "more room below than above keeps it below",
      { left: 10, top: 60, bottom: 90, width: 300 },
      900,
      false,
      96,
      696,
    ],
  ])("%s", (_name, box, wanted, above, top, height) => {
    expect(placePopup(box, wanted, view)).toMatchObject({ above, top, height });
  });

  it("keeps the popup inside the window", () => {
    expect(placePopup({ left: 900, top: 0, bottom: 30, width: 50 }, 100, view)).toMatchObject({
      left: 792,
      width: 200,
    });
  });
});
