// The access hook of a view: it reads the mode when the view opens and again for each project,
// and never shows the previous project's confirmed mode for the new one.
import { act, renderHook, waitFor } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AccessMode } from "../../../api/records";
import type { AccessCommands } from "./accessState";
import { useAssistantAccess } from "./useAssistantActions";

describe("useAssistantAccess", () => {
  it("loads per project and shows a switched project as unconfirmed from its first render", async () => {
    const modes: Record<string, AccessMode> = { p1: "full", p2: "write" };
    const answers: { projectId: string; release: () => void }[] = [];
    const commands: AccessCommands = {
      available: true,
      get: vi.fn(
        (projectId: string) =>
          new Promise<AccessMode>((resolve) =>
            answers.push({ projectId, release: () => resolve(modes[projectId] ?? "readOnly") }),
          ),
      ),
      set: vi.fn(),
    };
    const seen: { projectId: string; mode: AccessMode; loaded: boolean }[] = [];
    const { result, rerender } = renderHook(
      ({ projectId }) => {
        const access = useAssistantAccess(projectId, commands);
        seen.push({ projectId, mode: access.state.mode, loaded: access.state.loaded });
        return access;
      },
      { initialProps: { projectId: "p1" } },
    );
    expect(result.current.state).toMatchObject({ mode: "readOnly", loaded: false });
    await act(async () => answers.find((answer) => answer.projectId === "p1")?.release());
    expect(result.current.state).toMatchObject({ mode: "full", loaded: true });

    seen.length = 0;
    rerender({ projectId: "p2" });
    expect(seen[0]).toEqual({ projectId: "p2", mode: "readOnly", loaded: false });
    await waitFor(() => expect(answers.some((answer) => answer.projectId === "p2")).toBe(true));
    await act(async () => answers.find((answer) => answer.projectId === "p2")?.release());
    expect(result.current.state).toMatchObject({ mode: "write", loaded: true });
    expect(seen.every((row) => row.mode !== "full")).toBe(true);
  });
});
