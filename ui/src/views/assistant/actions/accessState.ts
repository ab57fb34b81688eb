// The project's Assistant access mode as one project view sees it. The mode is read-only until the
// back end confirms it and again after any failure, so a view that cannot read the setting never
// lets a request through as if writes were allowed. Only the latest request may change the state:
// answers that arrive after the project changed, after a newer request or after the view went
// away are dropped.
import { IN_DESKTOP_SHELL, call } from "../../../api/commands";
import type { CommandArg, CommandResult } from "../../../api/commandTypes";
import type { AccessMode } from "../../../api/records";

/** The commands the access state uses, and whether the command bridge is there at all. */
export interface AccessCommands {
  available: boolean;
  get(
    projectId: CommandArg<"get_assistant_access", "projectId">,
  ): Promise<CommandResult<"get_assistant_access">["mode"]>;
  set(
    projectId: CommandArg<"set_assistant_access", "projectId">,
    mode: CommandArg<"set_assistant_access", "mode">,
  ): Promise<CommandResult<"set_assistant_access">["mode"]>;
}

export const bridgeAccessCommands: AccessCommands = {
  available: IN_DESKTOP_SHELL,
  get: async (projectId) => (await call("get_assistant_access", { projectId })).mode,
  set: async (projectId, mode) => (await call("set_assistant_access", { projectId, mode })).mode,
};

export interface AssistantAccessState {
  mode: AccessMode;
  /** The back end confirmed `mode`; true from the start when there is no project. */
  loaded: boolean;
  /** A change is being stored. */
  saving: boolean;
  /** The last failure, or null. */
  error: unknown;
}

/** The state of a project whose mode was not read yet; loaded only when there is no project. */
export function initialState(projectId: string | null): AssistantAccessState {
  return { mode: "readOnly", loaded: projectId === null, saving: false, error: null };
}

type Listener = () => void;

/**
 * The access state of one view. The view attaches it while it is shown, tells it the project and
 * subscribes to its snapshots; `load` and `change` are its two operations.
 */
export class AssistantAccessStore {
  private project: string | null;
  private state: AssistantAccessState;
  private sequence = 0;
  private changing = false;
  private present = false;
  private readonly listeners = new Set<Listener>();

  constructor(
    projectId: string | null,
    private readonly commands: AccessCommands = bridgeAccessCommands,
  ) {
    this.project = projectId;
    this.state = initialState(projectId);
  }

  /** The project whose state the snapshots describe. */
  get projectId(): string | null {
    return this.project;
  }

  subscribe = (listener: Listener): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): AssistantAccessState => this.state;

  get bridgeAvailable(): boolean {
    return this.commands.available;
  }

  private update(change: Partial<AssistantAccessState>) {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  /** Marks the view present (answers are applied) or gone (every running request goes stale). */
  setPresent(present: boolean): void {
    this.present = present;
    if (!present) this.sequence += 1;
  }

  /**
   * Switches to another project (or none): the state returns to read-only, loaded only without a
   * project, and earlier requests go stale. The caller loads afterwards.
   */
  setProject(projectId: string | null): void {
    if (projectId === this.project) return;
    this.project = projectId;
    this.sequence += 1;
    this.update(initialState(projectId));
  }

  private isCurrent(sequence: number): boolean {
    return this.present && sequence === this.sequence;
  }

  /** Reads the mode again. Does nothing without a project or without the command bridge. */
  load = async (): Promise<void> => {
    const projectId = this.project;
    if (projectId === null || !this.commands.available) return;
    const sequence = ++this.sequence;
    this.update({ loaded: false, error: null });
    try {
      const mode = await this.commands.get(projectId);
      if (this.isCurrent(sequence)) this.update({ mode, loaded: true });
    } catch (failure) {
      if (this.isCurrent(sequence)) this.update({ mode: "readOnly", error: failure });
    }
  };

  /**
   * Stores a new mode and reads it back. A pick is ignored without a project, before the mode is
   * loaded, while another change runs, and when it equals the current mode.
   */
  change = async (mode: AccessMode): Promise<void> => {
    const projectId = this.project;
    if (projectId === null || !this.commands.available) return;
    if (!this.state.loaded || this.changing || mode === this.state.mode) return;
    const sequence = ++this.sequence;
    this.changing = true;
    this.update({ saving: true, loaded: false, error: null });
    try {
      await this.commands.set(projectId, mode);
      const stored = await this.commands.get(projectId);
      if (this.isCurrent(sequence)) this.update({ mode: stored, loaded: true });
    } catch (failure) {
      if (this.isCurrent(sequence)) this.update({ mode: "readOnly", error: failure });
    } finally {
      this.changing = false;
      if (sequence === this.sequence) this.update({ saving: false });
    }
  };
}
