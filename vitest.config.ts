import { defineConfig } from "vitest/config";

// One runner for every page-side package. A test that needs a DOM says so with
// `// @vitest-environment jsdom` at its top; the rest run in plain Node.
export default defineConfig({
  test: {
    include: [
      "packages/*/src/**/*.test.{ts,tsx}",
      "src/**/*.test.{ts,tsx}",
      "native/shell/page/src/**/*.test.{ts,tsx}",
      "native/shell/scripts/**/*.test.ts",
      "tests/page/**/*.test.{ts,tsx}",
      "tests/servers/cloud/**/*.test.ts",
    ],
    environment: "node",
    setupFiles: ["tests/page/setup.ts"],
    testTimeout: 20000,
    // Starting a peer and seeding it (thousands of entries, certificates made by openssl) can
    // take several times longer on a loaded two-core machine than alone.
    hookTimeout: 60000,
  },
});
