// A stand-in for the desktop program's shell object: it records every command, answers through
// the case's own function, delivers events the case emits and counts window requests. The set-up
// removes any installed shell after each case.
import type { QuilletShell } from "../api/shell";

/** One command the page ran, with its argument object. */
export interface ShellCall {
  command: string;
  args: Record<string, unknown>;
}

/**
 * Answers a command: a value resolves the call, a rejected promise or a thrown value rejects it
 * with exactly that value (the real shell rejects with the back end's sentence as a string).
 */
export type ShellAnswer = (command: string, args: Record<string, unknown>) => unknown;

export interface FakeShell {
  shell: QuilletShell;
  /** Every command run so far, oldest first. */
  calls: ShellCall[];
  /** The calls of one command. */
  callsOf(command: string): ShellCall[];
  /** Delivers an event to every handler subscribed to it. */
  emit(event: string, payload: unknown): void;
  /** Asks to close the window, as the window manager would. */
  requestClose(): void;
  /** How often the page destroyed the window. */
  destroyed: number;
  /** Makes this the page's shell object. */
  install(): FakeShell;
}

/** Makes a recording shell; without `answer` every command resolves with null. */
export function fakeShell(answer: ShellAnswer = () => null): FakeShell {
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let closeHandler: (() => void) | undefined;
  const fake: FakeShell = {
    calls: [],
    callsOf: (command) => fake.calls.filter((call) => call.command === command),
    destroyed: 0,
    emit: (event, payload) => {
      for (const handler of [...(listeners.get(event) ?? [])]) handler(payload);
    },
    requestClose: () => closeHandler?.(),
    install: () => {
      window.__QUILLET__ = fake.shell;
      return fake;
    },
    shell: {
      invoke: (command, args) => {
        fake.calls.push({ command, args });
        try {
          return Promise.resolve(answer(command, args));
        } catch (failure) {
          return Promise.reject(failure);
        }
      },
      listen: (event, handler) => {
        const handlers = listeners.get(event) ?? new Set();
        handlers.add(handler);
        listeners.set(event, handlers);
        return () => handlers.delete(handler);
      },
      window: {
        show: () => {},
        destroy: () => {
          fake.destroyed += 1;
          return Promise.resolve();
        },
        onCloseRequested: (handler) => {
          closeHandler = handler;
          return () => {
            if (closeHandler === handler) closeHandler = undefined;
          };
        },
      },
    },
  };
  return fake;
}
