// Where a select's popup goes: below the trigger with a 6 px gap, or above it when the room below
// is too small for the list and there is more room above; never wider than the window allows.

export interface Placement {
  left: number;
  top: number;
  width: number;
  height: number;
  above: boolean;
}

const GAP = 6;
const MARGIN = 14;
const SIDE = 8;

/** Places a popup whose list wants `wanted` px for a trigger at `box`. */
export function placePopup(
  box: { left: number; top: number; bottom: number; width: number },
  wanted: number,
  view: { windowWidth: number; windowHeight: number; minWidth: number },
): Placement {
  const below = view.windowHeight - box.bottom - MARGIN;
  const aboveRoom = box.top - MARGIN;
  const above = below < wanted && aboveRoom > below;
  const height = Math.max(0, Math.min(wanted, above ? aboveRoom : below));
  const width = Math.min(Math.max(box.width, view.minWidth), view.windowWidth - 2 * SIDE);
  const left = Math.max(SIDE, Math.min(box.left, view.windowWidth - width - SIDE));
  const top = above ? box.top - GAP - height : box.bottom + GAP;
  return { left, top, width, height, above };
}
