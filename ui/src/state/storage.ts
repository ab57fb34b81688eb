// View preferences kept in the page's local storage. Keys begin "quillet." (shell and view
// preferences) or "quillet:" (per-project and per-file state). Storage that is unavailable
// behaves like an empty one and writes are dropped, so a preference can never break a screen.
import { useCallback, useState } from "react";

const LEGACY_PREFIXES = ["mervantolia:", "mervantolia."];
const LEGACY_PREFIX_LENGTH = 11; // "mervantolia"; the separator after it stays.

/** The page's local storage; undefined where the page may not use it. */
export function pageStorage(): Storage | undefined {
  try {
    return window.localStorage;
  } catch {
    return undefined;
  }
}

/**
 * Copies every value stored under the earlier product's key prefix to the same key under
 * "quillet", unless that key already holds a value. Old keys stay. Runs before the first render;
 * any storage failure ends it silently.
 */
export function migrateLegacyKeys(store: Storage | undefined = pageStorage()): void {
  if (!store) return;
  try {
    const keys: string[] = [];
    for (let index = 0; index < store.length; index += 1) {
      const key = store.key(index);
      if (key !== null && LEGACY_PREFIXES.some((prefix) => key.startsWith(prefix))) keys.push(key);
    }
    for (const key of keys) {
      const target = "quillet" + key.slice(LEGACY_PREFIX_LENGTH);
      const value = store.getItem(key);
      if (value !== null && store.getItem(target) === null) store.setItem(target, value);
    }
  } catch {
    // A storage that fails part-way leaves the remaining keys where they were.
  }
}

/** Reads a stored text; undefined when absent or when storage fails. */
export function readStored(key: string): string | undefined {
  try {
    return pageStorage()?.getItem(key) ?? undefined;
  } catch {
    return undefined;
  }
}

/** Writes a stored text; a storage failure drops the write. */
export function writeStored(key: string, value: string): void {
  try {
    pageStorage()?.setItem(key, value);
  } catch {
    // Dropped on purpose: preferences are a convenience.
  }
}

/** A stored flag: absent gives the default, "true" gives true, any other text false. */
export function readStoredFlag(key: string, fallback = false): boolean {
  const value = readStored(key);
  return value === undefined ? fallback : value === "true";
}

/** A stored width: a finite number is clamped to the bounds, anything else gives the default. */
export function readStoredWidth(key: string, fallback: number, min = 100, max = 420): number {
  const value = readStored(key);
  if (value === undefined || value.trim() === "") return fallback;
  const width = Number(value);
  return Number.isFinite(width) ? Math.min(max, Math.max(min, width)) : fallback;
}

/** A flag read once from storage; every change is written back as "true" or "false". */
export function useStoredFlag(
  key: string,
  fallback = false,
): [boolean, (value: boolean | ((current: boolean) => boolean)) => void] {
  const [flag, setFlag] = useState(() => readStoredFlag(key, fallback));
  const update = useCallback(
    (value: boolean | ((current: boolean) => boolean)) => {
      setFlag((current) => {
        const next = typeof value === "function" ? value(current) : value;
        writeStored(key, next ? "true" : "false");
        return next;
      });
    },
    [key],
  );
  return [flag, update];
}

/** A width read once from storage and clamped; every change is written back as decimal text. */
export function useStoredWidth(
  key: string,
  fallback: number,
  min = 100,
  max = 420,
): [number, (value: number) => void] {
  const [width, setWidth] = useState(() => readStoredWidth(key, fallback, min, max));
  const update = useCallback(
    (value: number) => {
      const next = Math.min(max, Math.max(min, value));
      writeStored(key, String(next));
      setWidth(next);
    },
    [key, min, max],
  );
  return [width, update];
}
