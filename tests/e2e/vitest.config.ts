import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

// One client at a time: the machine has two cores and each run starts a
// display server, a driver, the client and WebKit's helper processes.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    include: ["tests/e2e/**/*.test.ts"],
    environment: "node",
    pool: "forks",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 60_000,
    teardownTimeout: 30_000,
    globalSetup: ["tests/e2e/harness/global-setup.ts"],
  },
});
