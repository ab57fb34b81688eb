import { act, render, screen } from "@testing-library/react";
import { useCallback, useState } from "react";
import { describe, expect, it, vi } from "vitest";
import { Toast, type ToastMessage } from "./Toast";

describe("toast", () => {
  it("disappears 3.5 s after the newest text, each text restarting the timer", () => {
    vi.useFakeTimers();
    try {
      let show: (text: string) => void = () => {};
      function Host() {
        const [toast, setToast] = useState<ToastMessage | null>(null);
        show = (text) => setToast({ text, id: Math.random() });
        const clear = useCallback(() => setToast(null), []);
        return <Toast toast={toast} onExpire={clear} />;
      }
      render(<Host />);
      act(() => show("Sources refreshed"));
      act(() => vi.advanceTimersByTime(3000));
      act(() => show("Project created"));
      act(() => vi.advanceTimersByTime(3000));
      expect(screen.getByRole("status")).toHaveTextContent("Project created");
      act(() => vi.advanceTimersByTime(500));
      expect(screen.getByRole("status")).toBeEmptyDOMElement();
    } finally {
      vi.useRealTimers();
    }
  });
});
