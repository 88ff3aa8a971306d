// Bundles a page-side entry (TypeScript, with the page's own packages) into one classic script,
// for a suite to run inside the real window.   node tests/e2e/page_bundle.mjs ENTRY.ts OUT.js
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "vite";

const [entry, out] = process.argv.slice(2);
if (!entry || !out) throw new Error("page_bundle.mjs ENTRY.ts OUT.js");
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

await build({
  configFile: false,
  logLevel: "error",
  root,
  build: {
    outDir: dirname(resolve(out)),
    emptyOutDir: false,
    minify: false,
    target: "es2022",
    lib: { entry: resolve(entry), formats: ["iife"], name: "norvelPageBundle", fileName: () => resolve(out).split("/").pop() },
  },
});
