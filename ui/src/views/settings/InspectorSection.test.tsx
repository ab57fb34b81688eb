// The Project inspector section's form limits: at most 20 profiles, at least one, and at most
// eight Markdown attachments per profile.
import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import type { InspectorProfile, Settings } from "../../api/records";
import { EMPTY_SNAPSHOT } from "../../state/shellVocabulary";
import { InspectorSection } from "./InspectorSection";

function profiles(count: number, attachments: number): InspectorProfile[] {
  return Array.from({ length: count }, (_, n) => ({
    id: `profile-${n}`,
    name: `Profile ${n}`,
    prompt: "Draft a PROJECT.md overview.",
    templates: Array.from({ length: attachments }, (_, at) => `# Part ${at + 1}`),
  }));
}

function Section({ initial }: { initial: Settings }) {
  const [working, setWorking] = useState(initial);
  return (
    <InspectorSection working={working} setWorking={setWorking} busy={false} onSave={() => {}} />
  );
}

function renderWith(count: number, attachments: number) {
  const settings: Settings = {
    ...EMPTY_SNAPSHOT.settings,
    inspector: {
      outputTokens: 50_000,
      timeoutMinutes: 45,
      defaultProfileId: "profile-0",
      profiles: profiles(count, attachments),
      excludePatterns: [],
    },
  };
  render(<Section initial={settings} />);
}

const button = (name: string) => screen.getByRole("button", { name });

describe("InspectorSection limits", () => {
  it.each([
    // profiles, attachments of the shown one, New profile, Remove profile, Add attachment enabled
    [1, 0, true, false, true],
    [2, 7, true, true, true],
    [19, 8, true, true, false],
    [20, 3, false, true, true],
  ])("with %i profiles and %i attachments", (count, attachments, canAdd, canRemove, canAttach) => {
    renderWith(count, attachments);
    expect(button("New profile").hasAttribute("disabled")).toBe(!canAdd);
    expect(button("Remove profile").hasAttribute("disabled")).toBe(!canRemove);
    expect(button("Add Markdown attachment").hasAttribute("disabled")).toBe(!canAttach);
  });

  it("stops adding at the limits reached by clicking", async () => {
    renderWith(19, 7);
    await userEvent.click(button("Add Markdown attachment"));
    expect(screen.getAllByRole("textbox", { name: /^Markdown template \d+$/ })).toHaveLength(8);
    expect(button("Add Markdown attachment")).toBeDisabled();
    await userEvent.click(button("New profile"));
    expect(button("New profile")).toBeDisabled();
    // The new profile is shown, without attachments, so attaching is possible again.
    expect(screen.getByRole("textbox", { name: "Profile name" })).toHaveValue("New profile");
    expect(button("Add Markdown attachment")).toBeEnabled();
  });
});
