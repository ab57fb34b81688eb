// The chats of one assistant scope (a project, or the global assistant when the project id is
// null) as the back end last listed them, with the shown chat and its messages. The back end is
// the only store of chats: every operation is followed by a reload, and the "assistant-changed"
// event of this scope reloads too. Loads carry sequence numbers so only the latest one counts.
import { useSyncExternalStore } from "react";
import {
  IN_DESKTOP_SHELL,
  call,
  errorText,
  listenEvent,
  toAppError,
  type AppError,
  type CommandName,
  type EventMap,
} from "../../api/commands";
import type { CommandArgs, CommandResult } from "../../api/commandTypes";
import type { ChatSummary, ChatView } from "../../api/records";
import type { Unsubscribe } from "../../api/shell";

/** The commands and the event a scope uses, and whether the command bridge is there at all. */
export interface ChatBridge {
  available: boolean;
  invoke<K extends CommandName>(command: K, args: CommandArgs<K>): Promise<CommandResult<K>>;
  listen(handler: (payload: EventMap["assistant-changed"]) => void): Promise<Unsubscribe>;
}

const desktopBridge: ChatBridge = {
  available: IN_DESKTOP_SHELL,
  invoke: <K extends CommandName>(command: K, args: CommandArgs<K>) =>
    (call as (name: K, value: CommandArgs<K>) => Promise<CommandResult<K>>)(command, args),
  listen: (handler) => listenEvent("assistant-changed", handler),
};

export interface ChatScopeState {
  /** The scope's chats as `list_chats` returned them (newest first). */
  chats: ChatSummary[];
  /** The shown chat with its messages, or null. */
  thread: ChatView | null;
  /** True until the first load has finished; false from the start without the bridge. */
  loading: boolean;
  /** True while one of the scope's operations runs. */
  busy: boolean;
  /** The last failure's text, "" when none. */
  error: string;
  errorInfo?: AppError;
}

type ErrorOrigin = "none" | "history" | "operation";

/** The sentence of a file decision asked of the global assistant. */
export const GLOBAL_DECISION_REFUSAL = "Open the project to approve its file changes.";

export class ChatScope {
  private state: ChatScopeState;
  private readonly listeners = new Set<() => void>();
  private sequence = 0;
  private origin: ErrorOrigin = "none";
  private running = false;
  private attachments = 0;
  /** Grows at every last detach, so a listener registration that outlived its host is dropped. */
  private generation = 0;
  private unlisten: Unsubscribe | undefined;

  /** `projectId` is the project of the scope, or null for the global assistant. */
  constructor(
    readonly projectId: string | null,
    private readonly bridge: ChatBridge = desktopBridge,
  ) {
    this.state = {
      chats: [],
      thread: null,
      loading: bridge.available,
      busy: false,
      error: "",
    };
  }

  get bridgeAvailable(): boolean {
    return this.bridge.available;
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  getSnapshot = (): ChatScopeState => this.state;

  private get attached(): boolean {
    return this.attachments > 0;
  }

  private update(change: Partial<ChatScopeState>) {
    this.state = { ...this.state, ...change };
    for (const listener of [...this.listeners]) listener();
  }

  private showError(failure: unknown, operation: string, origin: ErrorOrigin) {
    this.origin = origin;
    this.update({ error: errorText(failure), errorInfo: toAppError(failure, operation) });
  }

  private clearError() {
    this.origin = "none";
    this.update({ error: "", errorInfo: undefined });
  }

  /**
   * Attaches a host: the first attachment starts listening to "assistant-changed" for this scope
   * and loads once; the returned function detaches, and the last detach stops listening and makes
   * a running load stale. Several hosts (the shell and the view) may attach at once.
   */
  attach(): () => void {
    this.attachments += 1;
    if (this.attachments === 1 && this.bridge.available) void this.startListening();
    let detached = false;
    return () => {
      if (detached) return;
      detached = true;
      this.attachments -= 1;
      if (this.attachments > 0) return;
      this.generation += 1;
      this.sequence += 1;
      this.unlisten?.();
      this.unlisten = undefined;
    };
  }

  private async startListening() {
    const generation = this.generation;
    const current = () => this.attached && generation === this.generation;
    try {
      const unlisten = await this.bridge.listen((payload) => {
        if (payload.projectId === this.projectId && this.attached) void this.load();
      });
      // Detached (or detached and attached again) while registering: this registration is stale.
      if (current()) this.unlisten = unlisten;
      else unlisten();
    } catch (failure) {
      if (current()) this.showError(failure, "list_chats", "history");
    }
    if (current()) await this.load();
  }

  /** Lists the chats and fetches the one to show; a load overtaken by a newer one changes nothing. */
  async load(): Promise<void> {
    if (!this.bridge.available) return;
    this.sequence += 1;
    const sequence = this.sequence;
    const latest = () => sequence === this.sequence;
    const projectId = this.projectId;
    try {
      const chats = await this.bridge.invoke("list_chats", { projectId });
      if (!latest()) return;
      this.update({ chats });
      const chosen = chats.find((chat) => chat.active) ?? chats.find((chat) => !chat.archived);
      const thread = chosen
        ? await this.bridge.invoke("get_chat", { chatId: chosen.id, projectId })
        : null;
      if (!latest()) return;
      this.update({ thread });
      if (this.origin === "history") this.clearError();
    } catch (failure) {
      if (latest() && this.origin !== "operation") {
        this.showError(failure, "list_chats", "history");
      }
    } finally {
      if (latest() && this.state.loading) this.update({ loading: false });
    }
  }

  /**
   * Runs one operation: resolves false at once while another runs; else clears the shown error,
   * runs the commands, reloads and resolves true, or shows the failure and resolves false.
   */
  private async operate(operation: string, commands: () => Promise<void>): Promise<boolean> {
    if (this.running) return false;
    this.running = true;
    this.update({ busy: true });
    this.clearError();
    try {
      await commands();
      if (this.attached) await this.load();
      return true;
    } catch (failure) {
      if (this.attached) this.showError(failure, operation, "operation");
      return false;
    } finally {
      this.running = false;
      if (this.attached || this.state.busy) this.update({ busy: false });
    }
  }

  create(): Promise<boolean> {
    return this.operate("create_chat", async () => {
      await this.bridge.invoke("create_chat", { projectId: this.projectId });
    });
  }

  /** Shows another chat; choosing the chat already shown sends nothing and resolves false. */
  open(chatId: string): Promise<boolean> {
    if (this.state.thread?.chat.id === chatId) return Promise.resolve(false);
    return this.operate("open_chat", async () => {
      await this.bridge.invoke("open_chat", { chatId, projectId: this.projectId });
    });
  }

  setArchived(chatId: string, archived: boolean): Promise<boolean> {
    return this.operate("set_chat_archived", async () => {
      await this.bridge.invoke("set_chat_archived", {
        chatId,
        projectId: this.projectId,
        archived,
      });
    });
  }

  /** Sends into the shown chat, creating one first when none is shown. */
  send(
    prompt: string,
    includeOverview: boolean,
    sourceIds: string[] = [],
    scopeProjectIds: string[] = [],
  ): Promise<boolean> {
    return this.operate("send_chat_message", async () => {
      const projectId = this.projectId;
      let chatId = this.state.thread?.chat.id;
      if (chatId === undefined) {
        chatId = (await this.bridge.invoke("create_chat", { projectId })).id;
      }
      await this.bridge.invoke("send_chat_message", {
        chatId,
        projectId,
        prompt,
        includeOverview,
        sourceIds,
        scopeProjectIds,
      });
    });
  }

  stop(chatId: string): Promise<boolean> {
    return this.operate("stop_chat", async () => {
      await this.bridge.invoke("stop_chat", { chatId, projectId: this.projectId });
    });
  }

  remove(chatId: string): Promise<boolean> {
    return this.operate("delete_chat", async () => {
      await this.bridge.invoke("delete_chat", { chatId, projectId: this.projectId });
    });
  }

  removeMessage(chatId: string, messageId: string): Promise<boolean> {
    return this.operate("delete_chat_message", async () => {
      await this.bridge.invoke("delete_chat_message", {
        chatId,
        projectId: this.projectId,
        messageId,
      });
    });
  }

  /** Approves or declines a file action; the global assistant refuses without a command. */
  decideAction(chatId: string, actionId: string, approve: boolean): Promise<boolean> {
    return this.operate("decide_assistant_action", async () => {
      const projectId = this.projectId;
      if (projectId === null) throw new Error(GLOBAL_DECISION_REFUSAL);
      await this.bridge.invoke("decide_assistant_action", { projectId, chatId, actionId, approve });
    });
  }
}

/** The scope's current state, re-rendering on every change. */
export function useChatScope(scope: ChatScope): ChatScopeState {
  return useSyncExternalStore(scope.subscribe, scope.getSnapshot);
}

/** True while any chat of the scope waits for a reply. */
export function scopePending(state: ChatScopeState): boolean {
  return state.chats.some((chat) => chat.pending);
}
