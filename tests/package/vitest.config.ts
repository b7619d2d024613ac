import { defineConfig } from "vitest/config";
import e2e from "../e2e/vitest.config.ts";

// The installed-package tests: the whole-application harness, run against a
// package unpacked by deep_link_test.sh (KOVA_PACKAGE_ROOT).
export default defineConfig({ ...e2e, test: { ...e2e.test, include: ["tests/package/**/*.test.ts"] } });
