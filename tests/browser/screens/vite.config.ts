import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// The calendar, tasks and contacts screens alone over in-memory services, for the browser tests:
// built apart from the embedded bundle, never shipped.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "./",
  plugins: [react(), tailwindcss()],
  build: {
    outDir: fileURLToPath(new URL("../../../build/screens", import.meta.url)),
    emptyOutDir: true,
    sourcemap: false,
  },
});
