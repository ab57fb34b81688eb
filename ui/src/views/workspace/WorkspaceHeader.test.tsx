import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import { EMPTY_SNAPSHOT } from "../../state/shellVocabulary";
import { project } from "../../test/project";
import { WorkspaceHeader } from "./WorkspaceHeader";

describe("the project tools menu", () => {
  it.each([
    { where: "with the focus on its button", keys: "", focused: "More project tools" },
    { where: "after ArrowDown", keys: "{ArrowDown}", focused: "Terminal" },
    { where: "after ArrowUp", keys: "{ArrowUp}", focused: "PowerShell" },
    { where: "after Tab into its first item", keys: "{Tab}", focused: "Terminal" },
  ])("closes on Escape $where and gives the focus to its button", async ({ keys, focused }) => {
    render(
      <WorkspaceHeader
        project={project("website")}
        label="website"
        settings={EMPTY_SNAPSHOT.settings}
        variants={[]}
        launch={() => {}}
        onProjectContextMenu={() => {}}
      />,
    );
    const button = screen.getByRole("button", { name: "More project tools" });
    await userEvent.click(button);
    expect(screen.getByRole("menu", { name: "Project tools" })).toBeInTheDocument();
    if (keys) await userEvent.keyboard(keys);
    expect(document.activeElement).toHaveAccessibleName(focused);
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("menu", { name: "Project tools" })).toBeNull();
    expect(button).toHaveFocus();
    expect(button).toHaveAttribute("aria-expanded", "false");
  });
});
