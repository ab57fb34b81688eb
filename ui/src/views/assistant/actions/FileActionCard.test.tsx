// The file-action card: what it says a proposal creates or replaces, its badge per status, the
// review texts, and a decision that runs once, shows its own spinner and reports its failure.
import { render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import type { FileAction } from "../../../api/records";
import { FileActionCard } from "./FileActionCard";
import { deferred } from "../../../test/deferred";

function action(change: Partial<FileAction> = {}): FileAction {
  return {
    id: "a1",
    projectId: "p1",
    chatId: "c1",
    messageId: "m1",
    path: "docs/plan.md",
    status: "pending",
    content: "# Plan\n",
    beforeContent: null,
    expectedRevision: null,
    reason: null,
    error: null,
    createdAt: 1,
    ...change,
  };
}

function card(change: Partial<FileAction> = {}, disabled = false, onDecide = vi.fn()) {
  render(<FileActionCard action={action(change)} disabled={disabled} onDecide={onDecide} />);
  return screen.getByRole("region", { name: "File change docs/plan.md" });
}

describe("FileActionCard", () => {
  it.each<[FileAction["status"], string, boolean]>([
    ["pending", "Approval required", true],
    ["applying", "Approval required", false],
    ["applied", "Saved", false],
    ["declined", "Declined", false],
    ["failed", "Not saved", false],
  ])("shows a %s action as %s", (status, badge, asks) => {
    const region = card({ status });
    expect(region).toHaveAttribute("data-status", status);
    expect(within(region).getByText(badge)).toBeInTheDocument();
    expect(within(region).queryByRole("button", { name: "Approve once" }) !== null).toBe(asks);
    expect(within(region).queryByRole("button", { name: "Decline" }) !== null).toBe(asks);
  });

  it.each<[string, Partial<FileAction>, string, string[]]>([
    ["a new file", { beforeContent: null }, "Create file", ["Proposed content", "# Plan"]],
    [
      "an empty file",
      { beforeContent: "", content: "" },
      "Replace file",
      ["Current content when proposed", "(Empty file)", "Proposed content", "(Empty file)"],
    ],
    [
      "a file with text",
      { beforeContent: "old\n" },
      "Replace file",
      ["Current content when proposed", "old", "Proposed content", "# Plan"],
    ],
  ])("reviews %s", (_, change, kind, review) => {
    const region = card(change);
    expect(within(region).getByText(kind)).toBeInTheDocument();
    const details = region.querySelector("details");
    expect(details?.querySelector("summary")).toHaveTextContent("Review file content");
    const texts = [...(details?.querySelectorAll("h4, pre") ?? [])].map((node) =>
      node.textContent?.trim(),
    );
    expect(texts).toEqual(review);
  });

  it("runs its decision once, with a spinner, and holds both buttons meanwhile", async () => {
    const answer = deferred<boolean>();
    const onDecide = vi.fn(() => answer.promise);
    const region = card({ reason: "The assistant may only propose changes." }, false, onDecide);
    expect(within(region).getByText("The assistant may only propose changes.")).toBeVisible();
    expect(
      within(region).getByText(
        "Approve once saves this exact change. Your project access setting stays the same.",
      ),
    ).toBeVisible();
    const approve = within(region).getByRole("button", { name: "Approve once" });
    await userEvent.click(approve);
    expect(approve.querySelector(".spinner")).not.toBeNull();
    expect(approve).toBeDisabled();
    expect(within(region).getByRole("button", { name: "Decline" })).toBeDisabled();
    answer.resolve(true);
    await vi.waitFor(() => expect(approve).toBeEnabled());
    expect(approve.querySelector(".spinner")).toBeNull();
    expect(onDecide.mock.calls).toEqual([[true]]);
  });

  it("sends nothing while the view holds the card", async () => {
    const onDecide = vi.fn(() => Promise.resolve(true));
    const region = card({}, true, onDecide);
    const decline = within(region).getByRole("button", { name: "Decline" });
    expect(decline).toBeDisabled();
    await userEvent.click(decline);
    expect(onDecide).not.toHaveBeenCalled();
  });

  it("shows a failed decision routine as its own error card, and clears it on the next try", async () => {
    const onDecide = vi
      .fn<(approve: boolean) => Promise<boolean>>()
      .mockRejectedValueOnce(new Error("Could not save docs/plan.md: disk full"))
      .mockResolvedValueOnce(false);
    const region = card({}, false, onDecide);
    await userEvent.click(within(region).getByRole("button", { name: "Approve once" }));
    const alert = await within(region).findByRole("alert");
    expect(alert).toHaveTextContent("disk full");
    await userEvent.click(within(region).getByRole("button", { name: "Decline" }));
    await vi.waitFor(() => expect(within(region).queryByRole("alert")).toBeNull());
    expect(onDecide.mock.calls).toEqual([[true], [false]]);
  });

  it.each([
    ["its stored error", "Permission denied: docs/plan.md", "Permission denied"],
    ["the default sentence", null, "The file change could not be saved."],
  ])("shows a failed write with %s", (_, error, shown) => {
    const region = card({ status: "failed", error });
    expect(within(region).getByRole("alert")).toHaveTextContent(shown);
  });

  it("names a revision conflict as a changed file", () => {
    const region = card({
      status: "failed",
      error: "CONFLICT: docs/plan.md changed since this change was proposed.",
    });
    expect(within(region).getByRole("alert")).toHaveAccessibleName(
      "File changed since this proposal",
    );
  });
});
