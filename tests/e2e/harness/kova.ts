// The whole client, driven through WebKitWebDriver on a private desktop.
//
//   const kova = useKova();
//   it("…", async () => {
//     await kova.start();
//     await kova.click(".some-button");
//     expect(await kova.text(".error-line")).toBe("…");
//   });
//
// Every test gets its own HOME and XDG directories; `restart()` keeps them,
// `start({ home: kova.newHome() })` starts over. A screenshot of each test's
// end state (when the client is still running then) goes to artifacts/e2e/,
// and every process started is ended.
//
// Send the driver one command at a time: WebKitWebDriver never answers a
// command sent while another is in flight (no Promise.all over the driver).
import { execFile } from "node:child_process";
import { createServer } from "node:net";
import {
  closeSync,
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  openSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { basename, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, beforeEach, type TestContext } from "vitest";
import { By, Capabilities, WebDriver, type WebElement } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http";
import { artifactsFolder, baseEnv, scratchDirs, startDesktop, type Desktop } from "./desktop";
import { endGroup, groupAlive, installExitHandlers, sleep, spawnGroup } from "./processes";

export const REPO = fileURLToPath(new URL("../../..", import.meta.url));
export const BUILD_DIR = resolve(REPO, process.env.KOVA_BUILD_DIR || "build/test");
export const CLIENT = join(BUILD_DIR, "shell", "kova");
/** Screenshots and logs of failed tests; each kind of display has its own. */
export const ARTIFACTS = join(REPO, "artifacts", artifactsFolder());
const LAUNCHER = fileURLToPath(new URL("./launch-client.sh", import.meta.url));

/** The application origin the built client serves its interface from, as its build wrote it. */
export const ORIGIN = builtOrigin();

function builtOrigin(): string {
  const header = join(BUILD_DIR, "generated", "kova", "build_config.h");
  const m = existsSync(header) ? /app_origin = "([^"]+)"/.exec(readFileSync(header, "utf8")) : null;
  if (!m) throw new Error(`no application origin in ${header}: build the client first`);
  return m[1];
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

export interface X11Window {
  id: string;
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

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

const STEP_MS = 10_000;

// KOVA_E2E_TRACE=1 prints how long each step of a run took.
function trace(step: string, since: number): void {
  if (process.env.KOVA_E2E_TRACE) console.log(`[e2e] ${step}: ${Date.now() - since} ms`);
}

async function bounded<T>(what: string, ms: number, work: Promise<T>): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([work, limit]);
  } finally {
    clearTimeout(timer);
  }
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

function fileName(text: string): string {
  // "/" survives as "_" so that tests named by paths keep distinct names
  const name = text
    .replaceAll("/", "_")
    .replace(/[^\p{L}\p{N}._-]+/gu, "-")
    .replace(/^-+|-+$/g, "");
  return name.slice(0, 120) || "test";
}

/** One run of the client: its driver process group and WebDriver session. */
interface Run {
  driverGroup: number;
  driver: WebDriver;
  state: string;
  log: string;
  env: Record<string, string>;
}

export class Kova {
  private desktop?: Desktop;
  private current?: Run;
  private homes: Home[] = [];
  private testHome?: Home;
  private lastBinary = CLIENT;
  private lastEnv: Record<string, string> = {};
  private launches = 0;
  private testName = "test";
  /** Exit status of the last run that ended, null when it was killed or never reported. */
  lastExitStatus: number | null = null;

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
    const root = mkdtempSync(join(tmpdir(), "kova-e2e-home-"));
    const dirs = scratchDirs(root) as Omit<Home, "root" | "openerLog">;
    const home = { root, ...dirs, openerLog: join(root, "opened-addresses.log") };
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

  /** Starts the client and waits until its document has loaded. */
  async start(options: StartOptions = {}): Promise<void> {
    if (this.current) throw new Error("the client is already running: stop() or restart() it");
    if (!this.desktop) throw new Error("no desktop: call useKova() at the top of the test file");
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
      const log = join(state, "output.log");
      const out = openSync(log, "a");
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
        this.current = { driverGroup, driver, state, log, env };
        await driver.manage().setTimeouts({ implicit: 0, pageLoad: 20_000, script: 15_000 });
        await this.waitForDocument();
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
      ...this.desktop!.displayEnv,
      DBUS_SESSION_BUS_ADDRESS: this.desktop!.busAddress,
      KOVA_OPENER_LOG: openerLog,
      // the scripted browser of the opener starts the client with kova: addresses
      KOVA_CLIENT: binary,
      ...this.lastEnv,
    };
  }

  /**
   * Starts the client binary once more on this desktop, as the desktop does
   * for a kova: address (no "--automation"), and waits for it to end.
   */
  async launchAgain(args: string[]): Promise<{ status: number | null; output: string }> {
    const child = spawnGroup(this.lastBinary, args, {
      env: this.clientEnv(this.home, this.lastBinary),
      stdio: ["ignore", "pipe", "pipe"],
    });
    let output = "";
    child.stdout?.on("data", (d: Buffer) => (output += d.toString()));
    child.stderr?.on("data", (d: Buffer) => (output += d.toString()));
    const status = await bounded(
      "the second launch",
      STEP_MS,
      new Promise<number | null>((done) => child.once("exit", (code) => done(code))),
    ).catch(async (e) => {
      await endGroup(child.pid!);
      throw e;
    });
    return { status, output };
  }

  /** Process ids of every running copy of the client binary, whoever started it. */
  clientProcesses(binary = this.lastBinary): number[] {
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

  /** Waits until the window shows a fully loaded document of the application origin. */
  async waitForDocument(): Promise<void> {
    await this.waitFor(
      async () => {
        // one command at a time: the driver answers them in order anyway
        const url = await this.driver.getCurrentUrl();
        const ready = await this.driver.executeScript<string>("return document.readyState");
        return url.startsWith(ORIGIN) && ready === "complete";
      },
      { message: "the window never showed a loaded document of the application origin" },
    );
  }

  /** Ends the session the way the driver does; the client closes its window and exits. */
  async stop(): Promise<number | null> {
    const run = this.current;
    if (!run) return this.lastExitStatus;
    const began = Date.now();
    this.current = undefined;
    try {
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
    await endGroup(run.driverGroup);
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

  /** What the driver and the client wrote to stdout and stderr. */
  output(state = this.current?.state): string {
    if (!state) return "";
    const log = join(state, "output.log");
    return existsSync(log) ? readFileSync(log, "utf8") : "";
  }

  async navigate(path: string): Promise<void> {
    const began = Date.now();
    await this.driver.get(`${ORIGIN}${path}`);
    trace(`navigated to ${path || "the origin"}`, began);
    await this.waitForDocument();
    trace("document loaded", began);
  }

  async title(): Promise<string> {
    return this.driver.getTitle();
  }

  /** The first element matching `css`, waiting for it to appear. */
  async find(css: string, timeout = STEP_MS): Promise<WebElement> {
    return this.waitFor(async () => (await this.driver.findElements(By.css(css)))[0], {
      timeout,
      message: `no element matches ${css}`,
    });
  }

  async findAll(css: string): Promise<WebElement[]> {
    return this.driver.findElements(By.css(css));
  }

  async click(css: string): Promise<void> {
    await (await this.find(css)).click();
  }

  /** Types into the field, replacing what it held. */
  async type(css: string, text: string): Promise<void> {
    const field = await this.find(css);
    await field.clear();
    await field.sendKeys(text);
  }

  async text(css: string): Promise<string> {
    return (await this.find(css)).getText();
  }

  /**
   * Polls `condition` until it answers something truthy, and answers that.
   * Errors thrown while polling count as "not yet"; the last one is reported.
   */
  async waitFor<T>(
    condition: () => Promise<T | false | null | undefined | 0 | "">,
    { timeout = STEP_MS, interval = 50, message = "condition not met" } = {},
  ): Promise<T> {
    const deadline = Date.now() + timeout;
    let last: unknown;
    for (;;) {
      try {
        const value = await bounded("condition", Math.max(deadline - Date.now(), 1), condition());
        if (value) return value as T;
        last = undefined;
      } catch (e) {
        last = e;
      }
      if (Date.now() >= deadline) {
        throw new Error(`${message} (within ${timeout} ms)${last ? `: ${String(last)}` : ""}`);
      }
      await sleep(interval);
    }
  }

  /** Resolves once the document has loaded and two frames have been drawn since. */
  async settle(): Promise<void> {
    await this.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const frames = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
      if (document.readyState === "complete") frames();
      else addEventListener("load", frames, { once: true });
    `);
  }

  /**
   * Saves a PNG of the window, menu bar included, under artifacts/e2e/ and
   * answers its path. Taken from the X server: the driver's own screenshot
   * never answers on some pages (the workspace view), though they are drawn.
   */
  async screenshot(name = this.testName): Promise<string> {
    const began = Date.now();
    await bounded("settling before the screenshot", STEP_MS, this.settle());
    trace("settled", began);
    mkdirSync(ARTIFACTS, { recursive: true });
    const path = join(ARTIFACTS, `${fileName(name)}.png`);
    if (this.desktop!.kind === "wayland") {
      // a Wayland client cannot see its own window on screen: the compositor's view
      await bounded("screenshot", STEP_MS, this.desktop!.screenshot(path));
      return path;
    }
    const [window] = await this.windows();
    if (!window) throw new Error("screenshot: the client has no window");
    await bounded("screenshot", STEP_MS, this.x("import", ["-window", window.id, path]));
    return path;
  }

  /** The page's local storage, as the page sees it. */
  async storage(): Promise<Record<string, string>> {
    return this.driver.executeScript<Record<string, string>>("return Object.fromEntries(Object.entries(localStorage))");
  }

  async setStorageItem(key: string, value: string): Promise<void> {
    await this.driver.executeScript("localStorage.setItem(arguments[0], arguments[1])", key, value);
  }

  /** Addresses the client handed to the opener, in order. */
  openedAddresses(home = this.home): string[] {
    if (!existsSync(home.openerLog)) return [];
    return readFileSync(home.openerLog, "utf8").split("\n").filter(Boolean);
  }

  /** The client's mapped top-level windows, as the X server sees them. */
  async windows(): Promise<X11Window[]> {
    const desktop = this.desktop!;
    if (desktop.kind !== "x11") throw new Error("windows(): only an X server lists windows to its clients");
    let ids: string[];
    try {
      const found = await desktop.x("xdotool", ["search", "--onlyvisible", "--pid", String(this.pid())]);
      ids = found.split("\n").filter(Boolean);
    } catch {
      return []; // xdotool exits 1 when nothing matches
    }
    const windows: X11Window[] = [];
    for (const id of ids) {
      const name = (await desktop.x("xdotool", ["getwindowname", id])).replace(/\n$/, "");
      const shell = await desktop.x("xdotool", ["getwindowgeometry", "--shell", id]);
      const g = Object.fromEntries(
        shell
          .split("\n")
          .filter(Boolean)
          .map((line) => line.split("=")),
      );
      windows.push({ id, name, x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) });
    }
    return windows;
  }

  /**
   * Runs a program in the running client's session (its display, bus, home
   * and extra environment), as a desktop would; answers its standard output.
   */
  async exec(command: string, args: string[]): Promise<string> {
    const run = this.current;
    if (!run) throw new Error("the client is not running");
    const { env } = run;
    const { KOVA_E2E_STATE: _state, ...session } = env;
    return new Promise((resolveOut, reject) => {
      execFile(command, args, { env: session, timeout: STEP_MS }, (error, stdout, stderr) => {
        if (error) reject(new Error(`${command} ${args.join(" ")}: ${error.message}\n${stderr}`));
        else resolveOut(stdout);
      });
    });
  }

  /** Runs an X client on the test display. */
  x(command: string, args: string[]): Promise<string> {
    return this.desktop!.x(command, args);
  }

  // --- lifecycle, driven by useKova() ---------------------------------------

  async openDesktop(): Promise<void> {
    installExitHandlers();
    this.desktop = await startDesktop();
  }

  async endTest(name: string, failed: boolean): Promise<void> {
    this.testName = name;
    const state = this.current?.state;
    try {
      if (this.current) {
        const began = Date.now();
        await this.screenshot().catch(() => undefined);
        trace("screenshot", began);
      }
      await this.stop();
    } finally {
      if (failed && state) {
        mkdirSync(ARTIFACTS, { recursive: true });
        writeFileSync(join(ARTIFACTS, `${fileName(name)}.log`), this.output(state));
      }
      for (const home of this.homes) rmSync(home.root, { recursive: true, force: true });
      this.homes = [];
      this.testHome = undefined;
      this.lastBinary = CLIENT;
      this.lastEnv = {};
    }
  }

  beginTest(name: string): void {
    this.testName = name;
  }

  async closeDesktop(): Promise<void> {
    await this.stop().catch(() => undefined);
    await this.desktop?.close();
    this.desktop = undefined;
  }
}

function testName(context: TestContext): string {
  const file = context.task.file ? basename(context.task.file.name).replace(/\.test\.ts$/, "") : "";
  return `${file}--${context.task.fullTestName ?? context.task.name}`;
}

/** One client handle for the test file, with its desktop and clean-up wired into the hooks. */
export function useKova(): Kova {
  const kova = new Kova();
  beforeAll(() => kova.openDesktop());
  beforeEach((context) => kova.beginTest(testName(context)));
  afterEach(async (context) => {
    const failed = context.task.result?.state === "fail";
    await kova.endTest(testName(context), failed);
  });
  afterAll(() => kova.closeDesktop());
  return kova;
}
