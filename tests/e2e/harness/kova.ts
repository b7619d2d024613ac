// The whole client, driven through WebKitWebDriver on a private desktop.
//
//   const kova = useKova();
//   it("…", async () => {
//     await kova.client.start();
//     await kova.page.click(".some-button");
//     expect(await kova.page.text(".error-line")).toBe("…");
//   });
//
// The handle holds the harness's parts, each in its module: the client's
// runs (`client`, client.ts), the page through WebDriver (`page`, page.ts),
// its windows and screenshots (`screen`, screen.ts), local storage
// (`storage`, storage.ts), a keyring on the desktop's bus for the tests that
// start one (`keyring`, keyring.ts) and the desktop (`desktop`, desktop.ts).
// Waits are wait.ts's, the scripted browser and the opener browser.ts's.
//
// Every test gets its own HOME and XDG directories; `client.restart()` keeps
// them, `client.start({ home: kova.client.newHome() })` starts over. A
// screenshot of each test's end state (when the client is still running
// then) goes to artifacts/e2e/, and every process started is ended, the
// keyring after the client.
import { mkdirSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, type TestContext } from "vitest";
import { Client } from "./client";
import { startDesktop, type Desktop } from "./desktop";
import { Keyring } from "./keyring";
import { keepOutput } from "./leaks";
import { Page } from "./page";
import { ARTIFACTS, fileName } from "./paths";
import { installExitHandlers } from "./processes";
import { Screen } from "./screen";
import { LocalStorage } from "./storage";
import { bounded, STEP_MS, trace } from "./wait";

export { ARTIFACTS, BUILD_DIR, CLIENT, ORIGIN, REPO } from "./paths";

export class Kova {
  private opened?: Desktop;
  private testName = "test";
  readonly client: Client = new Client(
    () => this.desktop,
    () => this.page.waitForDocument(),
  );
  readonly page: Page = new Page(() => this.client.driver);
  readonly screen: Screen = new Screen(
    () => this.desktop,
    () => this.client.pid(),
  );
  readonly storage: LocalStorage = new LocalStorage(() => this.client.driver);
  readonly keyring: Keyring = new Keyring(
    () => this.desktop,
    () => this.client.home,
  );

  /** The test file's desktop: its environment, X clients on its display, screenshots of it. */
  get desktop(): Desktop {
    if (!this.opened) throw new Error("no desktop: call useKova() at the top of the test file");
    return this.opened;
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

  // --- lifecycle, driven by useKova() ---------------------------------------

  async openDesktop(): Promise<void> {
    installExitHandlers();
    this.opened = await startDesktop();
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
      await this.keyring.stop();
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
      ["local storage", () => this.storage.read()],
      ["the title", () => this.page.title()],
      ["the page's text", async () => keepOutput("page-text", await this.page.visibleText())],
    ];
    if (this.desktop.kind === "x11") steps.push(["the windows", () => this.screen.windows()]);
    if (this.keyring.running) steps.push(["the keyring", () => this.keyring.items()]);
    // each on its own: a page of another origin, say, has no storage to read
    for (const [what, step] of steps) await bounded(`reading ${what}`, STEP_MS, step()).catch(() => undefined);
  }

  async closeDesktop(): Promise<void> {
    await this.client.stop().catch(() => undefined);
    await this.keyring.stop();
    await this.opened?.close();
    this.opened = undefined;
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
