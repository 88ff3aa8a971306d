import { defineConfig } from "vitest/config";

// The kit in a real browser (Chromium through playwright-core), against the built gallery.
// Run by `npm run test:browser`, which builds the gallery first.
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    testTimeout: 30000,
    hookTimeout: 30000,
    fileParallelism: false,
  },
});
