// The window outlives the engine's processes: when the page's process ends
// (killed here as the kernel's out-of-memory killer would), the interface
// comes back by itself and restores the account; when it keeps ending, the
// shell's own page says so and loads it again on request; a callback the
// page has acted on is not acted on again after the reload; and a killed
// network process leaves the page able to reach the service, and its
// scheduled work running.
//
// WebKitWebDriver ends its session when the page's process dies, so each
// end is watched at the development service (the restore's profile load)
// and on the screen (colour probes of the window), and the checks of the
// page that follow run in a new session with the same client
// (client.reattach()). Each kill prints how long the window took to show the
// workspace again.
import { describe, expect, it } from "vitest";
import { useDevService } from "./harness/devservice";
import { googleCallback, submitEmailCode } from "./harness/flows";
import { useKova } from "./harness/kova";
import type { Frame } from "./harness/screen";
import { sleep } from "./harness/processes";
import { waitFor } from "./harness/wait";

const service = useDevService();
const kova = useKova();

const STOPPED_TEXT = "界面意外停止运行。";
const RELOAD = "重新加载";
// The sign-in question a callback from outside asks.
const QUESTION = ".sign-in-question";
const CONFIRM = ".sign-in-question .sign-in-confirm";
const PROFILE = "/v1/me";

// The colours the probes look for (interface/src/styles.css; the shell's
// page, shell/src/gtk/page/stopped-page.html).
const SIDEBAR = "#070c11";
const SHELL_PAGE_BACKGROUND = "#0e1823";
const SHELL_PAGE_BUTTON = "#1473d2";
const MENU_BAR = 25; // the window's menu bar above the view, in pixels

const showsHeader = (f: Frame) => f.colour(f.width / 2, MENU_BAR + 30) !== SHELL_PAGE_BACKGROUND;

/** Every view of the interface has its header; the sidebar is the workspace's. */
const showsWorkspace = (f: Frame) => showsHeader(f) && f.colour(100, f.height * 0.6) === SIDEBAR;

/** Where the shell's page has its button, below the middle of the window. */
function shellPageButton(f: Frame): number | undefined {
  for (let y = f.height / 2; y < f.height / 2 + 120; y += 4) {
    if (f.colour(f.width / 2, y) === SHELL_PAGE_BUTTON) return y;
  }
  return undefined;
}

/** The shell's page: no header, its button in the middle. */
const showsShellPage = (f: Frame) => !showsHeader(f) && shellPageButton(f) !== undefined;

/** Waits until a capture of the window passes `test`; answers when that capture began and how long it took. */
async function screenShows(
  what: string,
  test: (f: Frame) => boolean,
  timeout = 15_000,
): Promise<{ at: number; capture: number }> {
  return waitFor(
    async () => {
      const at = Date.now();
      const shown = test(await kova.screen.frame());
      return shown && { at, capture: Date.now() - at };
    },
    { timeout, interval: 10, message: `the window never showed ${what}` },
  );
}

// The driver reads an ellipsis-clipped line as empty, so read the DOM's text.
const accountLabel = () =>
  kova.client.driver.executeScript<string>("return document.querySelector('.account-summary small').textContent");

async function signedInAs(email: string): Promise<void> {
  await kova.page.find("button.header-button", 15_000);
  await waitFor(async () => (await accountLabel()) === email, { message: `not signed in as ${email}` });
}

async function asked(email: string): Promise<void> {
  await waitFor(async () => (await kova.page.text(`${QUESTION} strong`)) === `要以 ${email} 登录吗？`, {
    message: `never asked to sign in as ${email}`,
  });
}

/** "确认登录" takes a click once the question has stood still for a second. */
async function confirm(): Promise<void> {
  const button = await kova.page.find(CONFIRM);
  await waitFor(() => button.isEnabled(), { message: "确认登录 never became usable" });
  await button.click();
}

/** The launch-address query, asked as the interface asks it. */
const launchAddresses = () =>
  kova.client.driver.executeAsyncScript<unknown>(
    `const done = arguments[arguments.length - 1];
     window.__kova.invoke("deep-link", "get-current").then(done, (error) => done({ error: String(error) }));`,
  );

/** The interface is back and has asked its launch-address query: no question, and the query answers null. */
async function notAskedAgain(): Promise<void> {
  await sleep(1000);
  expect(await kova.page.findAll(QUESTION)).toHaveLength(0);
  expect(await launchAddresses()).toBeNull();
}

const profileLoadsSince = (since: number) =>
  service.requests().filter((r) => r.at >= since && r.method === "GET" && r.path === PROFILE).length;

/**
 * Kills the page's process while the workspace shows `email`, and waits
 * until the interface has come back by itself and restored the account:
 * the restore's profile load at the service, the workspace on screen, then
 * the account in a new session. Prints the times from the kill.
 */
async function killPageAndComeBack(email: string, shot: string): Promise<void> {
  const killed = Date.now();
  kova.client.killHelpers("WebKitWebProcess");
  const profile = await service.request("GET", PROFILE, killed, 20_000);
  const workspace = await screenShows("the workspace again", showsWorkspace);
  await kova.client.reattach();
  await signedInAs(email);
  // When the new page began loading and when its profile reply arrived, by its own clock.
  const page = await kova.client.driver.executeScript<{ began: number; reply: number | null }>(
    `const reply = performance.getEntriesByType("resource").find((e) => new URL(e.name).pathname === arguments[0]);
     return { began: performance.timeOrigin, reply: reply ? performance.timeOrigin + reply.responseEnd : null };`,
    PROFILE,
  );
  const after = (at: number | null) => (at === null ? "?" : `${Math.round(at - killed)} ms`);
  console.log(
    `[page process killed] interface loading again after ${after(page.began)}; ` +
      `profile answered by the service after ${after(profile.at)}, in the page after ${after(page.reply)}; ` +
      `workspace on screen in a capture begun after ${after(workspace.at)} (a capture takes ${workspace.capture} ms)`,
  );
  await kova.screenshot(shot);
}

/** Kills the page's process and waits for the shell's page, which loads nothing of the interface. */
async function killPageAndStop(): Promise<void> {
  const killed = Date.now();
  kova.client.killHelpers("WebKitWebProcess");
  await screenShows("the shell's page", showsShellPage);
  expect(profileLoadsSince(killed)).toBe(0);
}

/** Reads the shell's page in a new session: its text, and its button focused for the keyboard. */
async function readShellPage(): Promise<void> {
  await kova.client.reattach({ applicationPage: false });
  expect(await kova.page.visibleText()).toBe(`${STOPPED_TEXT}\n${RELOAD}`);
  expect(await kova.client.driver.executeScript<string>("return document.activeElement.textContent")).toBe(RELOAD);
  expect(await kova.client.driver.executeScript<number>("return document.scripts.length")).toBe(0);
}

describe("the page's process ends", () => {
  it("comes back twice by itself, then shows the shell's page, whose 重新加载 brings the interface back", async () => {
    await kova.client.start();
    await submitEmailCode(kova, service, "ada@example.com");
    await signedInAs("ada@example.com");
    const quiet = kova.client.output();

    await killPageAndComeBack("ada@example.com", "engine-1-first-end");
    await sleep(2000);
    await killPageAndComeBack("ada@example.com", "engine-2-second-end");

    // The third within the minute: the shell's page, and no reload.
    const third = Date.now();
    await killPageAndStop();
    await readShellPage();
    await kova.screenshot("engine-3-shell-page");
    // Its own process ends: shown again, not counted.
    await killPageAndStop();
    await readShellPage();
    await sleep(1000);
    expect(profileLoadsSince(third)).toBe(0);

    // 重新加载 from the keyboard: the button has focus.
    const pressed = Date.now();
    await kova.desktop.x("xdotool", ["key", "--clearmodifiers", "Return"]);
    await service.request("GET", PROFILE, pressed, 20_000);
    await screenShows("the workspace after 重新加载", showsWorkspace);
    await kova.page.waitForDocument();
    await signedInAs("ada@example.com");
    await kova.screenshot("engine-5-reloaded");

    // The count started afresh: the next end brings the interface back again.
    await killPageAndComeBack("ada@example.com", "engine-6-counted-afresh");
    // The delivered build writes no log: nothing of all this was written.
    expect(kova.client.output()).toBe(quiet);
  }, 120_000);

  it("a callback consumed before the end does not ask again after the reload", async () => {
    // Started by the callback: asked through the launch-address query.
    const first = await googleCallback("hugo@example.com");
    await kova.client.start({ args: [first] });
    await asked("hugo@example.com");
    await confirm();
    await signedInAs("hugo@example.com");
    await killPageAndComeBack("hugo@example.com", "engine-7-consumed-at-start");
    await notAskedAgain();

    // Handed to the running window by a second launch, while the page listens.
    const second = await googleCallback("ida@example.com");
    expect((await kova.client.launchAgain([second])).status).toBe(0);
    await asked("ida@example.com");
    await confirm();
    await signedInAs("ida@example.com");
    await sleep(2000);
    await killPageAndComeBack("ida@example.com", "engine-8-consumed-by-event");
    await notAskedAgain();
    expect(await accountLabel()).toBe("ida@example.com");
  }, 120_000);

  it("a callback that arrives while the shell's page shows is asked once the interface is back", async () => {
    await kova.client.start();
    await submitEmailCode(kova, service, "jane@example.com");
    await signedInAs("jane@example.com");
    await killPageAndComeBack("jane@example.com", "engine-9-first-end");
    await killPageAndComeBack("jane@example.com", "engine-9-second-end");
    await killPageAndStop();

    const callback = await googleCallback("kim@example.com");
    expect((await kova.client.launchAgain([callback])).status).toBe(0);
    // 重新加载 with the mouse, in the middle of the window's button.
    const [window] = await kova.screen.windows();
    const frame = await kova.screen.frame();
    const y = shellPageButton(frame)!;
    await kova.desktop.x("xdotool", ["mousemove", "--window", window.id, String(frame.width / 2), String(y + 10)]);
    await kova.desktop.x("xdotool", ["click", "1"]);
    await screenShows("the interface after 重新加载", showsHeader);
    await kova.client.reattach();
    await asked("kim@example.com");
    const lines = await kova.client.driver.executeScript<string[]>(
      `return [...document.querySelectorAll("${QUESTION} span")].map((line) => line.textContent)`,
    );
    expect(lines).toContain("这会替换当前登录的 jane@example.com。");
    await kova.screenshot("engine-10-asked-after-reload");
  }, 120_000);
});

describe("the network process ends", () => {
  it("the page stays, and a request from it reaches the development service again", async () => {
    const started = Date.now();
    await kova.client.start();
    await service.request("GET", "/v1/client/releases/latest", started);
    await kova.page.find("form input[type=email]");
    await kova.page.settle();
    // A message between the page's own ports that is in flight when the
    // network process dies is lost (WebKit passes them through it), so the
    // interface schedules React's work on the page's setImmediate instead.
    // Killed while a chain of its tasks runs, as the scheduler's would: the
    // chain goes on.
    await kova.client.driver.executeScript(`
      window.__chain = 0;
      const next = () => { window.__chain++; if (window.__chain < 1e9) setImmediate(next); };
      setImmediate(next);
    `);
    const chain = () => kova.client.driver.executeScript<number>("return window.__chain");
    await waitFor(async () => (await chain()) > 100, { message: "the chain of tasks did not run" });
    const page = kova.client.helpers("WebKitWebProcess");
    const [network] = kova.client.helpers("WebKitNetworkProcess");
    const killed = Date.now();
    kova.client.killHelpers("WebKitNetworkProcess");
    await waitFor(async () => !kova.client.helpers("WebKitNetworkProcess").includes(network), {
      message: "the network process did not end",
    });
    // The driver ends its session here too, though the page lives on.
    await kova.client.reattach();
    expect(kova.client.helpers("WebKitWebProcess")).toEqual(page);
    const afterKill = await chain();
    await waitFor(async () => (await chain()) > afterKill + 100, { message: "the chain of tasks stopped at the kill" });
    await kova.client.driver.executeScript("window.__chain = 1e9");
    // The same page sends an e-mail code: the request reaches the service,
    // and the sign-in goes on to the workspace.
    await submitEmailCode(kova, service, "lee@example.com");
    await signedInAs("lee@example.com");
    const sent = service
      .requests()
      .filter((r) => r.at >= killed && r.method === "POST" && r.path === "/api/auth/email-otp/send-verification-otp");
    expect(sent.map((r) => r.status)).toEqual([200]);
    expect(kova.client.helpers("WebKitWebProcess")).toEqual(page);
    expect(kova.client.helpers("WebKitNetworkProcess")).toHaveLength(1);
  });

  // Killed while the interface starts, when React has work queued: when its
  // scheduler waited on a message between the page's own ports, this left
  // the restoring view on screen for good in 4 of 6 tries.
  it("killed while the interface starts: the start-up still ends on the sign-in view", async () => {
    for (const delay of [0, 30]) {
      await kova.client.start();
      await sleep(delay);
      const [network] = kova.client.helpers("WebKitNetworkProcess");
      kova.client.killHelpers("WebKitNetworkProcess");
      await waitFor(async () => !kova.client.helpers("WebKitNetworkProcess").includes(network), {
        message: "the network process did not end",
      });
      await kova.client.reattach();
      await kova.page.find("form input[type=email]");
      await kova.client.stop();
    }
  });
});
