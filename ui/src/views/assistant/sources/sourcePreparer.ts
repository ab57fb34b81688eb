// The composer's source preparation: every request (typed token, lookup choice, drop, source
// request, send) joins one serial chain, so at most one permission dialog is ever open. Each
// preparation captures the composer's reset counter; once it moved (reset, chat switch, view
// closed) the preparation is stale: it changes nothing and discards what the back end prepared.
import type { PositionalCommand } from "../../../api/commandTypes";
import type { SourceApproval } from "../../../api/records";
import { idsByProject, mergeAttached, wantedPaths, type AttachedSource } from "./sourceModel";

export const ARCHIVED_SOURCES = "Restore this archived chat before including sources.";
export const NO_PROJECT_SOURCES = "Choose a project before including its files.";

/** The back-end commands a preparation uses. */
export interface SourceCommands {
  prepare: PositionalCommand<"prepare_assistant_sources", ["projectId", "paths"]>;
  /** Prepares a Word parse result, named by its id, as a source. */
  prepareWord: PositionalCommand<"prepare_word_source", ["projectId", "id"]>;
  approve: PositionalCommand<"approve_assistant_sources", ["projectId", "approvalId", "allow"]>;
  discard: PositionalCommand<"discard_assistant_sources", ["projectId", "sourceIds"]>;
}

/** What the composer lends the preparation. Every call is made on the page's thread. */
export interface PreparationHost {
  /** The view's project, used when a request names none. */
  projectId: () => string | undefined;
  /** The label stored with a project's sources. */
  projectName: (projectId: string) => string;
  /** True while the shown chat is archived. */
  archived: () => boolean;
  /** The reset counter; a view that went away must report a value it never had before. */
  generation: () => number;
  /** The latest attached list. */
  attached: () => AttachedSource[];
  setAttached: (list: AttachedSource[]) => void;
  /** Shows "Preparing sources…" while above zero. */
  setInFlight: (count: number) => void;
  clearSourceError: () => void;
  /** The view's hook before any preparation (the project's save guard). */
  beforePrepare?: () => Promise<void>;
  /** Shows the permission dialog; resolves to the user's answer. */
  askApproval: (approval: SourceApproval) => Promise<boolean>;
}

export interface PrepareRequest {
  paths: string[];
  wordResultId?: string;
  projectId?: string;
}

/** Forgets prepared sources, one command per project; failures are ignored (they expire). */
export function discardSources(commands: SourceCommands, sources: AttachedSource[]): void {
  for (const { projectId, ids } of idsByProject(sources)) {
    commands.discard(projectId, ids).catch(() => undefined);
  }
}

export class SourcePreparer {
  private chain: Promise<unknown> = Promise.resolve();
  private inFlight = 0;

  constructor(
    private readonly commands: SourceCommands,
    private readonly host: PreparationHost,
  ) {}

  /**
   * Prepares the request's paths (or Word result) after every earlier preparation settled.
   * Resolves to the new attached list; to null when nothing was added (declined, cancelled,
   * stale). Rejects with ARCHIVED_SOURCES, NO_PROJECT_SOURCES or the back end's failure.
   */
  prepare(request: PrepareRequest): Promise<AttachedSource[] | null> {
    if (this.host.archived()) return Promise.reject(new Error(ARCHIVED_SOURCES));
    const generation = this.host.generation();
    this.inFlight += 1;
    this.host.setInFlight(this.inFlight);
    this.host.clearSourceError();
    const previous = this.chain;
    const run = (async () => {
      try {
        await previous.catch(() => undefined);
        return await this.run(request, () => this.host.generation() !== generation);
      } finally {
        this.inFlight -= 1;
        this.host.setInFlight(this.inFlight);
      }
    })();
    this.chain = run.catch(() => undefined);
    return run;
  }

  private async run(request: PrepareRequest, stale: () => boolean) {
    const projectId = request.projectId ?? this.host.projectId();
    if (projectId === undefined) throw new Error(NO_PROJECT_SOURCES);
    if (stale()) return null;
    const word = request.wordResultId !== undefined;
    const wanted = wantedPaths(request.paths, this.host.attached(), projectId, word);
    if (!word && wanted.length === 0) return this.host.attached();

    let sources;
    try {
      sources = await this.negotiate(projectId, request.wordResultId, wanted, stale);
    } catch (failure) {
      if (stale()) return null;
      throw failure;
    }
    if (sources === null) return null;
    const added = sources.map((source) => ({
      ...source,
      projectId,
      projectName: this.host.projectName(projectId),
    }));
    if (stale()) {
      discardSources(this.commands, added);
      return null;
    }
    const { list, replaced } = mergeAttached(this.host.attached(), added, word ? "front" : "end");
    discardSources(this.commands, replaced);
    this.host.setAttached(list);
    this.host.clearSourceError();
    return list;
  }

  // The preparation command and its permission rounds; null when nothing is to be added.
  private async negotiate(
    projectId: string,
    wordResultId: string | undefined,
    paths: string[],
    stale: () => boolean,
  ) {
    await this.host.beforePrepare?.();
    if (stale()) return null;
    let result =
      wordResultId !== undefined
        ? await this.commands.prepareWord(projectId, wordResultId)
        : await this.commands.prepare(projectId, paths);
    while (result.status === "approvalRequired") {
      const allowed = !stale() && (await this.host.askApproval(result.approval));
      const allow = allowed && !stale();
      result = await this.commands.approve(projectId, result.approval.id, allow);
      if (!allow) {
        if (result.status === "ready") {
          this.commands
            .discard(
              projectId,
              result.sources.map((source) => source.id),
            )
            .catch(() => undefined);
        }
        return null;
      }
    }
    return result.status === "ready" ? result.sources : null;
  }
}
