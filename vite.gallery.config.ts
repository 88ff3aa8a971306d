import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

// Development page of the component kit: built apart from the embedded bundle (never shipped),
// served to the browser tests and used for screenshots.
const root = fileURLToPath(new URL("./gallery", import.meta.url));
const sessionStub = fileURLToPath(new URL("./gallery/frame/session-stub.ts", import.meta.url));

export default defineConfig({
  root,
  base: "./",
  plugins: [react(), tailwindcss()],
  // The frame's page runs without sign-in: its session is a stub that is always open.
  resolve: { alias: [{ find: /^(\.\.\/)+(app\/)?session$/, replacement: sessionStub }] },
  build: {
    rolldownOptions: {
      input: {
        index: fileURLToPath(new URL("./gallery/index.html", import.meta.url)),
        frame: fileURLToPath(new URL("./gallery/frame.html", import.meta.url)),
        mail: fileURLToPath(new URL("./gallery/mail.html", import.meta.url)),
      },
    },
    outDir: fileURLToPath(new URL("./build/gallery", import.meta.url)),
    emptyOutDir: true,
    sourcemap: false,
  },
});
