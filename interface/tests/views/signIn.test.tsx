import { describe, expect, it } from "vitest";
import type { AppState } from "../../src/session/state";
import { release, state } from "./fixtures";
import { nodes, show } from "./render";

const signIn = (patch: Partial<AppState> = {}) => show(state(patch));
const button = (el: HTMLElement | null) => el as HTMLButtonElement;

describe("sign-in view layout", () => {
  it("sidebar, heading, card and footer note in order", () => {
    const { $, $$ } = signIn();
    expect(nodes($("div.workspace"))).toEqual(["aside.sidebar.auth-sidebar", "section.main-content.auth-content"]);
    expect(nodes($("aside.auth-sidebar > nav"))).toEqual(["p.nav-label", "button.nav-item.active", "div.sidebar-note"]);
    expect($("p.nav-label")!.textContent).toBe("开始使用");
    expect(nodes($("button.nav-item"))).toEqual(["span.nav-icon", '"账号登录"']);
    expect($("span.nav-icon")!.textContent).toBe("→");
    expect(nodes($("div.sidebar-note"))).toEqual(["strong", "p"]);
    expect($("div.sidebar-note")!.textContent).toBe("你的平台，你的数据账号与业务数据保存在自己的 MySQL 中。");
    expect(nodes($("aside.auth-sidebar > div.sidebar-footer"))).toEqual(["i.status-dot", "span"]);
    expect($("div.sidebar-footer")!.textContent).toBe("服务已就绪");
    expect(nodes($("section.auth-content"))).toEqual(["div.page-heading", "div.auth-card", "p.privacy-note"]);
    expect($(".page-heading > div")!.textContent).toBe(
      "YOUR CRYPTO WORKSPACE开始使用 Kova一个入口，连接你的 Crypto 工作流",
    );
    expect(nodes($("div.auth-card"))).toEqual(["div.auth-form-side", "div.auth-message"]);
    expect(nodes($("div.auth-form-side"))).toEqual([
      "h2",
      "p.form-hint",
      "section.recommended-login",
      "div.login-divider",
      "button.google-button",
      "div.email-login-label",
      "form",
      "div.social-login",
    ]);
    expect($("div.auth-form-side > h2")!.textContent).toBe("登录即创建账号");
    expect($("p.form-hint")!.textContent).toBe("第一次使用会自动创建 Kova 账号，不需要单独注册。");
    expect(nodes($("section.recommended-login"))).toEqual(["div", "button.telegram-button", "small"]);
    expect($("section.recommended-login > div")!.textContent).toBe("Telegram推荐");
    expect($("section.recommended-login > small")!.textContent).toBe("适合 Crypto 用户，确认一次即可登录。");
    expect($("div.login-divider")!.innerHTML).toBe("<span>其他登录方式</span>");
    expect($("div.email-login-label")!.innerHTML).toBe(
      "<strong>使用邮箱验证码</strong><small>新邮箱会自动创建账号</small>",
    );
    expect(nodes($("div.social-login"))).toEqual(["button.wallet-button"]);
    expect(nodes($("div.auth-message"))).toEqual(["div.message-graphic", "h3", "p", "ul"]);
    expect($("div.message-graphic")!.innerHTML).toBe("<span>K</span>");
    expect($("div.auth-message h3")!.textContent).toBe("一个账号，连接所有入口");
    expect($("div.auth-message > p")!.textContent).toBe("Telegram、邮箱、Google 与钱包最终都归属于同一个 Kova 账户。");
    expect($$("div.auth-message li").map((li) => nodes(li))).toEqual([
      ["i", '" 登录即注册"'],
      ["i", '" 无需记忆密码"'],
      ["i", '" 数据由 Kova 自主管理"'],
    ]);
  });

  it("the update notice sits between the card and the footer note", () => {
    const { $ } = signIn({ release });
    expect(nodes($("section.auth-content"))).toEqual([
      "div.page-heading",
      "div.auth-card",
      "aside.update-notice",
      "p.privacy-note",
    ]);
  });

  it("sign-in buttons are of type button and show their mark first", () => {
    const { $ } = signIn();
    for (const [selector, mark, text] of [
      ["button.telegram-button", "✈", "使用 Telegram 继续"],
      ["button.google-button", "G", "使用 Google 继续"],
      ["button.wallet-button", "◇", "使用 EVM 钱包继续"],
    ]) {
      expect($(selector)!.getAttribute("type")).toBe("button");
      expect(nodes($(selector))).toEqual(["b", JSON.stringify(text)]);
      expect($(`${selector} > b`)!.textContent).toBe(mark);
    }
  });
});

describe("the e-mail form", () => {
  it.each([
    {
      name: "before a code is sent: the e-mail field and 发送验证码",
      patch: {},
      children: ["label", "button.primary-button"],
      primary: "发送验证码",
    },
    {
      name: "after a code is sent: code field, resend button and 确认登录",
      patch: { codeSent: true, noticeMessage: "验证码已发送，请检查邮箱。验证码 5 分钟内有效。" },
      children: ["label", "label", "div.success-message", "button.text-button", "button.primary-button"],
      primary: "确认登录",
    },
    {
      name: "busy: 正在处理…",
      patch: { emailBusy: true },
      children: ["label", "button.primary-button"],
      primary: "正在处理…",
    },
    {
      name: "an error comes after the code field and before the success line",
      patch: { codeSent: true, errorMessage: "验证码错误", noticeMessage: "已发送" },
      children: [
        "label",
        "label",
        "div.error-message",
        "div.success-message",
        "button.text-button",
        "button.primary-button",
      ],
      primary: "确认登录",
    },
  ])("$name", ({ patch, children, primary }) => {
    const { $ } = signIn(patch);
    expect(nodes($("form"))).toEqual(children);
    expect($("form")!.className).toBe("");
    expect($("button.primary-button")!.getAttribute("type")).toBe("submit");
    expect($("button.primary-button")!.textContent).toBe(primary);
  });

  it("the fields: e-mail first, then the code", () => {
    const { $$ } = signIn({ codeSent: true, emailInput: "lin@example.com", codeInput: "123" });
    const [emailLabel, codeLabel] = $$("form > label");
    expect(nodes(emailLabel)).toEqual(['"邮箱"', "input"]);
    expect(nodes(codeLabel)).toEqual(['"验证码"', "input"]);
    const email = emailLabel.querySelector("input")!;
    expect(email.type).toBe("email");
    expect(email.value).toBe("lin@example.com");
    expect(email.required).toBe(true);
    expect(email.placeholder).not.toBe("");
    const code = codeLabel.querySelector("input")!;
    expect(code.type).toBe("text");
    expect(code.value).toBe("123");
    expect(code.getAttribute("inputmode")).toBe("numeric");
    expect(code.getAttribute("autocomplete")).toBe("one-time-code");
    expect(code.placeholder).toBe("输入 6 位验证码");
    expect(code.required).toBe(true);
  });

  it.each([
    {
      name: "42 seconds left: counting and disabled",
      patch: { resendSeconds: 42 },
      text: "42 秒后可重新发送",
      disabled: true,
    },
    { name: "at 0: usable", patch: { resendSeconds: 0 }, text: "重新发送验证码", disabled: false },
    {
      name: "at 0 but busy: disabled",
      patch: { resendSeconds: 0, emailBusy: true },
      text: "重新发送验证码",
      disabled: true,
    },
  ])("resend button, $name", ({ patch, text, disabled }) => {
    const { $ } = signIn({ codeSent: true, ...patch });
    const resend = button($("button.text-button"));
    expect(resend.getAttribute("type")).toBe("button");
    expect(resend.textContent).toBe(text);
    expect(resend.disabled).toBe(disabled);
  });

  it.each([
    { emailBusy: false, disabled: false },
    { emailBusy: true, disabled: true },
  ])("primary button disabled while emailBusy is $emailBusy", ({ emailBusy, disabled }) => {
    const { $ } = signIn({ emailBusy });
    expect(button($("button.primary-button")).disabled).toBe(disabled);
  });
});

describe("disabled rules of the sign-in buttons", () => {
  it.each([
    { name: "nothing waiting", patch: {}, telegram: false, google: false, wallet: false },
    {
      name: "Telegram waiting: Telegram, Google and wallet",
      patch: { telegramWaiting: true },
      telegram: true,
      google: true,
      wallet: true,
    },
    {
      name: "wallet waiting: wallet and Google",
      patch: { walletWaiting: true },
      telegram: false,
      google: true,
      wallet: true,
    },
    {
      name: "Google waiting: only Google",
      patch: { googleWaiting: true },
      telegram: false,
      google: true,
      wallet: false,
    },
  ])("$name", ({ patch, telegram, google, wallet }) => {
    const { $ } = signIn(patch);
    expect(button($("button.telegram-button")).disabled).toBe(telegram);
    expect(button($("button.google-button")).disabled).toBe(google);
    expect(button($("button.wallet-button")).disabled).toBe(wallet);
    // The e-mail form stays usable whatever is waiting.
    expect(button($("button.primary-button")).disabled).toBe(false);
    expect($("form input")!.hasAttribute("disabled")).toBe(false);
  });

  it.each([
    { patch: { telegramWaiting: true }, selector: "button.telegram-button", text: "等待 Telegram 确认…" },
    { patch: { googleWaiting: true }, selector: "button.google-button", text: "等待 Google 授权…" },
    { patch: { walletWaiting: true }, selector: "button.wallet-button", text: "等待钱包签名…" },
  ])("$selector reads $text while waiting", ({ patch, selector, text }) => {
    const { $ } = signIn(patch);
    expect(nodes($(selector)).at(-1)).toBe(JSON.stringify(text));
  });
});

describe("waiting rows of the sign-in view", () => {
  it.each([
    { name: "nothing", patch: {}, telegram: [], wallet: [] },
    {
      name: "waiting without a link: the status line, no action row",
      patch: {
        telegramWaiting: true,
        telegramStatus: "正在创建 Telegram 登录…",
        walletWaiting: true,
        walletStatus: "正在创建钱包签名…",
      },
      telegram: ["p 正在创建 Telegram 登录…"],
      wallet: ["p 正在创建钱包签名…"],
    },
    {
      name: "a status after the wait has ended: the status line stays",
      patch: { telegramStatus: "Telegram 登录已超时", walletStatus: "钱包签名已取消", telegramLink: "https://t.me/x" },
      telegram: ["p Telegram 登录已超时"],
      wallet: ["p 钱包签名已取消"],
    },
    {
      name: "waiting with links: status line and action row",
      patch: {
        telegramWaiting: true,
        telegramStatus: "请在 Telegram 中确认",
        telegramLink: "https://t.me/x",
        walletWaiting: true,
        walletStatus: "请在浏览器中签名",
        walletLink: "https://tqharbor.com/wallet",
      },
      telegram: ["p 请在 Telegram 中确认", "div.telegram-actions 重新打开 Telegram|取消等待"],
      wallet: ["p 请在浏览器中签名", "div.telegram-actions 重新打开钱包页面|取消等待"],
    },
    {
      name: "a link with an empty status: the action row alone",
      patch: { telegramWaiting: true, telegramLink: "https://t.me/x" },
      telegram: ["div.telegram-actions 重新打开 Telegram|取消等待"],
      wallet: [],
    },
  ])("$name", ({ patch, telegram, wallet }) => {
    const { $ } = signIn(patch);
    const extra = (block: HTMLElement | null, skip: number) =>
      [...block!.children].slice(skip).map((el) => {
        const kind = [el.tagName.toLowerCase(), ...el.classList].join(".");
        const text = el.matches("div") ? [...el.children].map((b) => b.textContent).join("|") : el.textContent;
        return `${kind} ${text}`;
      });
    expect(extra($("section.recommended-login"), 3)).toEqual(telegram);
    expect(extra($("div.social-login"), 1)).toEqual(wallet);
    for (const b of [...document.querySelectorAll(".telegram-actions button")]) {
      expect(b.getAttribute("type")).toBe("button");
    }
  });

  it("the bind notice is not shown in the sign-in view", () => {
    const { queryByText } = signIn({ bindNotice: "Telegram 已绑定" });
    expect(queryByText("Telegram 已绑定")).toBeNull();
  });
});
