import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// Development page of the component kit: built apart from the embedded bundle (never shipped),
// served to the browser tests and used for screenshots.
const root = fileURLToPath(new URL("./gallery", import.meta.url));

export default defineConfig({
  root,
  base: "./",
  plugins: [react(), tailwindcss()],
  build: {
    outDir: fileURLToPath(new URL("./build/gallery", import.meta.url)),
    emptyOutDir: true,
    sourcemap: false,
  },
});
