// The main window shows the interface and nothing else: a dropped file, a
// script's location change (the shell page's reload address too), a new
// window or the driver's own navigation elsewhere all leave the page in
// place (no navigation, no reload).
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { BUILD_DIR, REPO, useKova } from "./harness/kova";
import { waitFor } from "./harness/wait";

const kova = useKova();
const DRAG_SOURCE = join(BUILD_DIR, "shell", "kova-drag-source");
const DRAG_FILE = join(REPO, "tests", "e2e", "drag-file.sh");

/** Starts the client, waits for the interface, and marks the document so that a reload would show. */
async function startMarked(): Promise<string> {
  await kova.client.start();
  await waitFor(
    () => kova.client.driver.executeScript<boolean>("return document.querySelector('#root').childElementCount > 0"),
    {
      message: "#root never mounted",
    },
  );
  await kova.client.driver.executeScript("window.e2eMark = 'this document'");
  return kova.client.driver.getCurrentUrl();
}

async function stillInPlace(url: string): Promise<void> {
  await kova.page.settle();
  expect(await kova.client.driver.getCurrentUrl()).toBe(url);
  expect(await kova.client.driver.executeScript("return window.e2eMark")).toBe("this document");
  expect(
    await kova.client.driver.executeScript<number>("return document.querySelector('#root').childElementCount"),
  ).toBeGreaterThan(0);
  expect(await kova.screen.windows()).toHaveLength(1);
}

describe("the main window keeps its interface", () => {
  let server: Server;
  let elsewhere = "";
  beforeAll(async () => {
    server = createServer((_, res) => res.end("<!doctype html><title>elsewhere</title><p>elsewhere</p>"));
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    elsewhere = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
  });
  afterAll(() => new Promise<void>((done) => server.close(() => done())));

  it("when a file is dragged from a file manager onto the page", async () => {
    const url = await startMarked();
    const file = join(kova.client.home.root, "local.txt");
    writeFileSync(file, "a local file\n");
    const [window] = await kova.screen.windows();
    await kova.desktop.x(DRAG_FILE, [DRAG_SOURCE, `file://${file}`, String(window.x + 640), String(window.y + 450)]);
    await stillInPlace(url);
  });

  it.each([
    ["a script sends it to another origin", (to: string) => `location.href = ${JSON.stringify(to)}`],
    ["a script sends it to a local file", () => `location.href = "file:///etc/hostname"`],
    ["a script opens a new window", (to: string) => `window.open(${JSON.stringify(to)})`],
    // the shell's own page's 重新加载 (engine-processes.test.ts): nothing while the interface shows
    ["a script sends it to the shell page's reload address", () => `location.href = "kovaapp://shell/reload?"`],
  ])("when %s", async (_, script) => {
    const url = await startMarked();
    await kova.client.driver.executeScript(script(elsewhere));
    await stillInPlace(url);
  });

  it("when the driver itself navigates elsewhere", async () => {
    const url = await startMarked();
    // refused: the driver waits for a load that never comes, then reports it
    await kova.client.driver.manage().setTimeouts({ pageLoad: 2000 });
    await kova.client.driver.get(elsewhere).catch(() => undefined);
    expect(await kova.page.title()).not.toBe("elsewhere");
    await stillInPlace(url);
  });
});
