import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// The installed-package tests: the whole-application harness (as in
// tests/e2e), run against a package unpacked by deep_link_test.sh.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    include: ["tests/package/**/*.test.ts"],
    environment: "node",
    pool: "forks",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    teardownTimeout: 30_000,
    globalSetup: ["tests/e2e/harness/global-setup.ts"],
  },
});
