// Build and unit-test configuration of the front end. The build lands in ui/dist, which the
// desktop program embeds as its asset table; "/" is the base because the page is served from the
// root of the program's own origin.
import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";

// The PDF library reads its character maps, standard fonts, image decoders and colour profiles
// by URL at run time. They are copied under "/pdfjs/" (with the library's licence) so that they
// enter the asset table and are served from the program's own origin like every other file.
const PDFJS_ROOT = fileURLToPath(new URL("./node_modules/pdfjs-dist/", import.meta.url));
const PDFJS_FOLDERS = ["cmaps", "standard_fonts", "wasm", "iccs"];

function pdfjsResourceFiles(): string[] {
  return [
    "LICENSE",
    ...PDFJS_FOLDERS.flatMap((folder) =>
      readdirSync(join(PDFJS_ROOT, folder), { withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => `${folder}/${entry.name}`),
    ),
  ];
}

function pdfjsResources(): Plugin {
  return {
    name: "quillet-pdfjs-resources",
    generateBundle() {
      for (const file of pdfjsResourceFiles()) {
        this.emitFile({
          type: "asset",
          fileName: `pdfjs/${file}`,
          source: readFileSync(join(PDFJS_ROOT, file)),
        });
      }
    },
    configureServer(server) {
      const files = new Set(pdfjsResourceFiles());
      server.middlewares.use((request, response, next) => {
        const path = new URL(request.url ?? "/", "http://dev").pathname;
        const file = path.startsWith("/pdfjs/") ? path.slice("/pdfjs/".length) : "";
        if (!files.has(file)) return next();
        response.setHeader("Cache-Control", "no-store");
        response.end(readFileSync(join(PDFJS_ROOT, file)));
      });
    },
  };
}

export default defineConfig({
  base: "/",
  plugins: [react(), pdfjsResources()],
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
