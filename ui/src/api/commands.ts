// The one road from a screen to the back end: `call` runs a named command with its named argument
// object through the page's shell object; `listenEvent` subscribes to back-end events. Outside
// the desktop program every command fails at once with a sentence that says how to start it.
import { isClassifiedCommand } from "./errorCatalog";
import { toAppError } from "./errors";
import { DESKTOP_START_COMMAND, findShell, type QuilletShell, type Unsubscribe } from "./shell";
import type { CommandArgs, CommandName, CommandResult, EventMap, EventName } from "./commandTypes";

export type { CommandMap, CommandName, EventMap, EventName } from "./commandTypes";
export { AppError, errorText, toAppError } from "./errors";

/** The failure of every command in an ordinary browser. */
export const BROWSER_FALLBACK_MESSAGE = `Open the desktop app to access local projects. From the app folder, run ${DESKTOP_START_COMMAND} to build and start it.`;

// Looked up once when the bundle loads: the desktop program defines the object before any page
// script runs, so a later appearance would not be the program's.
const shell: QuilletShell | undefined = findShell();

/** True when the page runs inside the desktop program. */
export const IN_DESKTOP_SHELL = shell !== undefined;

type ArgsParameter<K extends CommandName> = keyof CommandArgs<K> extends never
  ? []
  : [args: CommandArgs<K>];

/**
 * Runs a back-end command with its named arguments and resolves with its JSON result. Fails with
 * the browser fallback sentence outside the desktop program; with an `AppError` for assistant and
 * AI commands; else with the back end's sentence as the error's message.
 */
export async function call<K extends CommandName>(
  command: K,
  ...args: ArgsParameter<K>
): Promise<CommandResult<K>> {
  if (!shell) throw new Error(BROWSER_FALLBACK_MESSAGE);
  try {
    return (await shell.invoke(
      command,
      (args[0] ?? {}) as Record<string, unknown>,
    )) as CommandResult<K>;
  } catch (failure) {
    if (isClassifiedCommand(command)) throw toAppError(failure, command);
    if (failure instanceof Error) throw failure;
    throw new Error(String(failure), { cause: failure });
  }
}

/**
 * Subscribes to a back-end event. Resolves with the function that ends the subscription; in an
 * ordinary browser no event ever arrives and the subscription is empty.
 */
export async function listenEvent<E extends EventName>(
  event: E,
  handler: (payload: EventMap[E]) => void,
): Promise<Unsubscribe> {
  if (!shell) return () => {};
  return shell.listen(event, (payload) => handler(payload as EventMap[E]));
}

/**
 * Hands the window's close requests to `handler` instead of closing. Resolves with the function
 * that gives the close back to the window; outside the desktop program there is no window.
 */
export async function onWindowCloseRequested(handler: () => void): Promise<Unsubscribe> {
  if (!shell) return () => {};
  return shell.window.onCloseRequested(handler);
}

/** Asks the desktop program to destroy the window, which ends the program. */
export async function destroyWindow(): Promise<void> {
  if (!shell) throw new Error(BROWSER_FALLBACK_MESSAGE);
  await shell.window.destroy();
}
