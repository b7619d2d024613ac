// Every process the harness starts leads its own process group, so ending the
// group also ends whatever it started (the driver starts the client, the
// client starts WebKit's helpers). Groups are killed on every way out: the
// test hooks, this worker's exit, and the global teardown for a worker that
// died without running either.
import { spawn, type ChildProcess, type SpawnOptions } from "node:child_process";
import { readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";

const live = new Set<number>();

function registryFile(pgid: number): string | undefined {
  const dir = process.env.KOVA_E2E_RUN_DIR;
  return dir ? join(dir, `pg-${pgid}`) : undefined;
}

// Zombies do not count: in a container whose init never reaps, they linger.
export function groupAlive(pgid: number): boolean {
  return membersOf(pgid).length > 0;
}

function signalGroup(pgid: number, signal: NodeJS.Signals): void {
  try {
    process.kill(-pgid, signal);
  } catch {
    // already gone
  }
}

export function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Starts `command` as the leader of a new process group. */
export function spawnGroup(command: string, args: string[], options: SpawnOptions = {}): ChildProcess {
  const child = spawn(command, args, { ...options, detached: true });
  const pgid = child.pid;
  if (pgid === undefined) {
    // spawn failures surface as an 'error' event; keep it from going unhandled
    child.on("error", () => {});
    throw new Error(`could not start ${command}`);
  }
  adoptGroup(pgid);
  return child;
}

/** Takes on a process group started elsewhere: it is ended on every way out, as the harness's own are. */
export function adoptGroup(pgid: number): void {
  live.add(pgid);
  const file = registryFile(pgid);
  if (file) writeFileSync(file, "");
}

/** SIGTERM to the whole group, SIGKILL after `graceMs`; resolves when it is empty. */
export async function endGroup(pgid: number, graceMs = 2000): Promise<void> {
  signalGroup(pgid, "SIGTERM");
  const deadline = Date.now() + graceMs;
  while (groupAlive(pgid) && Date.now() < deadline) await sleep(25);
  if (groupAlive(pgid)) {
    signalGroup(pgid, "SIGKILL");
    const hard = Date.now() + 2000;
    while (groupAlive(pgid) && Date.now() < hard) await sleep(25);
  }
  forget(pgid);
}

function forget(pgid: number): void {
  live.delete(pgid);
  const file = registryFile(pgid);
  if (file) rmSync(file, { force: true });
}

/** Synchronous last resort for exit paths that cannot wait. */
export function killAllGroupsNow(): void {
  for (const pgid of live) {
    signalGroup(pgid, "SIGKILL");
    forget(pgid);
  }
}

export function liveGroups(): number[] {
  return [...live];
}

let handlersInstalled = false;
export function installExitHandlers(): void {
  if (handlersInstalled) return;
  handlersInstalled = true;
  process.on("exit", killAllGroupsNow);
  for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"] as const) {
    process.once(signal, () => {
      killAllGroupsNow();
      process.kill(process.pid, signal);
    });
  }
}

/** Pids of the live processes whose /proc stat field `field` (after the command name) is `value`. */
function livePidsWhere(field: number, value: number): number[] {
  const found: number[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      // the command name may hold spaces and parentheses: fields follow the last ')'
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (Number(fields[field]) === value && fields[0] !== "Z") found.push(Number(name));
    } catch {
      // exited while we looked
    }
  }
  return found;
}

/** Pids of every process in group `pgid` (read from /proc). */
export const membersOf = (pgid: number): number[] => livePidsWhere(2, pgid);

/** Pids of the processes whose parent is `pid` (read from /proc). */
export const childrenOf = (pid: number): number[] => livePidsWhere(1, pid);

/**
 * The program a process runs, from its full command line: the kernel's name
 * of a process is cut to 15 characters ("WebKitWebProces"). Empty when it is gone.
 */
export function programOf(pid: number): string {
  try {
    const argv0 = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0")[0] ?? "";
    return argv0.slice(argv0.lastIndexOf("/") + 1);
  } catch {
    return "";
  }
}
