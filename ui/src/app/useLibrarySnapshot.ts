// The library snapshot the shell shows and its reading from the back end. A read that finds
// another snapshot applied while it waited (a project just opened, sources just scanned) reads
// again rather than undo the newer one with an older reply.
import { useCallback, useRef, useState, type SetStateAction } from "react";
import { call } from "../api/commands";
import type { LibrarySnapshot } from "../api/records";
import { EMPTY_SNAPSHOT } from "../state/shellVocabulary";
import { keepUnlessChanged } from "./shellModel";

export interface LibrarySnapshotState {
  /** The snapshot shown; empty until the first read. */
  snapshot: LibrarySnapshot;
  /** Applies a snapshot, or a change of the shown one. */
  setSnapshot: (update: SetStateAction<LibrarySnapshot>) => void;
  /** Reads the library with `bootstrap` and applies it; resolves with the snapshot read. */
  refreshSnapshot: () => Promise<LibrarySnapshot>;
}

export function useLibrarySnapshot(): LibrarySnapshotState {
  const [snapshot, setSnapshotState] = useState(EMPTY_SNAPSHOT);
  // Counts the snapshots applied. A read remembers the count when it asks; a reply that arrives
  // after another snapshot was applied may predate it, so it is dropped and the read asks again.
  const applied = useRef(0);
  const setSnapshot = useCallback((update: SetStateAction<LibrarySnapshot>) => {
    applied.current += 1;
    setSnapshotState(update);
  }, []);
  const refreshSnapshot = useCallback(async (): Promise<LibrarySnapshot> => {
    for (;;) {
      const asked = applied.current;
      const next = await call("bootstrap");
      if (applied.current !== asked) continue;
      setSnapshot((current) => keepUnlessChanged(current, next));
      return next;
    }
  }, [setSnapshot]);
  return { snapshot, setSnapshot, refreshSnapshot };
}
