// A private desktop for one test file: a display server and a D-Bus session
// bus, neither shared with the machine's own. The display server is Xvfb, or
// with KOVA_E2E_DISPLAY=wayland a headless Weston, so the same tests show the
// client in a Wayland session.
import { execFile, type ChildProcess } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { endGroup, spawnGroup } from "./processes";

const run = promisify(execFile);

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

export interface Desktop {
  kind: DisplayKind;
  /** DISPLAY, or WAYLAND_DISPLAY; with GDK_BACKEND so GTK cannot pick the other. */
  displayEnv: Record<string, string>;
  busAddress: string;
  /** Runs an X client (xdotool, xprop, …) on this display; X11 only. */
  x(command: string, args: string[]): Promise<string>;
  /** Saves a PNG of the whole screen (Wayland: the compositor's own screenshot). */
  screenshot(path: string): Promise<void>;
  close(): Promise<void>;
}

/** Resolves with the first line `child` writes to stdout, or rejects when it exits first. */
function firstLine(child: ChildProcess, what: string, timeoutMs: number): Promise<string> {
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    const timer = setTimeout(
      () => finish(new Error(`${what} did not start within ${timeoutMs} ms: ${err}`)),
      timeoutMs,
    );
    const finish = (error: Error | null, line?: string) => {
      clearTimeout(timer);
      child.stdout?.removeAllListeners("data");
      child.removeAllListeners("exit");
      if (error) reject(error);
      else resolve(line!);
    };
    child.stderr?.on("data", (d: Buffer) => {
      err = (err + d.toString()).slice(-2000);
    });
    child.stdout?.on("data", (d: Buffer) => {
      out += d.toString();
      const nl = out.indexOf("\n");
      if (nl >= 0) finish(null, out.slice(0, nl).trim());
    });
    child.once("exit", (code, signal) =>
      finish(new Error(`${what} exited (${code ?? signal}) before it was ready: ${err}`)),
    );
    child.once("error", (e) => finish(e));
  });
}

/** A HOME-like scratch tree, so nothing the desktop's services write reaches the real user's. */
export function scratchDirs(root: string): Record<string, string> {
  const dirs = {
    HOME: join(root, "home"),
    XDG_DATA_HOME: join(root, "data"),
    XDG_CACHE_HOME: join(root, "cache"),
    XDG_CONFIG_HOME: join(root, "config"),
    XDG_STATE_HOME: join(root, "state"),
    XDG_RUNTIME_DIR: join(root, "runtime"),
    MESA_SHADER_CACHE_DIR: join(root, "cache", "mesa"),
  };
  for (const dir of Object.values(dirs)) mkdirSync(dir, { recursive: true, mode: 0o700 });
  // mkdir's mode is filtered by the umask; the runtime dir must be exactly 0700
  chmodSync(dirs.XDG_RUNTIME_DIR, 0o700);
  return dirs;
}

/** The environment every process of the desktop starts from: nothing of the caller's session. */
export function baseEnv(): Record<string, string> {
  return {
    PATH: process.env.PATH ?? "/usr/local/bin:/usr/bin:/bin",
    LANG: "C.UTF-8",
    // no accessibility bus: it is not under test and would outlive the client
    NO_AT_BRIDGE: "1",
  };
}

async function waitForFile(path: string, what: string, child: ChildProcess, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (!existsSync(path)) {
    if (child.exitCode !== null) throw new Error(`${what} exited (${child.exitCode}) before it was ready`);
    if (Date.now() > deadline) throw new Error(`${what} did not start within ${timeoutMs} ms`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

/** Xvfb: -displayfd picks a free display number and reports it on stdout. */
async function startXvfb(env: Record<string, string>, started: number[]) {
  const xvfb = spawnGroup(
    "Xvfb",
    ["-displayfd", "1", "-screen", "0", `${SCREEN.width}x${SCREEN.height}x24`, "-nolisten", "tcp", "-noreset"],
    { env, stdio: ["ignore", "pipe", "pipe"] },
  );
  started.push(xvfb.pid!);
  const display = `:${await firstLine(xvfb, "Xvfb", 15_000)}`;
  return { DISPLAY: display, GDK_BACKEND: "x11" };
}

/**
 * Weston with its headless back end and the CPU renderer (so screenshots
 * show the windows), its desktop shell, and no X server at all. The socket
 * is named by its full path, so clients with their own XDG_RUNTIME_DIR find it.
 */
async function startWeston(root: string, env: Record<string, string>, started: number[]) {
  const socket = join(env.XDG_RUNTIME_DIR, "wayland-kova");
  const weston = spawnGroup(
    "weston",
    [
      "--backend=headless-backend.so",
      "--socket=wayland-kova",
      `--width=${SCREEN.width}`,
      `--height=${SCREEN.height}`,
      "--use-pixman",
      "--idle-time=0",
      "--no-config",
      // lets weston-screenshooter take the artefacts' screenshots
      "--debug",
      `--log=${join(root, "weston.log")}`,
    ],
    { env, stdio: ["ignore", "ignore", "ignore"] },
  );
  started.push(weston.pid!);
  await waitForFile(`${socket}.lock`, "weston", weston, 15_000);
  await waitForFile(socket, "weston", weston, 15_000);
  return { WAYLAND_DISPLAY: socket, GDK_BACKEND: "wayland" };
}

export async function startDesktop(kind: DisplayKind = displayKind()): Promise<Desktop> {
  const root = mkdtempSync(join(tmpdir(), "kova-e2e-desktop-"));
  const env = { ...baseEnv(), ...scratchDirs(root) };
  const started: number[] = [];
  const close = async () => {
    await Promise.all(started.map((pgid) => endGroup(pgid)));
    rmSync(root, { recursive: true, force: true });
  };
  try {
    const displayEnv = kind === "x11" ? await startXvfb(env, started) : await startWeston(root, env, started);

    const dbus = spawnGroup("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
      env: { ...env, ...displayEnv },
      stdio: ["ignore", "pipe", "pipe"],
    });
    started.push(dbus.pid!);
    const busAddress = await firstLine(dbus, "dbus-daemon", 15_000);

    const x = async (command: string, args: string[]) => {
      if (kind !== "x11") throw new Error(`${command}: an X client, and this desktop is ${kind}`);
      const { stdout } = await run(command, args, { env: { ...env, ...displayEnv }, timeout: 10_000 });
      return stdout;
    };
    const screenshot = async (path: string) => {
      if (kind === "x11") {
        await x("import", ["-window", "root", path]);
        return;
      }
      // weston-screenshooter names its file by the time, in its working directory
      const dir = mkdtempSync(join(root, "shot-"));
      await run("weston-screenshooter", [], { env: { ...env, ...displayEnv }, cwd: dir, timeout: 10_000 });
      const [file] = readdirSync(dir).filter((name) => name.endsWith(".png"));
      if (!file) throw new Error("weston-screenshooter wrote no file");
      copyFileSync(join(dir, file), path);
      rmSync(dir, { recursive: true, force: true });
    };
    return { kind, displayEnv, busAddress, x, screenshot, close };
  } catch (e) {
    await close();
    throw e;
  }
}
