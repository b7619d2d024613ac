import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { useDevService } from "./harness/devservice";
import { useKova } from "./harness/kova";
import { waitFor } from "./harness/wait";

const service = useDevService();
const kova = useKova();
const EMAIL = "ada.lovelace@example.com";
const CODE_SENT = "验证码已发送，请检查邮箱。验证码 5 分钟内有效。";
const CODE_FIELD = "input[autocomplete=one-time-code]";

// The driver reads an ellipsis-clipped line as empty, so read the DOM's text.
const accountLabel = () =>
  kova.client.driver.executeScript<string>("return document.querySelector('.account-summary small').textContent");

/** Types the address, asks for a code, reads it from the mailbox page and signs in with it. */
async function signInWithCode(shot: string) {
  await kova.page.type("form input[type=email]", EMAIL);
  await kova.page.click("button.primary-button");
  await kova.page.find(CODE_FIELD);
  await waitFor(async () => (await kova.page.text(".success-message")) === CODE_SENT, { message: "no notice" });
  expect(await kova.page.text("button.text-button")).toMatch(/^\d+ 秒后可重新发送$/);
  await kova.screenshot(`${shot}-code-sent`);
  await kova.page.type(CODE_FIELD, await service.latestCode(EMAIL));
  await kova.page.click("button.primary-button");
  await kova.page.find("button.header-button", 15_000);
  expect(await accountLabel()).toBe(EMAIL);
  await kova.screenshot(`${shot}-signed-in`);
}

describe("signing in with an e-mail code", () => {
  it("signs in, is signed in again after a restart, and signs out", async () => {
    await kova.client.start();
    await signInWithCode("email-1");
    expect((await kova.storage.read())["tq.session-token"]).toBeTruthy();

    // A new run restores the sign-in from local storage, with no input.
    await kova.client.restart();
    await kova.page.find("button.header-button", 15_000);
    expect(await accountLabel()).toBe(EMAIL);
    await kova.screenshot("email-2-restored");

    // The stored token is the user's alone: its directory 0700, every file 0600 or tighter.
    const data = join(kova.client.home.XDG_DATA_HOME, "com.tqharbor.desktop");
    const entries = readdirSync(data, { recursive: true, encoding: "utf8" }).map((name) => join(data, name));
    const modes = Object.fromEntries([data, ...entries].map((path) => [path, statSync(path).mode & 0o777]));
    expect(Object.keys(modes).some((path) => /localstorage/i.test(path))).toBe(true);
    expect(Object.entries(modes).filter(([, mode]) => (mode & 0o077) !== 0)).toEqual([]);

    await kova.page.click("aside.sidebar button.nav-item:nth-of-type(2)");
    await kova.page.find(".identity-list");
    const emailRow = await kova.client.driver.executeScript<string[]>(
      "return [...document.querySelectorAll('.identity-list article:first-child *')].map((e) => e.textContent)",
    );
    expect(emailRow).toEqual(expect.arrayContaining(["邮箱", EMAIL, "已绑定"]));
    await kova.screenshot("email-2-account");

    await kova.page.click("button.header-button");
    await kova.page.find("form input[type=email]");
    expect(await kova.storage.read()).not.toHaveProperty("tq.session-token");
  });

  it("after signing out the form keeps its code step and the last notice", async () => {
    await kova.client.start();
    await signInWithCode("email-3");
    await kova.page.click("button.header-button");
    await kova.page.find(CODE_FIELD);
    expect(await kova.page.text(".success-message")).toBe(CODE_SENT);
    expect(await kova.page.text("button.primary-button")).toBe("确认登录");
    await kova.screenshot("email-4-signed-out");
  });
});
