// Loading what a screen shows from the back end: the screen names its current request by a key,
// the hook runs the request whenever the key changes and keeps the latest answer. An answer that
// arrives after the screen has gone or after a newer request is dropped, so a slow reply can never
// overwrite a newer one.
import { useEffect, useRef, useState } from "react";
import { errorText } from "../api/errors";

/** What one request answered: its value, or the failure sentence. */
export interface CommandAnswer<T> {
  /** The key of the request this answer belongs to. */
  key: string;
  /** The value; undefined when the request failed. */
  value: T | undefined;
  /** The failure sentence; "" when the request succeeded. */
  error: string;
}

export interface CommandState<T> {
  /** The newest answer that arrived, for the current request or an earlier one. */
  latest: CommandAnswer<T> | undefined;
  /** The newest value any request answered with; a later failure does not clear it. */
  lastValue: T | undefined;
  /** True while the current request has no answer yet; false when there is no request. */
  loading: boolean;
  /** The current request's value; undefined while it loads or when it failed. */
  value: T | undefined;
  /** The current request's failure sentence; "" while it loads or when it succeeded. */
  error: string;
}

/**
 * Runs `run` whenever `key` changes (null: no request now) and keeps its answer. `run` is read at
 * the moment the key changes, so it may close over the render's values without being a
 * dependency; everything the request depends on belongs in the key.
 */
export function useCommand<T>(key: string | null, run: () => Promise<T>): CommandState<T> {
  const [answers, setAnswers] = useState<{
    latest: CommandAnswer<T> | undefined;
    lastValue: T | undefined;
  }>({ latest: undefined, lastValue: undefined });
  const runRef = useRef(run);
  useEffect(() => {
    runRef.current = run;
  });
  useEffect(() => {
    if (key === null) return;
    let current = true;
    runRef.current().then(
      (value) => {
        if (current) setAnswers({ latest: { key, value, error: "" }, lastValue: value });
      },
      (failure: unknown) => {
        if (!current) return;
        const error = errorText(failure);
        setAnswers((known) => ({ ...known, latest: { key, value: undefined, error } }));
      },
    );
    return () => {
      current = false;
    };
  }, [key]);
  const fresh = key !== null && answers.latest?.key === key ? answers.latest : undefined;
  return {
    ...answers,
    loading: key !== null && fresh === undefined,
    value: fresh?.value,
    error: fresh?.error ?? "",
  };
}

/**
 * useCommand for typed input: the request for `key` starts only once the key has stayed the same
 * for `delayMs` (null: no request), so fast typing sends one request per pause. Every pause asks
 * afresh, even for a key asked before, so an answer to an earlier pause never stands in for it;
 * `loading` holds from the change of the key until its answer.
 */
export function usePausedCommand<T>(
  key: string | null,
  delayMs: number,
  run: () => Promise<T>,
): CommandState<T> {
  const [waiting, setWaiting] = useState(key);
  // The key whose pause has passed (null while a pause runs) and how many pauses have passed.
  const [asked, setAsked] = useState<{ key: string | null; pauses: number }>({
    key: null,
    pauses: 0,
  });
  if (waiting !== key) {
    setWaiting(key);
    setAsked((last) => ({ key: null, pauses: last.pauses }));
  }
  useEffect(() => {
    if (key === null) return;
    const timer = window.setTimeout(
      () => setAsked((last) => ({ key, pauses: last.pauses + 1 })),
      delayMs,
    );
    return () => window.clearTimeout(timer);
  }, [key, delayMs]);
  const due = key !== null && asked.key === key;
  const answer = useCommand(due ? `${asked.pauses}\u0000${key}` : null, run);
  return { ...answer, loading: key !== null && (!due || answer.loading) };
}

/**
 * Hands each new answer of a request to `apply` once, during the render that first shows it, so
 * a screen can seed its own state from a first read without an effect.
 */
export function useEachAnswer<T>(
  latest: CommandAnswer<T> | undefined,
  apply: (answer: CommandAnswer<T>) => void,
): void {
  const [applied, setApplied] = useState(latest);
  if (applied !== latest) {
    setApplied(latest);
    if (latest) apply(latest);
  }
}
