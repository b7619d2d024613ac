import { describe, expect, it } from "vitest";
import { blockOpener, browserLog, openedAddresses, planBrowser } from "./harness/browser";
import { SERVICE, useDevService } from "./harness/devservice";
import { submitEmailCode } from "./harness/flows";
import { useKova } from "./harness/kova";
import { waitFor } from "./harness/wait";

const service = useDevService();
const kova = useKova();

const TG_OPENED = "请在 Telegram 中打开 Bot 并点击 Start；确认后会自动登录";
const TG_APPROVED = "身份已确认，正在更新账户…";
const SIGNED_IN = 20_000;

// The driver reads an ellipsis-clipped line as empty, so read the DOM's text.
const textOf = (css: string) =>
  kova.client.driver.executeScript<string | null>(
    `return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`,
  );
const accountLabel = () => textOf(".account-summary small");

async function waitForText(css: string, text: string, timeout = 10_000) {
  await waitFor(async () => (await textOf(css)) === text, { timeout, message: `${css} never read "${text}"` });
}

async function signInWithCode(email: string) {
  await submitEmailCode(kova, service, email);
  await kova.page.find("button.header-button", SIGNED_IN);
}

async function openAccountPage() {
  await kova.page.click("aside.sidebar button.nav-item:nth-of-type(2)");
  await kova.page.find(".identity-list");
}

const TELEGRAM_ROW = ".identity-list article:nth-child(2)";

describe("Telegram and wallet in the real window", () => {
  it("signs in with Telegram, signs out, and signs in with the wallet", async () => {
    await kova.client.start();
    planBrowser(kova.client.home, { site: "telegram", action: "approve", delay: 3 });
    await kova.page.click("button.telegram-button");
    await waitForText(".recommended-login p", TG_OPENED);
    expect(await textOf("button.telegram-button")).toBe("✈等待 Telegram 确认…");
    expect(
      await kova.client.driver.executeScript("return document.querySelector('button.wallet-button').disabled"),
    ).toBe(true);
    await kova.page.find(".recommended-login .telegram-actions");
    await kova.screenshot("challenge-1-telegram-waiting");

    await kova.page.find("button.header-button", SIGNED_IN);
    expect(await accountLabel()).toMatch(/^Telegram 7\d{9}$/);
    expect((await kova.storage.read())["tq.session-token"]).toMatch(/^ses_/);
    await kova.screenshot("challenge-2-telegram-signed-in");

    // Signing out leaves the last status line in place.
    await kova.page.click("button.header-button");
    await waitForText(".recommended-login p", TG_APPROVED);
    await kova.screenshot("challenge-3-signed-out");

    planBrowser(kova.client.home, { site: "wallet", action: "sign", delay: 1 });
    await kova.page.click("button.wallet-button");
    await kova.page.find("button.header-button", SIGNED_IN);
    expect(await accountLabel()).toMatch(/^0x[0-9a-f]{6}…[0-9a-f]{6}$/);
    await kova.screenshot("challenge-4-wallet-signed-in");

    const opened = openedAddresses(kova.client.home);
    expect(opened).toHaveLength(2);
    expect(opened[0]).toMatch(new RegExp(`^${SERVICE}/dev/telegram\\?challenge=chl_`));
    expect(opened[1]).toMatch(new RegExp(`^${SERVICE}/dev/wallet\\?challenge=chl_`));
    expect(browserLog(kova.client.home)).toEqual(["telegram: approve -> 200", "wallet: sign -> 200"]);
  });

  it("binds Telegram to an e-mail account; a Telegram of another account is refused", async () => {
    await kova.client.start();
    await signInWithCode("grace@example.com");
    await openAccountPage();
    // 10001 is the Telegram id of a seeded legacy account: binding it links that account.
    planBrowser(kova.client.home, { site: "telegram", action: "approve", delay: 3, value: "10001" });
    await kova.page.click(`${TELEGRAM_ROW} button.identity-action`);
    await waitForText(".account-telegram-actions p", TG_OPENED);
    expect(
      await kova.client.driver.executeScript(`return document.querySelector('${TELEGRAM_ROW} button').disabled`),
    ).toBe(true);
    await kova.screenshot("challenge-5-binding-waiting");

    await waitForText(".binding-success", "Telegram 已绑定，原有账户数据已同步", SIGNED_IN);
    expect(await textOf(`${TELEGRAM_ROW} b.linked`)).toBe("已绑定");
    expect(await textOf(`${TELEGRAM_ROW} small`)).toBe("ID 10001");
    expect(await textOf(".legacy-section-title .linked-badge")).toBe("已自动关联");
    expect(await accountLabel()).toBe("grace@example.com");
    await kova.screenshot("challenge-6-bound");

    expect(browserLog(kova.client.home)).toEqual(["telegram: approve -> 200"]);

    // Another person, on another computer, confirms the same Telegram id.
    await kova.client.stop();
    await kova.client.start({ home: kova.client.newHome() });
    await signInWithCode("henry@example.com");
    await openAccountPage();
    planBrowser(kova.client.home, { site: "telegram", action: "approve", delay: 1, value: "10001" });
    await kova.page.click(`${TELEGRAM_ROW} button.identity-action`);
    await waitForText(".account-error", "这个 Telegram 已经属于另一个账号", SIGNED_IN);
    expect(await textOf(`${TELEGRAM_ROW} button.identity-action`)).toBe("绑定");
    expect(await textOf(".account-telegram-actions")).toBeNull();
    await kova.screenshot("challenge-7-collision");
    expect(browserLog(kova.client.home)).toEqual(["telegram: approve -> 409"]);
  });

  it("cancelling a wait takes its rows away and then says it was cancelled; a declined request is no longer valid", async () => {
    await kova.client.start();
    planBrowser(kova.client.home, { site: "telegram", action: "none" });
    await kova.page.click("button.telegram-button");
    await kova.page.find(".recommended-login .telegram-actions");
    await kova.page.click(".telegram-actions button:nth-child(2)");
    await waitForText(".error-message", "Telegram 登录已取消", 5000);
    expect(await textOf(".telegram-actions")).toBeNull();
    expect(await textOf(".recommended-login p")).toBeNull();
    expect(await textOf("button.telegram-button")).toBe("✈使用 Telegram 继续");
    await kova.screenshot("challenge-8-cancelled");

    // A wallet request the person turns down on the page is no longer valid.
    planBrowser(kova.client.home, { site: "wallet", action: "decline", delay: 1 });
    await kova.page.click("button.wallet-button");
    await waitForText(".error-message", "钱包验证请求已失效，请重新尝试", SIGNED_IN);
    expect(await textOf(".social-login p")).toBeNull();
    expect(browserLog(kova.client.home)).toEqual(["wallet: decline -> 200"]);
    await kova.screenshot("challenge-8b-wallet-declined");
  });

  it("after a failed opening, the reopen button opens the link and the sign-in completes", async () => {
    await kova.client.start();
    planBrowser(kova.client.home, { site: "telegram", action: "approve", delay: 1 });
    const unblock = blockOpener();
    try {
      await kova.page.click("button.telegram-button");
      await waitForText(".recommended-login p", "自动打开失败，请点击下方“重新打开 Telegram”后继续");
      await kova.page.find(".recommended-login .telegram-actions");
      await kova.screenshot("challenge-9-opening-failed");
      expect(openedAddresses(kova.client.home)).toEqual([]);
    } finally {
      unblock();
    }
    await kova.page.click(".telegram-actions button:nth-child(1)");
    await kova.page.find("button.header-button", SIGNED_IN);
    expect(openedAddresses(kova.client.home)).toHaveLength(1);
    expect(await accountLabel()).toMatch(/^Telegram 7\d{9}$/);
  });
});
