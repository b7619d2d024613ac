// A private desktop for one test file: a display server and a D-Bus session
// bus, neither shared with the machine's own. The bus starts no installed
// service on demand: a test has the services it starts and no others. The
// display server is Xvfb, or with KOVA_E2E_DISPLAY=wayland a headless Weston,
// so the same tests show the client in a Wayland session. The session and the
// user's directories are made by tests/desktop/session.sh, as for the shell
// tests and benchmarks.
import { execFile, execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { adoptGroup, endGroup } from "./processes";

const run = promisify(execFile);
const SESSION = fileURLToPath(new URL("../../desktop/session.sh", import.meta.url));

export const SCREEN = { width: 1920, height: 1080 } as const;

export type DisplayKind = "x11" | "wayland";

/** The display server the tests of this run use. */
export function displayKind(): DisplayKind {
  const kind = process.env.KOVA_E2E_DISPLAY || "x11";
  if (kind !== "x11" && kind !== "wayland") throw new Error(`KOVA_E2E_DISPLAY must be x11 or wayland, not ${kind}`);
  return kind;
}

/**
 * The folder under artifacts/ for this run's screenshots: one per display
 * kind, or the one a caller names (KOVA_E2E_ARTIFACTS), so that one run does
 * not wipe another's.
 */
export function artifactsFolder(): string {
  return process.env.KOVA_E2E_ARTIFACTS || (displayKind() === "wayland" ? "e2e-wayland" : "e2e");
}

/** The environment every process of the desktop starts from: nothing of the caller's session. */
export function baseEnv(): Record<string, string> {
  return { PATH: process.env.PATH ?? "/usr/local/bin:/usr/bin:/bin", LANG: "C.UTF-8" };
}

/** session.sh's NAME=VALUE lines. */
function parseEnv(text: string): Record<string, string> {
  const env: Record<string, string> = {};
  for (const line of text.split("\n")) {
    const eq = line.indexOf("=");
    if (eq > 0) env[line.slice(0, eq)] = line.slice(eq + 1);
  }
  return env;
}

/** A user's private directories: what a run of the client may read and write. */
export interface Home {
  root: string;
  HOME: string;
  XDG_DATA_HOME: string;
  XDG_CACHE_HOME: string;
  XDG_CONFIG_HOME: string;
  XDG_STATE_HOME: string;
  XDG_RUNTIME_DIR: string;
  MESA_SHADER_CACHE_DIR: string;
  /** Where the opener recorder writes the addresses the client asked to open. */
  openerLog: string;
}

/** A new home in a folder of its own; the caller removes `root`. */
export function makeHome(): Home {
  const root = mkdtempSync(join(tmpdir(), "kova-e2e-home-"));
  const dirs = parseEnv(execFileSync(SESSION, ["home", root], { env: baseEnv(), encoding: "utf8" }));
  return { root, ...(dirs as Omit<Home, "root" | "openerLog">), openerLog: join(root, "opened-addresses.log") };
}

export interface Desktop {
  kind: DisplayKind;
  /**
   * What a program needs to be in this session: DISPLAY or WAYLAND_DISPLAY
   * (with GDK_BACKEND so GTK cannot pick the other), the bus's address and
   * NO_AT_BRIDGE; not the desktop's own HOME and XDG directories.
   */
  env: Record<string, string>;
  /** Runs an X client (xdotool, xprop, …) on this display; X11 only. */
  x(command: string, args: string[]): Promise<string>;
  /** Saves a PNG of the whole screen (Wayland: the compositor's own screenshot). */
  screenshot(path: string): Promise<void>;
  close(): Promise<void>;
}

export interface DesktopOptions {
  /**
   * Starts the accessibility bus as a user's desktop has it running; the
   * private bus starts no service by itself, and without it GTK's
   * accessibility bridge finds none.
   */
  accessibility?: boolean;
}

export async function startDesktop(
  kind: DisplayKind = displayKind(),
  { accessibility = false }: DesktopOptions = {},
): Promise<Desktop> {
  const args = ["start", kind, ...(accessibility ? ["accessibility"] : [])];
  const { stdout } = await run(SESSION, args, { env: baseEnv(), timeout: 30_000 });
  const { SESSION_DIR: dir, SESSION_GROUPS: groupList, ...env } = parseEnv(stdout);
  const groups = (groupList ?? "").split(" ").filter(Boolean).map(Number);
  for (const pgid of groups) adoptGroup(pgid);
  const close = async () => {
    await Promise.all(groups.map((pgid) => endGroup(pgid)));
    if (dir) rmSync(dir, { recursive: true, force: true });
  };
  if (!env.DBUS_SESSION_BUS_ADDRESS || !env.GDK_BACKEND) {
    await close();
    throw new Error(`session.sh started no desktop: ${stdout}`);
  }
  const session = Object.fromEntries(
    ["DISPLAY", "WAYLAND_DISPLAY", "GDK_BACKEND", "DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE"]
      .filter((name) => env[name] !== undefined)
      .map((name) => [name, env[name]]),
  );
  const x = async (command: string, args: string[]) => {
    if (kind !== "x11") throw new Error(`${command}: an X client, and this desktop is ${kind}`);
    return (await run(command, args, { env: { ...baseEnv(), ...env }, timeout: 10_000 })).stdout;
  };
  const screenshot = async (path: string) => {
    await run(SESSION, ["screenshot", path], { env: { ...baseEnv(), ...env }, timeout: 10_000 });
  };
  return { kind, env: session, x, screenshot, close };
}
