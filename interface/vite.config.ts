/// <reference types="vitest/config" />
import { readFileSync } from "node:fs";
import { machine, type } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

const root = fileURLToPath(new URL(".", import.meta.url));
const repo = fileURLToPath(new URL("..", import.meta.url));

// The same build settings the shell compiles (build-config/<profile>.json).
function buildSettings() {
  const profile = process.env.KOVA_PROFILE || "dev";
  const settings = JSON.parse(readFileSync(`${repo}/build-config/${profile}.json`, "utf8"));
  // The service's one origin; configuring gives it where the profile leaves it empty.
  const serviceOrigin = process.env.KOVA_SERVICE_ORIGIN || settings.serviceOrigin;
  if (!serviceOrigin) throw new Error(`profile '${profile}' needs KOVA_SERVICE_ORIGIN`);
  const { version } = JSON.parse(readFileSync(`${repo}/build-config/product.json`, "utf8"));
  return {
    serviceOrigin,
    appScheme: settings.appScheme,
    version,
    target: buildTarget(),
  };
}

// The system and processor the client is built for, in uname's names. CMake
// passes its own (right for cross builds too); a plain Vite run is a build
// for this machine.
function buildTarget() {
  return {
    system: process.env.KOVA_TARGET_SYSTEM || type(),
    processor: process.env.KOVA_TARGET_PROCESSOR || machine(),
  };
}

export default defineConfig({
  root,
  plugins: [react()],
  define: { __KOVA_BUILD__: JSON.stringify(buildSettings()) },
  build: {
    outDir: process.env.KOVA_DIST_DIR || `${repo}/dist`,
    emptyOutDir: true,
    assetsDir: "assets",
    // Every engine the interface runs in (WebKitGTK, the screenshots' Chromium)
    // preloads modules itself: the polyfill would only add bytes to decode.
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "jsdom",
    include: ["tests/**/*.test.{ts,tsx}", "../shell/tests/page/*.test.ts"],
    setupFiles: ["tests/setup.ts"],
  },
});
