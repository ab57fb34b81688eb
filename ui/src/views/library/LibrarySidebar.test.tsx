import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { Project } from "../../api/records";
import { EMPTY_SNAPSHOT } from "../../state/shellVocabulary";
import { project as baseProject } from "../../test/project";
import { LibrarySidebar } from "./LibrarySidebar";

// The sidebar's cases start from pinned projects.
function project(id: string, fields: Partial<Project> = {}): Project {
  return baseProject(id, { pinned: true, ...fields });
}

function renderSidebar(filter: string, projects: Project[]) {
  return render(
    <LibrarySidebar
      sources={EMPTY_SNAPSHOT.sources}
      projects={projects}
      indexStatus={EMPTY_SNAPSHOT.indexStatus}
      view="dashboard"
      selectedProjectId={null}
      selectedIntegrationId={null}
      workspaces={[]}
      filter={filter}
      onFilterChange={() => {}}
    />,
  );
}

afterEach(() => localStorage.clear());

describe("pinned section", () => {
  it.each([
    { filter: "web", open: true, stored: "true", hint: null },
    { filter: "", open: false, stored: "false", hint: null },
    { filter: "zzz", open: true, stored: "true", hint: "No pinned projects match." },
  ])("with the filter '$filter' and a folded section", async ({ filter, open, stored, hint }) => {
    localStorage.setItem("quillet.pinned-folded", "true");
    renderSidebar(filter, [project("website"), project("webshop", { hidden: true })]);
    const toggle = screen.getByRole("button", { name: /^Pinned/ });
    expect(toggle).toHaveAttribute("aria-expanded", String(open));
    await userEvent.click(toggle);
    expect(localStorage.getItem("quillet.pinned-folded")).toBe(stored);
    if (hint) expect(screen.getByText(hint)).toBeInTheDocument();
  });

  it("offers every pinned project beyond the shown ones through View all", async () => {
    localStorage.setItem("quillet.pinned-folded", "false");
    const pinned = ["a", "b", "c", "d", "e", "f", "g"].map((id) => project(id));
    renderSidebar("", pinned);
    const viewAll = screen.getByRole("button", { name: "View all 7 pinned projects" });
    expect(viewAll).toHaveTextContent("+4");
    await userEvent.click(viewAll);
    const panel = screen.getByRole("dialog", { name: "All pinned projects" });
    expect(panel.querySelectorAll(".project-entry")).toHaveLength(7);
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog", { name: "All pinned projects" })).toBeNull();
  });
});

describe("library pane", () => {
  it.each([
    { filter: "", projects: [], hint: "Add a source to get started." },
    { filter: "   ", projects: [], hint: "No projects match." },
  ])("shows '$hint'", ({ filter, projects, hint }) => {
    renderSidebar(filter, projects);
    expect(screen.getByText(hint)).toBeInTheDocument();
  });
});
