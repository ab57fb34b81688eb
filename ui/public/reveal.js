// Shows the desktop window as soon as the start-up markup is parsed. The window is created hidden
// so that it never paints white; in an ordinary browser there is no shell object and this does
// nothing.
(function () {
  "use strict";
  var shell = window.__QUILLET__;
  if (!shell || !shell.window || typeof shell.window.show !== "function") return;
  try {
    Promise.resolve(shell.window.show()).catch(function () {});
  } catch {
    // The page-load hook shows the window once loading has finished.
  }
})();
