// The client's runs: starting it through WebKitWebDriver on the desktop with
// a home of its own, stopping it, starting it again, and what its processes
// wrote. Every process started leads a group that is ended with the run.
import { execFile } from "node:child_process";
import { createServer } from "node:net";
import {
  closeSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  openSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
} from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http";
import { keepBrowserOutputs } from "./browser";
import { baseEnv, makeHome, type Desktop, type Home } from "./desktop";
import { keepFile, keepOutput } from "./leaks";
import { CLIENT } from "./paths";
import { childrenOf, endGroup, groupAlive, membersOf, programOf, sleep, spawnGroup } from "./processes";
import { bounded, STEP_MS, trace, waitFor } from "./wait";

const LAUNCHER = fileURLToPath(new URL("./launch-client.sh", import.meta.url));

export interface StartOptions {
  /** Defaults to the test's home (created on first use). */
  home?: Home;
  /** Defaults to the built client, CLIENT. */
  binary?: string;
  /** Arguments after "--automation": the addresses the desktop starts the client with. */
  args?: string[];
  /** Added to the client's environment (e.g. XDG_DATA_DIRS of an unpacked package). */
  env?: Record<string, string>;
}

function freePort(): Promise<number> {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address() as { port: number };
      server.close(() => resolvePort(port));
    });
  });
}

/** One run of the client: its driver process group and WebDriver session. */
interface Run {
  driverGroup: number;
  driver: WebDriver;
  state: string;
  env: Record<string, string>;
  /** The groups of the drivers reattach() started, each with the session that followed the last. */
  attachedGroups: number[];
}

/** WebKit's helper processes of a client, by the program they run. */
export type Helper = "WebKitWebProcess" | "WebKitNetworkProcess";

export class Client {
  private current?: Run;
  private homes: Home[] = [];
  private testHome?: Home;
  private lastBinary = CLIENT;
  private lastEnv: Record<string, string> = {};
  private launches = 0;
  /** Exit status of the last run that ended, null when it was killed or never reported. */
  lastExitStatus: number | null = null;

  /**
   * `desktop` answers the desktop runs start on; `ready` waits until a new
   * run's window shows what the tests need, or throws.
   */
  constructor(
    private readonly desktop: () => Desktop,
    private readonly ready: () => Promise<void>,
  ) {}

  get home(): Home {
    this.testHome ??= this.newHome();
    return this.testHome;
  }

  get driver(): WebDriver {
    if (!this.current) throw new Error("the client is not running: call start() first");
    return this.current.driver;
  }

  get running(): boolean {
    return this.current !== undefined;
  }

  newHome(): Home {
    const home = makeHome();
    this.homes.push(home);
    return home;
  }

  /** A copy of the client under another file name, inside the test's scratch space. */
  copyOfClient(name: string): string {
    const dir = join(this.home.root, "bin");
    mkdirSync(dir, { recursive: true });
    const target = join(dir, name);
    copyFileSync(CLIENT, target);
    return target;
  }

  /** Starts the client and waits until it is ready. */
  async start(options: StartOptions = {}): Promise<void> {
    if (this.current) throw new Error("the client is already running: stop() or restart() it");
    const binary = options.binary ?? CLIENT;
    if (!existsSync(binary)) {
      throw new Error(`no client at ${binary}: build it first (scripts/test.sh, or set KOVA_BUILD_DIR)`);
    }
    const home = options.home ?? this.home;
    this.testHome = home;
    this.lastBinary = binary;
    this.lastEnv = options.env ?? {};
    this.lastExitStatus = null;

    const state = join(home.root, `run-${++this.launches}`);
    mkdirSync(state, { recursive: true });
    const env = { ...this.clientEnv(home, binary), KOVA_E2E_STATE: state };

    const began = Date.now();
    let lastError: unknown;
    // a port found free can be taken before the driver binds it: try another
    for (let attempt = 0; attempt < 3; attempt++) {
      const port = await freePort();
      const out = openSync(join(state, "output.log"), "a");
      const child = spawnGroup("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", out, out] });
      closeSync(out);
      const driverGroup = child.pid!;
      try {
        await this.waitForDriver(port, driverGroup);
        trace("driver listening", began);
        const capabilities = new Capabilities({
          "webkitgtk:browserOptions": { binary: LAUNCHER, args: [binary, "--automation", ...(options.args ?? [])] },
        });
        const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
        // the driver waits on a client that died at start-up: watch for that
        const session = (async () => {
          const d = WebDriver.createSession(executor, capabilities) as WebDriver;
          await d.getSession();
          return d;
        })();
        const exited = new AbortController();
        const driver = await bounded(
          "new WebDriver session",
          30_000,
          Promise.race([session, this.clientExit(state, exited.signal)]),
        ).finally(() => exited.abort());
        trace("session open", began);
        this.current = { driverGroup, driver, state, env, attachedGroups: [] };
        await driver.manage().setTimeouts({ implicit: 0, pageLoad: 20_000, script: 15_000 });
        await this.ready();
        trace("document loaded", began);
        return;
      } catch (e) {
        lastError = e;
        this.current = undefined;
        await endGroup(driverGroup);
        if (!/did not listen/.test(String(e))) break;
      }
    }
    throw new Error(`the client did not start: ${String(lastError)}\n${this.output(state)}`);
  }

  /** What the client (and the opener it starts) runs with: this desktop, the home's directories. */
  private clientEnv(home: Home, binary: string): Record<string, string> {
    const { root: _root, openerLog, ...dirs } = home;
    return {
      ...baseEnv(),
      ...dirs,
      ...this.desktop().env,
      KOVA_OPENER_LOG: openerLog,
      // the scripted browser of the opener starts the client with kova: addresses
      KOVA_CLIENT: binary,
      ...this.lastEnv,
    };
  }

  /**
   * Starts the client binary once more on this desktop, as the desktop does
   * for a kova: address (no "--automation"), and waits for it to end. `env`
   * adds what a launcher would set (DESKTOP_STARTUP_ID, say).
   */
  async launchAgain(
    args: string[],
    env: Record<string, string> = {},
  ): Promise<{ status: number | null; output: string }> {
    const child = spawnGroup(this.lastBinary, args, {
      env: { ...this.clientEnv(this.home, this.lastBinary), ...env },
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    child.stdout?.on("data", (d: Buffer) => (output += d.toString()));
    child.stderr?.on("data", (d: Buffer) => (output += d.toString()));
    const status = await bounded(
      "the second launch",
      STEP_MS,
      new Promise<number | null>((done) => child.once("exit", (code) => done(code))),
    )
      .catch(async (e) => {
        await endGroup(child.pid!);
        throw e;
      })
      .finally(() => keepOutput("second-launch-output", output));
    return { status, output };
  }

  /**
   * The running client's own helper processes of WebKit that run `program`:
   * its children only (another client's are not ours to touch), matched on
   * the full command line, as the kernel cuts a process's name to 15
   * characters ("WebKitWebProces").
   */
  helpers(program: Helper): number[] {
    return childrenOf(this.pid()).filter((pid) => programOf(pid) === program);
  }

  /**
   * Kills the client's helper processes that run `program` with SIGKILL, as
   * a crash or the kernel's out-of-memory killer ends them, and answers
   * their pids. WebKitWebDriver ends its session when the page's process
   * dies, and the client lives on: reattach() for a new one.
   */
  killHelpers(program: Helper): number[] {
    const pids = this.helpers(program);
    if (pids.length === 0) throw new Error(`the client has no ${program}`);
    for (const pid of pids) process.kill(pid, "SIGKILL");
    return pids;
  }

  /**
   * A new WebDriver session with the running client, after the driver ended
   * the last one (it does when the page's process dies): a second
   * WebKitWebDriver connects to the client through the inspector server the
   * first one started it with, and its session drives the same window from
   * then on; stop() ends it as it ends the first. Waits until the window
   * shows a loaded document of the application origin, or with
   * `applicationPage` false any loaded document (the shell's own page).
   */
  async reattach({ applicationPage = true } = {}): Promise<void> {
    const run = this.current;
    if (!run) throw new Error("the client is not running: call start() first");
    const began = Date.now();
    const target = readFileSync(`/proc/${this.pid()}/environ`, "utf8")
      .split("\0")
      .find((entry) => entry.startsWith("WEBKIT_INSPECTOR_SERVER="))
      ?.slice("WEBKIT_INSPECTOR_SERVER=".length);
    if (!target) throw new Error("the client has no inspector server: was it started by WebKitWebDriver?");
    let lastError: unknown;
    for (let attempt = 0; attempt < 3; attempt++) {
      const port = await freePort();
      const out = openSync(join(run.state, "output.log"), "a");
      const child = spawnGroup("WebKitWebDriver", [`--port=${port}`, `--target=${target}`], {
        env: run.env,
        stdio: ["ignore", out, out],
      });
      closeSync(out);
      const group = child.pid!;
      try {
        await this.waitForDriver(port, group);
        const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
        const driver = await bounded(
          "a new WebDriver session with the running client",
          STEP_MS,
          (async () => {
            const d = WebDriver.createSession(
              executor,
              new Capabilities({ "webkitgtk:browserOptions": {} }),
            ) as WebDriver;
            await d.getSession();
            return d;
          })(),
        );
        run.attachedGroups.push(group);
        run.driver = driver;
        trace("session reattached", began);
        await driver.manage().setTimeouts({ implicit: 0, pageLoad: 20_000, script: 15_000 });
        if (applicationPage) await this.ready();
        else
          await waitFor(async () => (await driver.executeScript<string>("return document.readyState")) === "complete", {
            message: "the window never showed a loaded document",
          });
        trace("document loaded", began);
        return;
      } catch (e) {
        lastError = e;
        if (!run.attachedGroups.includes(group)) await endGroup(group);
        if (!/did not listen/.test(String(e))) break;
      }
    }
    throw new Error(`could not reattach to the client: ${String(lastError)}`);
  }

  /** Process ids of every running copy of the client binary, whoever started it. */
  processes(binary = this.lastBinary): number[] {
    const pids: number[] = [];
    for (const entry of readdirSync("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      try {
        if (readlinkSync(`/proc/${entry}/exe`) === binary) pids.push(Number(entry));
      } catch {
        // gone, or not ours to read
      }
    }
    return pids;
  }

  /** Rejects when the launched client exits; never resolves. */
  private async clientExit(state: string, stop: AbortSignal): Promise<never> {
    const statusFile = join(state, "status");
    while (!stop.aborted) {
      if (existsSync(statusFile)) {
        const status = readFileSync(statusFile, "utf8").trim();
        throw new Error(`the client exited with status ${status} before the session began`);
      }
      await sleep(50);
    }
    return new Promise<never>(() => {});
  }

  private async waitForDriver(port: number, group: number): Promise<void> {
    const deadline = Date.now() + STEP_MS;
    while (Date.now() < deadline) {
      if (!groupAlive(group)) throw new Error(`WebKitWebDriver did not listen on port ${port}`);
      try {
        const reply = await fetch(`http://127.0.0.1:${port}/status`);
        if (reply.ok) return;
      } catch {
        // not listening yet
      }
      await sleep(25);
    }
    throw new Error(`WebKitWebDriver did not listen on port ${port} within ${STEP_MS} ms`);
  }

  /** Ends the session the way the driver does; the client closes its window and exits. */
  async stop(): Promise<number | null> {
    const run = this.current;
    if (!run) return this.lastExitStatus;
    const began = Date.now();
    this.current = undefined;
    try {
      // A driver that reattached did not start the client, and its session's
      // end leaves the client running: close the window first, as the
      // first session's end does.
      if (run.attachedGroups.length > 0) await bounded("closing the window", STEP_MS, run.driver.close());
      await bounded("ending the WebDriver session", STEP_MS, run.driver.quit());
    } catch {
      // the group is ended below whatever state the session is in
    }
    trace("session ended", began);
    const statusFile = join(run.state, "status");
    const deadline = Date.now() + STEP_MS;
    while (!existsSync(statusFile) && Date.now() < deadline) await sleep(25);
    this.lastExitStatus = existsSync(statusFile) ? Number(readFileSync(statusFile, "utf8").trim()) : null;
    trace(`client exited (${this.lastExitStatus})`, began);
    // WebKit's helper processes end by themselves once the client is gone, the
    // network process after writing out local storage: a signal before that
    // loses the last writes (a sign-out's removal, say) for the next start.
    const helpersDeadline = Date.now() + STEP_MS;
    while (membersOf(run.driverGroup).some((pid) => pid !== run.driverGroup) && Date.now() < helpersDeadline) {
      await sleep(25);
    }
    trace("helpers ended", began);
    await endGroup(run.driverGroup);
    for (const group of run.attachedGroups) await endGroup(group);
    trace("stopped", began);
    return this.lastExitStatus;
  }

  /** Stops the client and starts it again with the same home and binary. */
  async restart(): Promise<void> {
    await this.stop();
    await this.start({ home: this.home, binary: this.lastBinary, env: this.lastEnv });
  }

  /** The process group of the running driver, which holds the client and its helpers. */
  get processGroup(): number {
    if (!this.current) throw new Error("the client is not running");
    return this.current.driverGroup;
  }

  /** Process id of the running client. */
  pid(): number {
    const run = this.current;
    if (!run) throw new Error("the client is not running");
    return Number(readFileSync(join(run.state, "pid"), "utf8").trim());
  }

  /** What the driver and the client wrote to stdout and stderr in a run (default: the running one). */
  output(state = this.current?.state): string {
    if (!state) return "";
    const log = join(state, "output.log");
    return existsSync(log) ? readFileSync(log, "utf8") : "";
  }

  /** The running run's state folder, for output() after it ends. */
  get state(): string | undefined {
    return this.current?.state;
  }

  /**
   * Runs a program in the running client's session (its display, bus, home
   * and extra environment), as a desktop would; answers its standard output.
   */
  async exec(command: string, args: string[]): Promise<string> {
    const run = this.current;
    if (!run) throw new Error("the client is not running");
    const { KOVA_E2E_STATE: _state, ...session } = run.env;
    return new Promise((resolveOut, reject) => {
      execFile(command, args, { env: session, timeout: STEP_MS }, (error, stdout, stderr) => {
        if (error) reject(new Error(`${command} ${args.join(" ")}: ${error.message}\n${stderr}`));
        else resolveOut(stdout);
      });
    });
  }

  /**
   * Removes the test's homes, keeping what every run in them wrote for the
   * leak check, and forgets the test's binary and environment.
   */
  endTest(): void {
    for (const home of this.homes) {
      for (const entry of readdirSync(home.root)) {
        if (entry.startsWith("run-")) keepFile("client-output", join(home.root, entry, "output.log"));
      }
      keepBrowserOutputs(home);
      rmSync(home.root, { recursive: true, force: true });
    }
    this.homes = [];
    this.testHome = undefined;
    this.lastBinary = CLIENT;
    this.lastEnv = {};
  }
}
