import { defineConfig } from "vitest/config";
import e2e from "../e2e/vitest.config.ts";

// The package's tests: the version every packaging file states, and the
// whole-application harness run against a package unpacked by
// deep_link_test.sh (KOVA_PACKAGE_ROOT). Their artefacts go apart from the
// whole-application suite's.
process.env.KOVA_E2E_ARTIFACTS ??= "package-e2e";
export default defineConfig({ ...e2e, test: { ...e2e.test, include: ["tests/package/**/*.test.ts"] } });
