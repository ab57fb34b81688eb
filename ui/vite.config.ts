// Build and unit-test configuration of the front end. The build lands in ui/dist, which the
// desktop program embeds as its asset table; "/" is the base because the page is served from the
// root of the program's own origin.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  base: "/",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The start-up page must carry no inline script or style, so nothing may be inlined as a
    // data URL into the entry either.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    // The built-in guide is a page of its own beside the application.
    rollupOptions: { input: { index: "index.html", help: "help.html" } },
  },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    include: ["src/**/*.test.{ts,tsx}"],
    restoreMocks: true,
    // A deadline for stuck tests only: a busy machine must make a run slower, never red.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
