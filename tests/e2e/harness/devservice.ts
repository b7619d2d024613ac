// The local development service, on the address the dev-profile client talks
// to, with its own throw-away database.
//
//   const service = useDevService();   // started before the file's tests, ended after
//   const code = await service.latestCode("ada@example.com");
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll } from "vitest";
import { keepOutput } from "./leaks";
import { BUILD_DIR, REPO } from "./paths";
import { endGroup, installExitHandlers, sleep, spawnGroup } from "./processes";
import { STEP_MS, waitFor } from "./wait";

/** The development service's address: the dev profile's service origin, as the build configuration writes it. */
export const SERVICE: string = JSON.parse(readFileSync(join(REPO, "build-config", "dev.json"), "utf8")).serviceOrigin;
const BINARY = join(BUILD_DIR, "devservice", "kova-devservice");

/** One request as the service logs it ("GET /v1/me 200"), with the time its line reached the harness. */
export interface ServiceRequest {
  method: string;
  path: string;
  status: number;
  at: number;
}

export interface DevServiceOptions {
  /** The latest-release reply's file, written for this service (default: the committed one). */
  release?: Record<string, unknown>;
}

export class DevService {
  private pgid: number | undefined;
  private dir: string | undefined;
  private log = "";
  private pending = "";
  private readonly logged: ServiceRequest[] = [];
  private readonly options: DevServiceOptions;

  constructor(options: DevServiceOptions = {}) {
    this.options = options;
  }

  async start(): Promise<void> {
    installExitHandlers();
    this.dir = mkdtempSync(join(tmpdir(), "kova-devservice-"));
    const args = ["--port", new URL(SERVICE).port, "--db", join(this.dir, "dev.sqlite3")];
    if (this.options.release) {
      const file = join(this.dir, "release.json");
      writeFileSync(file, JSON.stringify(this.options.release));
      args.push("--release-file", file);
    }
    const child = spawnGroup(BINARY, args, {
      stdio: ["ignore", "pipe", "pipe"],
    });
    this.pgid = child.pid;
    child.stdout?.on("data", (chunk) => (this.log += chunk));
    child.stderr?.on("data", (chunk) => {
      this.log += chunk;
      this.noteRequests(String(chunk));
    });
    const deadline = Date.now() + 10_000;
    // Our own start-up line, not just an answer on the port: another service
    // already there would answer too, while ours failed to bind.
    while (Date.now() < deadline) {
      if (child.exitCode !== null) break;
      if (this.log.includes("kova-devservice listening on")) return;
      await sleep(50);
    }
    throw new Error(`the development service did not start on ${SERVICE}: ${this.log}`);
  }

  /**
   * Stops the service's process where it stands (SIGSTOP): the kernel still
   * accepts connections on its port, and no reply ever comes.
   */
  pause(): void {
    if (this.pgid !== undefined) process.kill(-this.pgid, "SIGSTOP");
  }

  /** Lets a paused service run on. */
  resume(): void {
    if (this.pgid !== undefined) process.kill(-this.pgid, "SIGCONT");
  }

  async stop(): Promise<void> {
    // A paused process would not act on the end signal before being killed.
    this.resume();
    if (this.pgid !== undefined) await endGroup(this.pgid);
    this.pgid = undefined;
    keepOutput("devservice-output", this.log);
    this.log = "";
    if (this.dir) rmSync(this.dir, { recursive: true, force: true });
  }

  /** Each request the service has answered since it started, in order (its request log). */
  requests(): ServiceRequest[] {
    return [...this.logged];
  }

  /** The first request at or after `since` (Date.now()) for `method` and `path`, waiting for it. */
  async request(method: string, path: string, since: number, timeout = STEP_MS): Promise<ServiceRequest> {
    return waitFor(async () => this.logged.find((r) => r.at >= since && r.method === method && r.path === path), {
      timeout,
      interval: 20,
      message: `the service never got ${method} ${path}`,
    });
  }

  private noteRequests(chunk: string): void {
    const lines = (this.pending + chunk).split("\n");
    this.pending = lines.pop() ?? "";
    const at = Date.now();
    for (const line of lines) {
      const match = /^([A-Z]+) (\S+) (\d{3})$/.exec(line);
      if (match) this.logged.push({ method: match[1], path: match[2], status: Number(match[3]), at });
    }
  }

  /** The newest code the mailbox page shows for `email`, as a person would read it. */
  async latestCode(email: string): Promise<string> {
    const page = await (await fetch(`${SERVICE}/dev/mailbox`)).text();
    for (const row of page.split("<tr").slice(1)) {
      const address = /<td class="email">([^<]*)<\/td>/.exec(row)?.[1];
      const code = /<td class="code">(\d{6})<\/td>/.exec(row)?.[1];
      if (address === email && code) return code;
    }
    throw new Error(`no code for ${email} in the mailbox`);
  }
}

export function useDevService(options: DevServiceOptions = {}): DevService {
  const service = new DevService(options);
  beforeAll(() => service.start(), 20_000);
  afterAll(() => service.stop());
  return service;
}
