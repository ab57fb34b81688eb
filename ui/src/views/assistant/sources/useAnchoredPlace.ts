// The place of a box that floats by an anchor (the context picker by its button, the path lookup
// over the composer's input box): measured when the box shows and again on every resize or scroll
// while it stays.
import { useLayoutEffect, useState } from "react";

export interface FloatingPlace {
  left: number;
  bottom: number;
  width: number;
}

/**
 * Keeps the place `measure` gives while `shown`; null until the first measure. `measure` answers
 * undefined while the anchor is not there, and must keep its identity between renders (a
 * callback) or it is measured again after every render.
 */
export function useAnchoredPlace(
  shown: boolean,
  measure: () => FloatingPlace | undefined,
): FloatingPlace | null {
  const [place, setPlace] = useState<FloatingPlace | null>(null);
  useLayoutEffect(() => {
    if (!shown) return;
    const update = () => {
      const next = measure();
      if (next) setPlace(next);
    };
    update();
    window.addEventListener("resize", update);
    window.addEventListener("scroll", update, true);
    return () => {
      window.removeEventListener("resize", update);
      window.removeEventListener("scroll", update, true);
    };
  }, [shown, measure]);
  return place;
}
