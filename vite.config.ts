import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Module ids are absolute paths; test on the part below the repository.
const under = (...parts: string[]) => new RegExp(parts.map((p) => p.replace(/[/.]/g, (c) => `\\${c}`)).join("|"));

const modules = ["home", "mail", "calendar", "tasks", "contacts", "cloud", "docs", "photos", "settings", "ai"];

// The bundle's fixed chunks: the shared scripts preloaded by index.html, one script per module,
// the on-demand shared scripts, and one script per shell interface module.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  base: "/",
  server: { host: "127.0.0.1", port: 5183, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
        codeSplitting: {
          groups: [
            // Last of all: the demonstration takes only what no other script holds already, else
            // it would pull the shared code it uses (and so the first screen) into itself.
            { name: "demo", test: under("/packages/ai/", "/packages/core/src/demo/"), priority: 10 },
            {
              name: "credentials",
              test: under("/packages/core/src/nextcloud/", "/packages/core/src/lib/cursor", "/src/platform/credentials"),
              priority: 30,
            },
            {
              name: "demo-auth",
              test: under(
                "/packages/types/",
                "/packages/core/src/errors",
                "/packages/core/src/storage/",
                "/packages/core/src/lib/text",
                "/packages/core/src/lib/score",
                "/packages/core/src/search/",
                "/packages/core/src/auth/demo",
              ),
              priority: 35,
            },
            { name: "Monogram", test: under("/src/shell/Monogram"), priority: 25 },
            // What the entry loads before its first screen stays in the entry (the group takes the
            // entry's name and merges into it), so that no module script is pulled in at start
            // for the few of its modules the frame uses, nor swallows the frame's own code.
            { name: "index", tags: ["$initial"], priority: 21 },
            ...modules.map((m) => ({ name: m, test: under(`/src/modules/${m}/`), priority: 20 })),
            {
              name: "services",
              test: under(
                "/packages/ui/",
                "/src/app/services/",
                "/src/app/navigation",
                "/src/app/intentions",
                "/src/app/ai-context",
                "/src/lib/format",
                "/node_modules/react/",
                "/node_modules/zustand/",
                "/node_modules/clsx/",
                "/node_modules/tailwind-merge/",
              ),
              // Above the modules' groups and the monogram's, which would otherwise take in what
              // they share with the frame (React's JSX runtime among it).
              priority: 28,
            },
          ],
        },
      },
    },
  },
});
