import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { openedAddresses } from "./harness/browser";
import { SERVICE, useDevService } from "./harness/devservice";
import { googleCallback, submitEmailCode } from "./harness/flows";
import { useKova } from "./harness/kova";
import { waitFor } from "./harness/wait";

const service = useDevService();
const kova = useKova();
const START_PAGE = `${SERVICE}/api/auth/desktop-google-start`;
const OPENED = "已打开 Google 登录页面，完成授权后会自动返回 Kova。";
const COLLISION = "这个 Google 账号与已有账户冲突，请先使用邮箱验证码登录一次后重试";
const LEGACY_EMAIL = "legacy@example.com";

// The driver reads an ellipsis-clipped line as empty, so read the DOM's text.
const accountLabel = () =>
  kova.client.driver.executeScript<string>("return document.querySelector('.account-summary small').textContent");

/** The account the scripted browser picks on the Google start page. */
function chooseGoogleAccount(email: string) {
  writeFileSync(join(kova.client.home.HOME, "google-account"), email);
}

async function signedInAs(email: string, shot: string) {
  await kova.page.find("button.header-button", 15_000);
  await waitFor(async () => (await accountLabel()) === email, { message: `not signed in as ${email}` });
  await kova.screenshot(shot);
}

const QUESTION = ".sign-in-question";
const CONFIRM = ".sign-in-question .sign-in-confirm";
const CANCEL = ".sign-in-question .sign-in-cancel";

async function asked(text: string, shot: string) {
  await waitFor(async () => (await kova.page.text(`${QUESTION} strong`)) === text, { message: `never asked ${text}` });
  await kova.screenshot(shot);
}

/** "确认登录" takes a click once the question has stood still for a second. */
async function confirm() {
  const button = await kova.page.find(CONFIRM);
  await waitFor(() => button.isEnabled(), { message: "确认登录 never became usable" });
  await button.click();
}

/** Notes, as the page inserts the question, whether "确认登录" could be clicked at once. */
const watchQuestion = () =>
  kova.client.driver.executeScript(`
    window.__confirmAtOpen = [];
    new MutationObserver(() => {
      const button = document.querySelector(${JSON.stringify(CONFIRM)});
      if (button && window.__confirmAtOpen.length === 0) window.__confirmAtOpen.push(!button.disabled);
    }).observe(document.body, { childList: true, subtree: true });`);

/** A real pointer click from the X server at the middle of the element, wherever the page lets it land. */
async function clickOnScreen(css: string) {
  const [window] = await kova.screen.windows();
  const { x, y, innerHeight } = await kova.client.driver.executeScript<{ x: number; y: number; innerHeight: number }>(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: r.x + r.width / 2, y: r.y + r.height / 2, innerHeight };`,
    css,
  );
  // the page sits below the menu bar, at the window's bottom
  const top = window.height - innerHeight;
  const at = [Math.round(window.x + x), Math.round(window.y + top + y)].map(String);
  await kova.desktop.x("xdotool", ["mousemove", "--sync", ...at, "click", "1"]);
  await kova.page.settle();
}

async function signInWithCode(email: string) {
  await submitEmailCode(kova, service, email);
  await signedInAs(email, "google-4-email-code");
}

describe("signing in with Google through the system browser", () => {
  it("from the button to the workspace: the callback travels through D-Bus to the running window", async () => {
    await kova.client.start();
    chooseGoogleAccount("gina@example.com");
    await kova.page.click(".google-button");
    await signedInAs("gina@example.com", "google-1-signed-in");
    // the start page carries a fresh state, which the callback brings back: signed in without a question
    const opened = openedAddresses(kova.client.home);
    expect(opened).toHaveLength(1);
    expect(opened[0]).toMatch(new RegExp(`^${START_PAGE}\\?state=[A-Za-z0-9_-]{43}$`));
    const state = new URL(opened[0]).searchParams.get("state");
    // the scripted browser's launch of the client handed over and ended with 0
    expect(readFileSync(`${kova.client.home.openerLog}.browser`, "utf8")).toMatch(
      new RegExp(`^kova://oauth-callback\\?token=[^&\\s]+&state=${state}\nclient exited 0\n$`),
    );
    expect(await kova.page.findAll(QUESTION)).toHaveLength(0);
    expect((await kova.storage.read())["kova.google-access-token"]).toBeTruthy();
    expect((await kova.storage.read())["tq.session-token"]).toBeUndefined();
    // the notice of the opened page stays after the sign-in
    expect(await kova.client.driver.executeScript<string>("return document.body.textContent")).not.toContain(
      "等待 Google 授权",
    );
    expect(kova.client.processes()).toEqual([kova.client.pid()]);
  });

  it("started by the callback address: asked through the launch-address query, signed in on confirm", async () => {
    const callback = await googleCallback("hugo@example.com");
    await kova.client.start({ args: [callback] });
    await asked("要以 hugo@example.com 登录吗？", "google-2-started-by-address-asked");
    expect((await kova.storage.read())["kova.google-access-token"]).toBeUndefined();
    await confirm();
    await signedInAs("hugo@example.com", "google-2-started-by-address");
    expect(openedAddresses(kova.client.home)).toEqual([]);
    expect((await kova.storage.read())["kova.google-access-token"]).toBe(new URL(callback).searchParams.get("token"));
  });

  it("a collision shows its text; after one e-mail code sign-in the retry succeeds", async () => {
    await kova.client.start();
    chooseGoogleAccount(LEGACY_EMAIL);
    await kova.page.click(".google-button");
    await waitFor(async () => (await kova.page.text(".error-message")) === COLLISION, { message: "no collision text" });
    expect(await kova.page.text(".success-message")).toBe(OPENED);
    expect(await kova.page.find(".google-button").then((b) => b.isEnabled())).toBe(true);
    await kova.screenshot("google-3-collision");

    await signInWithCode(LEGACY_EMAIL);
    await kova.page.click("button.header-button"); // sign out, then retry with Google
    await kova.page.find(".google-button");
    await kova.page.click(".google-button");
    await signedInAs(LEGACY_EMAIL, "google-5-retry-linked");
    expect((await kova.storage.read())["kova.google-access-token"]).toBeTruthy();
  });

  it("a second launch with an address reaches the running window and leaves one process, one window", async () => {
    await kova.client.start();
    const first = kova.client.pid();
    const { status, output } = await kova.client.launchAgain(["kova://oauth-error?code=account_not_linked"]);
    expect(status, output).toBe(0);
    await waitFor(async () => (await kova.page.text(".error-message")) === COLLISION, {
      message: "the address never reached the window",
    });
    expect(kova.client.processes()).toEqual([first]);
    expect(await kova.screen.windows()).toHaveLength(1);

    // and a second launch with a callback, which this window never asked for, asks first
    const again = await kova.client.launchAgain([await googleCallback("ida@example.com")]);
    expect(again.status, again.output).toBe(0);
    await asked("要以 ida@example.com 登录吗？", "google-6-second-launch-asked");
    await confirm();
    await signedInAs("ida@example.com", "google-6-second-launch");
    expect(kova.client.processes()).toEqual([first]);
    expect(await kova.screen.windows()).toHaveLength(1);
  });

  it("a link from outside while signed in: asks in a dialog over a page that takes no click, naming the account it replaces; cancel keeps it, confirm switches", async () => {
    await kova.client.start();
    await signInWithCode("jane@example.com");
    const stored = await kova.storage.read();

    await watchQuestion();
    expect((await kova.client.launchAgain([await googleCallback("mallory@example.com")])).status).toBe(0);
    await asked("要以 mallory@example.com 登录吗？", "google-7-asked-while-signed-in");
    expect(await kova.client.driver.executeScript("return window.__confirmAtOpen")).toEqual([false]);
    const lines = await kova.client.driver.executeScript<string[]>(
      `return [...document.querySelectorAll("${QUESTION} span")].map((line) => line.textContent)`,
    );
    expect(lines[1]).toBe("这会替换当前登录的 jane@example.com。");
    // in the middle of the window, over the page
    const placed = await kova.client.driver.executeScript<{ dx: number; dy: number; modal: boolean }>(
      `const r = document.querySelector("${QUESTION}").getBoundingClientRect();
       return { dx: r.x + r.width / 2 - innerWidth / 2, dy: r.y + r.height / 2 - innerHeight / 2,
                modal: document.querySelector("${QUESTION}").matches(":modal") };`,
    );
    expect(placed.modal).toBe(true);
    expect(Math.abs(placed.dx)).toBeLessThan(2);
    expect(Math.abs(placed.dy)).toBeLessThan(2);
    // a click on the header's sign-out lands on the dimmed page: nothing happens
    await clickOnScreen("button.header-button");
    expect(await kova.page.findAll(QUESTION)).toHaveLength(1);
    expect(await accountLabel()).toBe("jane@example.com");
    expect(await kova.storage.read()).toEqual(stored);
    await kova.page.click(CANCEL);
    await waitFor(async () => (await kova.client.driver.findElements({ css: QUESTION })).length === 0, {
      message: "the question stayed after cancel",
    });
    expect(await accountLabel()).toBe("jane@example.com");
    expect(await kova.storage.read()).toEqual(stored);

    expect((await kova.client.launchAgain([await googleCallback("kim@example.com")])).status).toBe(0);
    await asked("要以 kim@example.com 登录吗？", "google-8-asked-again");
    await confirm();
    await signedInAs("kim@example.com", "google-8-confirmed");
    expect((await kova.storage.read())["kova.google-access-token"]).toBeTruthy();
    // after a restart the confirmed account is restored
    await kova.client.restart();
    await signedInAs("kim@example.com", "google-9-restored");
  });

  it("a link for a look-alike of the signed-in account (Cyrillic а) says it looks the same: the shell's skeletons", async () => {
    await kova.client.start();
    await submitEmailCode(kova, service, "typed2@example.com");
    await signedInAs("typed2@example.com", "google-10-signed-in");
    expect((await kova.client.launchAgain([await googleCallback("typed2@ex\u0430mple.com")])).status).toBe(0);
    await asked("要以 typed2@ex\u0430mple.com 登录吗？", "google-10-look-alike");
    const lines = await kova.client.driver.executeScript<string[]>(
      `return [...document.querySelectorAll("${QUESTION} .sign-in-question-warning")].map((line) => line.textContent)`,
    );
    expect(lines).toEqual([
      "注意：该账号名称包含非英文字符：а (U+0430)，请仔细核对。",
      "注意：该账号与当前登录的账号看起来相同，但不是同一个账号。",
    ]);
    await kova.page.click(CANCEL);
    expect(await accountLabel()).toBe("typed2@example.com");
  });
});
