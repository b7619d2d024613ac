import { fireEvent } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it } from "vitest";
import type { AppState } from "../../src/session/state";
import { fullProfile, release, state, telegramOnlyProfile } from "./fixtures";
import { show, type FakeActions } from "./render";

const telegramLink = "https://t.me/kova_bot?start=abc";
const walletLink = "http://127.0.0.1:3000/wallet/sign?c=xyz";
const waitingWithLinks: Partial<AppState> = {
  telegramWaiting: true,
  telegramLink,
  walletWaiting: true,
  walletLink,
};

describe("controls call their actions", () => {
  it.each<{ name: string; s: AppState; click: string; action: keyof FakeActions; args: unknown[] }>([
    { name: "sign out", s: state({ profile: fullProfile }), click: "退出登录", action: "signOut", args: [] },
    {
      name: "overview navigation",
      s: state({ profile: fullProfile, page: "account" }),
      click: "总览",
      action: "setPage",
      args: ["overview"],
    },
    {
      name: "account navigation",
      s: state({ profile: fullProfile }),
      click: "账户中心",
      action: "setPage",
      args: ["account"],
    },
    { name: "Telegram sign-in", s: state(), click: "使用 Telegram 继续", action: "signInWithTelegram", args: [] },
    { name: "Google sign-in", s: state(), click: "使用 Google 继续", action: "startGoogleSignIn", args: [] },
    { name: "wallet sign-in", s: state(), click: "使用 EVM 钱包继续", action: "signInWithWallet", args: [] },
    { name: "resend", s: state({ codeSent: true }), click: "重新发送验证码", action: "sendEmailCode", args: [] },
    { name: "download", s: state({ release }), click: "前往更新", action: "openDownloadPage", args: [] },
    { name: "later", s: state({ release }), click: "稍后", action: "dismissUpdate", args: [] },
  ])("$name", async ({ s, click, action, args }) => {
    const { actions, getByText } = show(s);
    await userEvent.click(getByText(click));
    expect(actions[action]).toHaveBeenCalledTimes(1);
    expect(actions[action]).toHaveBeenCalledWith(...args);
  });

  it("the sign-in view's waiting rows reopen their links and cancel", async () => {
    const { actions, getByText, getAllByText, unmount } = show(state({ ...waitingWithLinks, telegramWaiting: false }));
    await userEvent.click(getByText("重新打开钱包页面"));
    expect(actions.reopen).toHaveBeenLastCalledWith(walletLink);
    await userEvent.click(getAllByText("取消等待")[0]);
    expect(actions.cancelWalletWait).toHaveBeenCalledTimes(1);
    unmount();

    const telegram = show(state({ ...waitingWithLinks, walletWaiting: false }));
    await userEvent.click(telegram.getByText("重新打开 Telegram"));
    expect(telegram.actions.reopen).toHaveBeenLastCalledWith(telegramLink);
    await userEvent.click(telegram.getByText("取消等待"));
    expect(telegram.actions.cancelTelegramWait).toHaveBeenCalledTimes(1);
  });

  it("the account page's binds, reopen and cancel buttons", async () => {
    const { actions, getAllByText, getByText } = show(
      state({ profile: { id: 1 }, page: "account", ...waitingWithLinks }),
    );
    const [bindTelegram, bindWallet] = getAllByText("绑定");
    await userEvent.click(bindTelegram);
    expect(actions.bindTelegram).toHaveBeenCalledTimes(1);
    // The wallet's bind button is disabled while its wait runs.
    await userEvent.click(bindWallet);
    expect(actions.bindWallet).not.toHaveBeenCalled();
    await userEvent.click(getByText("重新打开 Telegram"));
    await userEvent.click(getByText("重新打开钱包页面"));
    expect(actions.reopen.mock.calls).toEqual([[telegramLink], [walletLink]]);
    const [cancelTelegram, cancelWallet] = getAllByText("取消");
    await userEvent.click(cancelTelegram);
    await userEvent.click(cancelWallet);
    expect(actions.cancelTelegramWait).toHaveBeenCalledTimes(1);
    expect(actions.cancelWalletWait).toHaveBeenCalledTimes(1);
  });

  it("the wallet bind button calls bindWallet when nothing waits", async () => {
    const { actions, getByText } = show(state({ profile: telegramOnlyProfile, page: "account" }));
    await userEvent.click(getByText("绑定"));
    expect(actions.bindWallet).toHaveBeenCalledTimes(1);
    expect(actions.bindTelegram).not.toHaveBeenCalled();
  });

  it("a disabled sign-in button calls nothing", async () => {
    const { actions, getByText } = show(state({ telegramWaiting: true }));
    await userEvent.click(getByText("使用 Google 继续"));
    await userEvent.click(getByText("使用 EVM 钱包继续"));
    await userEvent.click(getByText("等待 Telegram 确认…"));
    expect(actions.startGoogleSignIn).not.toHaveBeenCalled();
    expect(actions.signInWithWallet).not.toHaveBeenCalled();
    expect(actions.signInWithTelegram).not.toHaveBeenCalled();
  });

  it("the sign-in view's navigation item has no action", async () => {
    const { actions, getByText } = show(state());
    await userEvent.click(getByText("账号登录"));
    for (const fn of Object.values(actions)) expect(fn).not.toHaveBeenCalled();
  });
});

describe("the e-mail form hands its edits and submission to the actions", () => {
  it("typing into the e-mail field passes the field's text on unchanged (no trimming or lower-casing)", () => {
    const { actions, $ } = show(state({ emailInput: "lin" }));
    fireEvent.change($("input[type=email]")!, { target: { value: "Lin.Xiao@Example.COM" } });
    expect(actions.setEmailInput).toHaveBeenCalledWith("Lin.Xiao@Example.COM");
  });

  it("the code field passes the raw text on; normalising is the action's", () => {
    const { actions, $ } = show(state({ codeSent: true }));
    fireEvent.change($("input[inputmode=numeric]")!, { target: { value: "12-34 56x7" } });
    expect(actions.setCodeInput).toHaveBeenCalledWith("12-34 56x7");
  });

  it.each([
    { codeSent: false, primary: "发送验证码" },
    { codeSent: true, primary: "确认登录" },
  ])("the primary button submits the form (codeSent $codeSent)", async ({ codeSent, primary }) => {
    const { actions, getByText } = show(state({ codeSent, emailInput: "lin@example.com", codeInput: "123456" }));
    await userEvent.click(getByText(primary));
    expect(actions.submitEmailForm).toHaveBeenCalledTimes(1);
    expect(actions.submitEmailForm.mock.calls[0][0].type).toBe("submit");
    expect(actions.sendEmailCode).not.toHaveBeenCalled();
  });

  it("Return in the e-mail field submits the form", async () => {
    const { actions, $ } = show(state({ emailInput: "lin@example.com" }));
    await userEvent.type($("input[type=email]")!, "{Enter}");
    expect(actions.submitEmailForm).toHaveBeenCalledTimes(1);
  });

  it("an empty required field stops the submission before the action", async () => {
    const { actions, getByText } = show(state({ emailInput: "" }));
    await userEvent.click(getByText("发送验证码"));
    expect(actions.submitEmailForm).not.toHaveBeenCalled();
  });

  it("the resend button never submits the form", async () => {
    const { actions, getByText } = show(state({ codeSent: true, emailInput: "lin@example.com", codeInput: "123456" }));
    await userEvent.click(getByText("重新发送验证码"));
    expect(actions.sendEmailCode).toHaveBeenCalledTimes(1);
    expect(actions.submitEmailForm).not.toHaveBeenCalled();
  });
});

describe("what assistive technology reads", () => {
  const question = {
    token: "t",
    profile: { id: 2, email: "hugo@example.com" },
    helloMessage: "",
    looksLikeCurrent: false,
  };
  it.each<[string, AppState, string[]]>([
    [
      "sign-in view",
      state({ codeSent: true, release }),
      [
        "账号登录",
        "使用 Telegram 继续",
        "使用 Google 继续",
        "重新发送验证码",
        "确认登录",
        "使用 EVM 钱包继续",
        "前往更新",
        "稍后",
      ],
    ],
    [
      "sign-in view, both waits",
      state({ ...waitingWithLinks, googleWaiting: true }),
      [
        "账号登录",
        "等待 Telegram 确认…",
        "重新打开 Telegram",
        "取消等待",
        "等待 Google 授权…",
        "发送验证码",
        "等待钱包签名…",
        "重新打开钱包页面",
        "取消等待",
      ],
    ],
    [
      "workspace",
      state({ profile: fullProfile, signInQuestion: question }),
      ["退出登录", "总览", "账户中心", "确认登录", "取消"],
    ],
  ])("%s: each button is named by its label alone, no icon glyph", (_, s, names) => {
    const { getAllByRole } = show(s);
    const buttons = getAllByRole("button");
    expect(buttons.map((button) => button.getAttribute("aria-hidden"))).not.toContain("true");
    for (const name of new Set(names)) {
      expect(getAllByRole("button", { name })).toHaveLength(names.filter((n) => n === name).length);
    }
    expect(buttons).toHaveLength(names.length);
  });

  it("the error line is an alert, the question an alert dialog named by its question; the notice and a wait's status lines are status lines", () => {
    const signIn = show(
      state({
        ...waitingWithLinks,
        telegramStatus: "请在 Telegram 中打开 Bot 并点击 Start；确认后会自动登录",
        walletStatus: "请在浏览器中连接钱包并确认签名；完成后会自动返回",
        errorMessage: "无法打开 Google 登录页面",
        noticeMessage: "已打开 Google 登录页面，完成授权后会自动返回 Kova。",
        signInQuestion: question,
      }),
    );
    expect(signIn.getAllByRole("alert").map((e) => e.className)).toEqual(["error-message"]);
    expect(signIn.getByRole("alertdialog", { name: "要以 hugo@example.com 登录吗？" })).toHaveClass("sign-in-question");
    expect(signIn.getAllByRole("status").map((e) => e.textContent)).toEqual([
      "请在 Telegram 中打开 Bot 并点击 Start；确认后会自动登录",
      "已打开 Google 登录页面，完成授权后会自动返回 Kova。",
      "请在浏览器中连接钱包并确认签名；完成后会自动返回",
    ]);
    signIn.unmount();
    const account = show(
      state({
        profile: { id: 1 },
        page: "account",
        ...waitingWithLinks,
        telegramStatus: "等待",
        errorMessage: "x",
        bindNotice: "y",
      }),
    );
    expect(account.getAllByRole("alert").map((e) => e.textContent)).toEqual(["x"]);
    expect(account.getAllByRole("status").map((e) => e.textContent)).toEqual(["等待", "", "y"]);
  });
});
