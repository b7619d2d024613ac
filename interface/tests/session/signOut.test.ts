import { http } from "msw";
import { describe, expect, it } from "vitest";
import type { AppState } from "../../src/session/state";
import { signOut } from "../../src/session/session";
import { testPorts } from "../support/fakes";
import { server, useNetwork } from "../support/network";

useNetwork();

// Every field away from its initial value, as in the middle of a busy session.
const busy: AppState = {
  emailInput: "ada@example.com",
  codeInput: "123456",
  codeSent: true,
  emailBusy: true,
  resendSeconds: 42,
  noticeMessage: "验证码已发送，请检查邮箱。验证码 5 分钟内有效。",
  profile: { id: 7, name: "Ada" },
  currentToken: "session-1",
  helloMessage: "你好",
  telegramWaiting: true,
  telegramStatus: "请在 Telegram 中打开 Bot 并点击 Start；确认后会自动登录",
  telegramLink: "https://t.me/kova_bot?start=x",
  walletWaiting: true,
  walletStatus: "请在浏览器中连接钱包并确认签名；完成后会自动返回",
  walletLink: "https://tqharbor.com/wallet",
  googleWaiting: true,
  errorMessage: "Telegram 登录失败",
  restoring: false,
  page: "account",
  binding: true,
  bindNotice: "钱包已绑定，以后可以使用这个钱包登录同一账户",
  release: { updateAvailable: true, latestVersion: "1.0.0", mandatory: false },
  updateDismissed: true,
  signInQuestion: {
    token: "g-2",
    profile: { id: 8, email: "eve@example.com" },
    helloMessage: "你好，Eve",
    looksLikeCurrent: false,
  },
  storageWarning: "无法保存登录状态，下次启动需要重新登录。",
};

describe("signOut", () => {
  it("clears the signed-in fields and nothing else, forgets both keys, sends nothing", () => {
    const requests: string[] = [];
    server.use(http.all("*", ({ request }) => void requests.push(request.url)));
    const ports = testPorts({
      state: busy,
      stored: { "tq.session-token": "s-1", "kova.google-access-token": "g-1", unrelated: "x" },
    });
    ports.store.members.telegramAttempt = 3;
    ports.store.members.walletAttempt = 2;
    ports.store.members.googleAttempt = 5;
    const restore = Promise.resolve();
    ports.store.members.restore = restore;
    ports.store.members.updateCheckStarted = true;
    ports.store.members.googleOpenedAttempt = 5;
    ports.store.members.signInQuestionNumber = 1;

    signOut(ports);

    expect(ports.store.get()).toEqual({
      ...busy,
      profile: null,
      currentToken: "",
      helloMessage: "",
      emailInput: "",
      errorMessage: "",
      bindNotice: "",
      page: "overview",
      // an unsolicited browser sign-in's question is dropped unapplied
      signInQuestion: null,
      // it spoke of the account that is gone
      storageWarning: "",
    });
    expect(ports.store.members).toEqual({
      telegramAttempt: 3,
      walletAttempt: 2,
      googleAttempt: 5,
      restore,
      updateCheckStarted: true,
      googleStart: null,
      // a browser sign-in started before the sign-out no longer signs in silently
      googleOpenedAttempt: 0,
      signInQuestionNumber: 2,
    });
    expect(Object.fromEntries(ports.storage.entries)).toEqual({ unrelated: "x" });
    expect(requests).toEqual([]);
  });

  it("a store that cannot forget: signed out all the same, and it says the sign-out was not kept", async () => {
    const ports = testPorts({ state: busy, stored: { "tq.session-token": "s-1" } });
    ports.storage.failing.remove = true;
    const done = signOut(ports);
    expect(ports.store.get()).toMatchObject({ profile: null, currentToken: "", errorMessage: "" });
    await done;
    expect(ports.store.get()).toMatchObject({
      profile: null,
      errorMessage: "退出登录未能保存，下次启动可能仍为登录状态。",
    });
  });

  it("a sign-in that comes before the store's failure keeps its own error line", async () => {
    const ports = testPorts({ state: busy });
    let fail: () => void = () => {};
    ports.storage.remove = () => new Promise<void>((_, reject) => (fail = () => reject(new Error("locked"))));
    const done = signOut(ports);
    ports.store.set({ profile: { id: 9, name: "Bo" } });
    fail();
    await done;
    expect(ports.store.get().errorMessage).toBe("");
  });
});
