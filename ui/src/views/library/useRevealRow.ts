// Scrolls a list to a project's row on request: two frames after the request the list has its
// rows, and the row is centred, never above the top.
import { useEffect, type RefObject } from "react";

/** A request to reveal a project's row; a new token asks again for the same row. */
export interface RevealRequest {
  id: string;
  token: number;
}

export function useRevealRow(listRef: RefObject<HTMLElement | null>, reveal: RevealRequest | null) {
  useEffect(() => {
    if (!reveal) return;
    let second = 0;
    const first = requestAnimationFrame(() => {
      second = requestAnimationFrame(() => {
        const list = listRef.current;
        const row = list?.querySelector<HTMLElement>(
          `[data-project-id="${CSS.escape(reveal.id)}"]`,
        );
        if (!list || !row) return;
        const top = row.offsetTop - list.clientHeight / 2 + row.offsetHeight / 2;
        list.scrollTo({ top: Math.max(0, top), behavior: "smooth" });
      });
    });
    return () => {
      cancelAnimationFrame(first);
      cancelAnimationFrame(second);
    };
  }, [listRef, reveal]);
}
