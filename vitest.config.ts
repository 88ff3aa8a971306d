import { availableParallelism } from "node:os";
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
    // A limit catches a hang, not slowness (benchmarks weigh speed): the tests against a real
    // peer (thousands of entries, uploads of tens of MiB) take several times longer on a loaded
    // machine than alone, as does starting a peer and seeding it.
    testTimeout: 60000,
    hookTimeout: 60000,
    // Vitest leaves one core to its own process, which is idle while the files run: on a
    // two-core machine (CI) that ran one file at a time, 414 s against 285 s with two.
    maxWorkers: Math.max(2, availableParallelism() - 1),
  },
});
