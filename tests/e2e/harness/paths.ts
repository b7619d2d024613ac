// Where things are: the repository, the build under test and what its build
// wrote, and this run's artefacts.
import { existsSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { artifactsFolder } from "./desktop";

export const REPO = fileURLToPath(new URL("../../..", import.meta.url));
export const BUILD_DIR = resolve(REPO, process.env.KOVA_BUILD_DIR || "build/test");
export const CLIENT = join(BUILD_DIR, "shell", "kova");
/** Screenshots and logs of failed tests; each kind of display has its own. */
export const ARTIFACTS = join(REPO, "artifacts", artifactsFolder());

/** A text setting the build compiled in (`name = "…"` in its build_config.h). */
export function buildSetting(name: string): string {
  const header = join(BUILD_DIR, "generated", "kova", "build_config.h");
  const m = existsSync(header) ? new RegExp(`\\b${name} = "([^"]+)"`).exec(readFileSync(header, "utf8")) : null;
  if (!m) throw new Error(`no ${name} in ${header}: build the client first`);
  return m[1];
}

/** The application origin the built client serves its interface from. */
export const ORIGIN = buildSetting("app_origin");

/** A test's name as a file name: "/" survives as "_" so that tests named by paths keep distinct names. */
export function fileName(text: string): string {
  const name = text
    .replaceAll("/", "_")
    .replace(/[^\p{L}\p{N}._-]+/gu, "-")
    .replace(/^-+|-+$/g, "");
  return name.slice(0, 120) || "test";
}
