// Test set-up: DOM matchers, a clean page after each case (no shell object, empty storage), and
// the modal methods of <dialog> that the DOM emulation lacks (they only toggle the open state
// there; the browser tests cover the real dialog).
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// waitFor and findBy* poll for a state; on a busy machine the state can take far longer than the
// library's one-second default to arrive, so only a stuck wait ends at this deadline.
configure({ asyncUtilTimeout: 60_000 });

if (typeof HTMLDialogElement !== "undefined" && !HTMLDialogElement.prototype.showModal) {
  HTMLDialogElement.prototype.showModal = function showModal(this: HTMLDialogElement) {
    this.setAttribute("open", "");
  };
  HTMLDialogElement.prototype.close = function close(this: HTMLDialogElement) {
    this.removeAttribute("open");
  };
}

afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__QUILLET__;
});
