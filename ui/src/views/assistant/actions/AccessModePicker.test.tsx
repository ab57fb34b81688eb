// The access picker over a real access state: held until the mode is confirmed, a pick of the
// current mode sends nothing, and full access is stored at once without a confirmation.
import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { AccessMode } from "../../../api/records";
import type { AccessCommands } from "./accessState";
import { ACCESS_CHECKING_TEXT, ACCESS_MODES, AccessModePicker } from "./AccessModePicker";
import { useAssistantAccess } from "./useAssistantActions";

function Harness({ commands, blocked }: { commands: AccessCommands; blocked: boolean }) {
  const access = useAssistantAccess("p1", commands);
  return <AccessModePicker access={access} blocked={blocked} />;
}

function backEnd(first: Promise<AccessMode>) {
  let stored: AccessMode = "readOnly";
  let reads = 0;
  const commands: AccessCommands = {
    available: true,
    get: vi.fn(() => (reads++ === 0 ? first : Promise.resolve(stored))),
    set: vi.fn((_: string, mode: AccessMode) => {
      stored = mode;
      return Promise.resolve(mode);
    }),
  };
  return commands;
}

const description = (mode: AccessMode) =>
  ACCESS_MODES.find((entry) => entry.value === mode)?.description;

describe("AccessModePicker", () => {
  it("waits for the confirmed mode, then stores a new pick without asking", async () => {
    let release!: (mode: AccessMode) => void;
    const commands = backEnd(new Promise((resolve) => (release = resolve)));
    render(<Harness commands={commands} blocked={false} />);
    const picker = screen.getByRole("combobox", { name: "Assistant access" });
    expect(picker).toBeDisabled();
    expect(picker).toHaveAttribute("title", ACCESS_CHECKING_TEXT);

    await act(async () => release("readOnly"));
    expect(picker).toBeEnabled();
    expect(picker).toHaveAttribute("title", description("readOnly"));
    expect(picker).toHaveTextContent("Read only access");

    await userEvent.click(picker);
    expect(screen.getAllByRole("option").map((option) => option.textContent)).toEqual(
      ACCESS_MODES.map((mode) => `${mode.label}${mode.description}`),
    );
    await userEvent.click(screen.getByRole("option", { name: /Read only access/ }));
    expect(commands.set).not.toHaveBeenCalled();

    await userEvent.click(picker);
    await userEvent.click(screen.getByRole("option", { name: /Full access/ }));
    await waitFor(() => expect(picker).toHaveAttribute("title", description("full")));
    expect(picker).toHaveTextContent("Full access");
    expect(screen.queryByRole("dialog")).not.toBeInTheDocument();
    expect(commands.set).toHaveBeenCalledExactlyOnceWith("p1", "full");
  });

  it.each<[string, () => Promise<AccessMode>, boolean, string | undefined]>([
    ["the view holds it", () => Promise.resolve("write"), true, description("write")],
    [
      "the mode could not be read",
      () => Promise.reject(new Error("locked")),
      false,
      ACCESS_CHECKING_TEXT,
    ],
  ])("stays disabled while %s", async (_, first, blocked, title) => {
    const commands = backEnd(first());
    render(<Harness commands={commands} blocked={blocked} />);
    const picker = screen.getByRole("combobox", { name: "Assistant access" });
    // The title tells that the read has finished (a confirmed mode shows its description).
    await waitFor(() => expect(commands.get).toHaveBeenCalled());
    await act(() => Promise.resolve());
    expect(picker).toHaveAttribute("title", title);
    expect(picker).toBeDisabled();
  });
});
