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
// One handle for the tests over the harness's parts: the client's runs
// (client.ts), the page (page.ts), the screen (screen.ts), local storage
// (storage.ts), the opener (browser.ts) and the desktop (desktop.ts).
import { mkdirSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, type TestContext } from "vitest";
import type { WebDriver, WebElement } from "selenium-webdriver";
import { openedAddresses } from "./browser";
import { Client, type StartOptions } from "./client";
import { startDesktop, type Desktop, type Home } from "./desktop";
import { keepOutput } from "./leaks";
import { Page } from "./page";
import { ARTIFACTS, fileName } from "./paths";
import { installExitHandlers } from "./processes";
import { Screen, type X11Window } from "./screen";
import { readStorage, setStorageItem } from "./storage";
import { bounded, STEP_MS, trace, waitFor } from "./wait";

export { ARTIFACTS, BUILD_DIR, CLIENT, ORIGIN, REPO } from "./paths";
export type { Home } from "./desktop";
export type { StartOptions } from "./client";
export type { X11Window } from "./screen";

export class Kova {
  private desktop?: Desktop;
  private testName = "test";
  private readonly client: Client = new Client(
    () => this.requireDesktop(),
    () => this.page.waitForDocument(),
  );
  private readonly page: Page = new Page(() => this.client.driver);
  private readonly screen: Screen = new Screen(
    () => this.requireDesktop(),
    () => this.client.pid(),
  );

  private requireDesktop(): Desktop {
    if (!this.desktop) throw new Error("no desktop: call useKova() at the top of the test file");
    return this.desktop;
  }

  // --- the client's runs ------------------------------------------------------

  get home(): Home {
    return this.client.home;
  }
  get driver(): WebDriver {
    return this.client.driver;
  }
  get processGroup(): number {
    return this.client.processGroup;
  }
  newHome(): Home {
    return this.client.newHome();
  }
  copyOfClient(name: string): string {
    return this.client.copyOfClient(name);
  }
  start(options?: StartOptions): Promise<void> {
    return this.client.start(options);
  }
  stop(): Promise<number | null> {
    return this.client.stop();
  }
  restart(): Promise<void> {
    return this.client.restart();
  }
  launchAgain(args: string[]): Promise<{ status: number | null; output: string }> {
    return this.client.launchAgain(args);
  }
  clientProcesses(binary?: string): number[] {
    return this.client.clientProcesses(binary);
  }
  pid(): number {
    return this.client.pid();
  }
  exec(command: string, args: string[]): Promise<string> {
    return this.client.exec(command, args);
  }

  // --- the page -----------------------------------------------------------------

  navigate(path: string): Promise<void> {
    return this.page.navigate(path);
  }
  async title(): Promise<string> {
    const title = await this.page.title();
    keepOutput("window-title", title);
    return title;
  }
  find(css: string, timeout?: number): Promise<WebElement> {
    return this.page.find(css, timeout);
  }
  findAll(css: string): Promise<WebElement[]> {
    return this.page.findAll(css);
  }
  click(css: string): Promise<void> {
    return this.page.click(css);
  }
  type(css: string, text: string): Promise<void> {
    return this.page.type(css, text);
  }
  text(css: string): Promise<string> {
    return this.page.text(css);
  }
  settle(): Promise<void> {
    return this.page.settle();
  }
  waitFor<T>(
    condition: () => Promise<T | false | null | undefined | 0 | "">,
    options?: { timeout?: number; interval?: number; message?: string },
  ): Promise<T> {
    return waitFor(condition, options);
  }

  // --- storage and the opener -----------------------------------------------------

  /** The page's local storage, as the page sees it. */
  storage(): Promise<Record<string, string>> {
    return readStorage(this.client.driver);
  }
  setStorageItem(key: string, value: string): Promise<void> {
    return setStorageItem(this.client.driver, key, value);
  }
  /** Addresses the client handed to the opener, in order. */
  openedAddresses(home = this.home): string[] {
    return openedAddresses(home);
  }

  // --- the screen -------------------------------------------------------------------

  /** The client's mapped top-level windows, as the X server sees them. */
  async windows(): Promise<X11Window[]> {
    const windows = await this.screen.windows();
    keepOutput("window-titles", windows.map((w) => w.name).join("\n"));
    return windows;
  }

  /** Saves a PNG of the window once it has drawn, under artifacts/e2e/, and answers its path. */
  async screenshot(name = this.testName): Promise<string> {
    const began = Date.now();
    await bounded("settling before the screenshot", STEP_MS, this.page.settle());
    trace("settled", began);
    mkdirSync(ARTIFACTS, { recursive: true });
    const path = join(ARTIFACTS, `${fileName(name)}.png`);
    await this.screen.capture(path);
    return path;
  }

  /** Runs an X client on the test display. */
  x(command: string, args: string[]): Promise<string> {
    return this.requireDesktop().x(command, args);
  }

  // --- lifecycle, driven by useKova() ---------------------------------------

  async openDesktop(): Promise<void> {
    installExitHandlers();
    this.desktop = await startDesktop();
  }

  beginTest(name: string): void {
    this.testName = name;
  }

  async endTest(name: string, failed: boolean): Promise<void> {
    this.testName = name;
    const state = this.client.state;
    try {
      if (this.client.running) {
        const began = Date.now();
        await this.keepEndState();
        await this.screenshot().catch(() => undefined);
        trace("screenshot", began);
      }
      await this.client.stop();
    } finally {
      if (failed && state) {
        mkdirSync(ARTIFACTS, { recursive: true });
        writeFileSync(join(ARTIFACTS, `${fileName(name)}.log`), this.client.output(state));
      }
      this.client.endTest();
    }
  }

  /** The tokens the client holds at the end, and what its window shows, for the leak check. */
  private async keepEndState(): Promise<void> {
    const steps: [string, () => Promise<unknown>][] = [
      ["local storage", () => this.storage()],
      ["the title", async () => keepOutput("window-title", await this.page.title())],
      ["the page's text", async () => keepOutput("page-text", await this.page.visibleText())],
    ];
    if (this.requireDesktop().kind === "x11") steps.push(["the windows", () => this.windows()]);
    // each on its own: a page of another origin, say, has no storage to read
    for (const [what, step] of steps) await bounded(`reading ${what}`, STEP_MS, step()).catch(() => undefined);
  }

  async closeDesktop(): Promise<void> {
    await this.client.stop().catch(() => undefined);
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
