import { fireEvent, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { AppState } from "../../src/session/state";
import { accountSelectors } from "../../src/views/account";
import { signInSelectors } from "../../src/views/signIn";
import { signInQuestionSelectors } from "../../src/views/signInQuestion";
import { workspaceSelectors } from "../../src/views/workspace";
import { fullProfile, state } from "./fixtures";
import { mountWithKeyboard } from "./keyboardViews";
import { show } from "./render";

describe("the focus keeper moves focus only when a change took the control away", () => {
  it.each([
    ["sign-in view, the resend countdown ticks", state({ codeSent: true, resendSeconds: 30 }), "button.google-button"],
    ["workspace, a re-render", state({ profile: fullProfile, resendSeconds: 30 }), "button.nav-item:not(.active)"],
  ])("%s: focus the user took off the page stays off", (_, first, control) => {
    const page = mountWithKeyboard(first);
    page.$(control)!.focus();
    (document.activeElement as HTMLElement).blur(); // a click on the background
    page.show({ ...first, resendSeconds: 29 });
    expect(document.activeElement).toBe(document.body);
  });

  const signInWait = state({ telegramWaiting: true, telegramLink: "https://t.me/x" });
  const bindWait = state({
    profile: fullProfile,
    page: "account",
    telegramWaiting: true,
    telegramLink: "https://t.me/x",
  });
  it.each([
    ["the sign-in view's Telegram wait", signInWait, "取消等待", state()],
    ["the account page's bind row", bindWait, "取消", { ...bindWait, telegramWaiting: false, telegramLink: "" }],
  ])(
    "%s: its cancel control left for the background, the wait's end leaves focus there",
    async (_, waiting, cancel, ended) => {
      const page = mountWithKeyboard(waiting);
      page.getByText(cancel).focus();
      (document.activeElement as HTMLElement).blur(); // a click on the background
      await Promise.resolve(); // the wait ends later
      page.show(ended);
      // not on the button that starts it again, where a Space would
      expect(document.activeElement).toBe(document.body);
    },
  );

  it("a control that a change disables or removes hands focus on", () => {
    const page = mountWithKeyboard(state());
    page.$("button.telegram-button")!.focus();
    page.show(state({ telegramWaiting: true, telegramLink: "https://t.me/x" })); // disabled now
    expect(document.activeElement).toHaveTextContent("取消等待");
    page.$("input[type=email]")!.focus();
    page.show(state({ profile: fullProfile })); // the whole view went
    expect(document.activeElement).toHaveClass("nav-item", "active");
  });

  it.each([
    ["as jsdom and WebKit do, silently", false],
    ["as Chromium does, saying focus left it while still in the document", true],
  ])("a control removed with focus hands it on, %s", (_, saysFocusLeft) => {
    const page = mountWithKeyboard(signInWait);
    page.getByText("取消等待").focus();
    const removeChild = Node.prototype.removeChild;
    const spy = vi.spyOn(Node.prototype, "removeChild").mockImplementation(function <T extends Node>(
      this: Node,
      child: T,
    ) {
      const focused = document.activeElement;
      if (saysFocusLeft && focused && child.contains(focused)) fireEvent.focusOut(focused, { relatedTarget: null });
      return removeChild.call(this, child) as T;
    });
    page.show(state());
    spy.mockRestore();
    expect(document.activeElement).toHaveClass("telegram-button");
  });

  it("focus still on a control while the window is in the background moves on when a change takes it", async () => {
    const page = mountWithKeyboard(signInWait);
    const cancel = page.getByText("取消等待");
    cancel.focus();
    // another window takes the keyboard; the document keeps its focus where it was
    fireEvent.focusOut(cancel, { relatedTarget: null });
    fireEvent.blur(window);
    await Promise.resolve();
    page.show(state()); // ended meanwhile
    expect(document.activeElement).toHaveClass("telegram-button");
  });
});

// Each place the focus rules name, found as a user would find it: a changed
// markup that a view's selector no longer describes fails here, not silently
// in the keyboard's path.
describe("the focus rules' selectors find what the views render", () => {
  type Page = ReturnType<typeof show>;
  type Case = [label: string, s: AppState, find: (page: Page) => HTMLElement[]];
  type Cases<T> = Record<keyof T, Case[]>;
  type Selector = string | ((state: AppState) => string | null);

  /** Every case of every selector a view exports: a selector left out of `cases` fails the type check. */
  function rowsOf<T extends Record<string, Selector>>(view: string, selectors: T, cases: Cases<T>) {
    return Object.entries<Case[]>(cases).flatMap(([key, list]) =>
      list.map(([label, s, find]) => [`${view}: ${key}, ${label}`, selectors[key], s, find] as const),
    );
  }

  const links = { telegramLink: "https://t.me/kova_bot?start=x", walletLink: "http://127.0.0.1:3000/wallet/sign?c=x" };
  const signInBusy = state({
    ...links,
    telegramWaiting: true,
    telegramStatus: "Telegram 状态",
    walletWaiting: true,
    walletStatus: "钱包状态",
    codeSent: true,
    noticeMessage: "通知",
    errorMessage: "错误",
  });
  const account = (waits: Partial<AppState>) => state({ profile: { id: 1 }, page: "account", ...links, ...waits });
  const bothWaits = account({ telegramWaiting: true, walletWaiting: true });
  const telegramWait = account({ telegramWaiting: true });
  const walletWait = account({ walletWaiting: true });
  /** A wait row, found by its reopen button. */
  const row = (page: Page, reopen: string) => within(page.getByText(reopen).parentElement!);
  const none = () => [];

  const signIn: Cases<typeof signInSelectors> = {
    telegram: [["waiting", signInBusy, (p) => [p.getByText("等待 Telegram 确认…")]]],
    telegramWaitButtons: [["waiting", signInBusy, (p) => row(p, "重新打开 Telegram").getAllByRole("button")]],
    telegramWaitCancel: [["waiting", signInBusy, (p) => [row(p, "重新打开 Telegram").getByText("取消等待")]]],
    telegramStatus: [["waiting", signInBusy, (p) => [p.getByText("Telegram 状态")]]],
    google: [["waiting", signInBusy, (p) => [p.getByText("使用 Google 继续")]]],
    email: [["waiting", signInBusy, (p) => [p.getByPlaceholderText("name@example.com")]]],
    code: [["waiting", signInBusy, (p) => [p.getByPlaceholderText("输入 6 位验证码")]]],
    submit: [
      ["code sent", signInBusy, (p) => [p.getByText("确认登录")]],
      ["no code sent", state(), (p) => [p.getByText("发送验证码")]],
    ],
    resend: [["waiting", signInBusy, (p) => [p.getByText("重新发送验证码")]]],
    notice: [["waiting", signInBusy, (p) => [p.getByText("通知")]]],
    error: [["waiting", signInBusy, (p) => [p.getByText("错误")]]],
    wallet: [["waiting", signInBusy, (p) => [p.getByText("等待钱包签名…")]]],
    walletWaitButtons: [["waiting", signInBusy, (p) => row(p, "重新打开钱包页面").getAllByRole("button")]],
    walletWaitCancel: [["waiting", signInBusy, (p) => [row(p, "重新打开钱包页面").getByText("取消等待")]]],
    walletStatus: [["waiting", signInBusy, (p) => [p.getByText("钱包状态")]]],
  };

  const bindIn = (identity: string) => (p: Page) => [
    within(p.getByText(identity).closest("article")!).getByText("绑定"),
  ];
  /** A wait row's buttons and its cancel: found with both waits and with its own alone, absent with the other's alone. */
  const waitRow = (reopen: string, alone: AppState, otherAlone: AppState) => {
    const cases = (find: (page: Page) => HTMLElement[]): Case[] => [
      ["both waits", bothWaits, find],
      ["its wait alone", alone, find],
      ["the other wait alone", otherAlone, none],
    ];
    return {
      buttons: cases((p) => row(p, reopen).getAllByRole("button")),
      cancel: cases((p) => [row(p, reopen).getByText("取消")]),
    };
  };
  const telegramRow = waitRow("重新打开 Telegram", telegramWait, walletWait);
  const walletRow = waitRow("重新打开钱包页面", walletWait, telegramWait);
  const accountPage: Cases<typeof accountSelectors> = {
    bindTelegram: [["both waits", bothWaits, bindIn("Telegram")]],
    bindWallet: [["both waits", bothWaits, bindIn("EVM 钱包")]],
    telegramWaitButtons: telegramRow.buttons,
    telegramWaitCancel: telegramRow.cancel,
    walletWaitButtons: walletRow.buttons,
    walletWaitCancel: walletRow.cancel,
  };

  const workspace: Cases<typeof workspaceSelectors> = {
    activePage: [
      ["overview", state({ profile: fullProfile }), (p) => [p.getByRole("button", { name: "总览" })]],
      ["account", bothWaits, (p) => [p.getByRole("button", { name: "账户中心" })]],
    ],
  };

  const asked = {
    token: "t",
    profile: { id: 2, email: "hugo@example.com" },
    helloMessage: "你好",
    looksLikeCurrent: false,
  };
  const question: Cases<typeof signInQuestionSelectors> = {
    dialog: [["asked", state({ signInQuestion: asked }), (p) => [p.getByRole("alertdialog")]]],
  };

  const rows = [
    ...rowsOf("sign-in view", signInSelectors, signIn),
    ...rowsOf("account page", accountSelectors, accountPage),
    ...rowsOf("workspace", workspaceSelectors, workspace),
    ...rowsOf("question", signInQuestionSelectors, question),
  ];

  it.each(rows)("%s", (_, selector, s, find) => {
    const page = show(s);
    const css = typeof selector === "string" ? selector : selector(s);
    const found = css === null ? [] : page.$$(css);
    const expected = find(page);
    expect(found.map((element) => element.outerHTML)).toEqual(expected.map((element) => element.outerHTML));
    found.forEach((element, index) => expect(element).toBe(expected[index]));
  });
});
