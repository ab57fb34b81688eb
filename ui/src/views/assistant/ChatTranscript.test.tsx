// Where a focused control of the conversation ends with the composer floating over its bottom:
// the keyboard's focus brings it between the region's top and the composer from either side, and
// the pointer's leaves the conversation where it was. The page has no layout here, so the region
// and the control are given the places the window would give them.
import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ChatMessage } from "../../api/records";
import { ChatTranscript } from "./ChatTranscript";

const REGION_HEIGHT = 434;
const COMPOSER_HEIGHT = 234;

const REPLY: ChatMessage = {
  id: "m1",
  role: "assistant",
  content: "The quarter in figures.",
  status: "complete",
  createdAt: 0,
};

/**
 * The conversation with one reply, scrolled to `scrollTop`, whose "Copy response" button lies
 * `offset` px from the top of the conversation's content and is 24 px high.
 */
function renderPlaced(scrollTop: number, offset: number) {
  render(
    <ChatTranscript
      chatId="c1"
      messages={[REPLY]}
      empty={{ heading: "", text: "" }}
      busy={false}
      chatPending={false}
      composerHeight={COMPOSER_HEIGHT}
      fullWidth={false}
      onCopy={() => {}}
      onDelete={() => {}}
    />,
  );
  const region = screen.getByRole("region", { name: "Conversation messages" });
  const control = screen.getByRole("button", { name: "Copy response" });
  let scrolled = scrollTop;
  Object.defineProperty(region, "scrollTop", {
    configurable: true,
    get: () => scrolled,
    set: (value: number) => {
      scrolled = value;
    },
  });
  region.getBoundingClientRect = () => new DOMRect(0, 0, 700, REGION_HEIGHT);
  control.getBoundingClientRect = () => new DOMRect(600, offset - scrolled, 24, 24);
  return { region, control };
}

/** Where the control's top and bottom lie in the region. */
function placeOf(control: HTMLElement) {
  const rect = control.getBoundingClientRect();
  return [rect.top, rect.bottom];
}

const BAND_BOTTOM = REGION_HEIGHT - COMPOSER_HEIGHT;

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("a focused control of the conversation", () => {
  it.each([
    ["Tab, under the composer", false, 1000, 1300, [BAND_BOTTOM - 24, BAND_BOTTOM]],
    ["Tab, below the region", false, 1000, 1600, [BAND_BOTTOM - 24, BAND_BOTTOM]],
    ["Shift+Tab, above the region", true, 1000, 850, [0, 24]],
    ["Shift+Tab, straddling the region's top", true, 1000, 990, [0, 24]],
    ["Tab, already in view", false, 1000, 1100, [100, 124]],
  ])("reached by %s ends above the composer", (_, shiftKey, scrollTop, offset, place) => {
    const { control } = renderPlaced(scrollTop, offset);
    fireEvent.keyDown(document.body, { key: "Tab", shiftKey });
    control.focus();
    expect(placeOf(control)).toEqual(place);
  });

  it("pressed with the pointer stays where it was, even half under the composer", () => {
    const { region, control } = renderPlaced(1000, 1190);
    // The keyboard was used before: the press decides.
    fireEvent.keyDown(document.body, { key: "Tab" });
    fireEvent.pointerDown(control);
    fireEvent.mouseDown(control);
    control.focus();
    expect(region.scrollTop).toBe(1000);
    expect(placeOf(control)).toEqual([190, 214]);
  });

  it("is brought back above the composer in the next frame when the engine centres it after focus", () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => {
      frames.push(callback);
      return frames.length;
    });
    const { region, control } = renderPlaced(1000, 850);
    fireEvent.keyDown(document.body, { key: "Tab", shiftKey: true });
    control.focus();
    // The engine's own reveal centres the control in the region, under the composer.
    region.scrollTop = 850 + 12 - REGION_HEIGHT / 2;
    expect(placeOf(control)[1]).toBeGreaterThan(BAND_BOTTOM);
    for (const frame of frames.splice(0)) frame(0);
    expect(placeOf(control)).toEqual([BAND_BOTTOM - 24, BAND_BOTTOM]);
  });
});
