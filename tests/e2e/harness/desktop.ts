// A private desktop for one test file: an Xvfb display and a D-Bus session
// bus, neither shared with the machine's own.
import { execFile, type ChildProcess } from "node:child_process";
import { chmodSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";
import { endGroup, spawnGroup } from "./processes";

const run = promisify(execFile);

export const SCREEN = { width: 1920, height: 1080 } as const;

export interface Desktop {
  display: string;
  busAddress: string;
  /** Runs an X client (xdotool, xprop, …) on this display. */
  x(command: string, args: string[]): Promise<string>;
  close(): Promise<void>;
}

/** Resolves with the first line `child` writes to stdout, or rejects when it exits first. */
function firstLine(child: ChildProcess, what: string, timeoutMs: number): Promise<string> {
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    const timer = setTimeout(() => finish(new Error(`${what} did not start within ${timeoutMs} ms: ${err}`)), timeoutMs);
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
    child.once("exit", (code, signal) => finish(new Error(`${what} exited (${code ?? signal}) before it was ready: ${err}`)));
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
    GDK_BACKEND: "x11",
  };
}

export async function startDesktop(): Promise<Desktop> {
  const root = mkdtempSync(join(tmpdir(), "kova-e2e-desktop-"));
  const env = { ...baseEnv(), ...scratchDirs(root) };
  const started: number[] = [];
  const close = async () => {
    await Promise.all(started.map((pgid) => endGroup(pgid)));
    rmSync(root, { recursive: true, force: true });
  };
  try {
    // -displayfd picks a free display number and reports it on stdout
    const xvfb = spawnGroup(
      "Xvfb",
      ["-displayfd", "1", "-screen", "0", `${SCREEN.width}x${SCREEN.height}x24`, "-nolisten", "tcp", "-noreset"],
      { env, stdio: ["ignore", "pipe", "pipe"] },
    );
    started.push(xvfb.pid!);
    const display = `:${await firstLine(xvfb, "Xvfb", 15_000)}`;

    const dbus = spawnGroup("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1"], {
      env: { ...env, DISPLAY: display },
      stdio: ["ignore", "pipe", "pipe"],
    });
    started.push(dbus.pid!);
    const busAddress = await firstLine(dbus, "dbus-daemon", 15_000);

    const x = async (command: string, args: string[]) => {
      const { stdout } = await run(command, args, { env: { ...env, DISPLAY: display }, timeout: 10_000 });
      return stdout;
    };
    return { display, busAddress, x, close };
  } catch (e) {
    await close();
    throw e;
  }
}
