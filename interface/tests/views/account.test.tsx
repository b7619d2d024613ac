import { describe, expect, it } from "vitest";
import type { LegacyAccount, UserProfile } from "../../src/service/records";
import type { AppState } from "../../src/session/state";
import { fullProfile, state, telegramOnlyProfile, walletProfile } from "./fixtures";
import { nodes, show } from "./render";

const accountOf = (profile: UserProfile, patch: Partial<AppState> = {}) =>
  show(state({ profile, page: "account", ...patch }));

/** Each identity row as [small, the end of the row]. */
function identityRows(profile: UserProfile, patch: Partial<AppState> = {}) {
  const { $$ } = accountOf(profile, patch);
  return $$("div.identity-list > article").map((row) => {
    const end = row.lastElementChild!;
    return {
      name: row.querySelector("strong")!.textContent,
      value: row.querySelector("small")!.textContent,
      end: `${nodes(row).at(-1)} ${end.textContent}`,
      disabled: end.matches("button") ? (end as HTMLButtonElement).disabled : undefined,
    };
  });
}

describe("account page layout", () => {
  it("heading, the two panels and their titles", () => {
    const { $ } = accountOf(fullProfile);
    expect($("p.page-kicker")!.textContent).toBe("ACCOUNT");
    expect($(".page-heading h1")!.textContent).toBe("账户中心");
    expect($(".page-heading > div > p:last-child")!.textContent).toBe("查看你的登录身份与原有账户");
    expect($("span.environment-badge")!.textContent).toBe("统一账户");
    expect(nodes($("div.account-page-grid"))).toEqual([
      "section.account-panel.identity-panel",
      "section.account-panel.legacy-panel",
    ]);
    expect(nodes($(".identity-panel > .panel-title"))).toEqual(["div", "span"]);
    expect($(".identity-panel > .panel-title")!.textContent).toBe("LOGIN IDENTITIES登录身份安全连接");
    expect($(".legacy-panel > .panel-title")!.textContent).toBe("PLAN & USAGE套餐与额度VIP");
    expect(nodes($(".legacy-panel"))).toEqual([
      "div.panel-title",
      "div.access-summary",
      "p.access-note",
      "div.legacy-section-title",
      "div.legacy-user",
      "div.legacy-stats",
      "p.account-note",
    ]);
    expect($$text($("div.identity-list"), "span.identity-logo")).toEqual(["@", "✈", "◇"]);
  });

  it("identity logos carry their kind class", () => {
    const { $$ } = accountOf(fullProfile);
    expect($$("div.identity-list > article").map((row) => nodes(row))).toEqual([
      ["span.identity-logo.email", "div", "b.linked"],
      ["span.identity-logo.telegram", "div", "b.linked"],
      ["span.identity-logo.wallet", "div", "b.linked"],
    ]);
  });
});

function $$text(root: Element | null, selector: string) {
  return [...(root?.querySelectorAll(selector) ?? [])].map((el) => el.textContent);
}

describe("identity rows", () => {
  it.each<{ name: string; profile: UserProfile; patch?: Partial<AppState>; rows: ReturnType<typeof identityRows> }>([
    {
      name: "a full profile: all three bound",
      profile: fullProfile,
      rows: [
        { name: "邮箱", value: fullProfile.email!, end: "b.linked 已绑定", disabled: undefined },
        { name: "Telegram", value: "ID 5528193071", end: "b.linked 已绑定", disabled: undefined },
        { name: "EVM 钱包", value: "0x71C765…d8976F · Chain 1", end: "b.linked 已绑定", disabled: undefined },
      ],
    },
    {
      name: "Telegram only: e-mail pending, Telegram bound, wallet bindable",
      profile: telegramOnlyProfile,
      rows: [
        { name: "邮箱", value: "尚未绑定", end: "b.pending 未绑定", disabled: undefined },
        { name: "Telegram", value: "ID 5528193071", end: "b.linked 已绑定", disabled: undefined },
        { name: "EVM 钱包", value: "尚未绑定", end: "button.identity-action 绑定", disabled: false },
      ],
    },
    {
      name: "a wallet with a value that is not linked: shortened address, chain and a bind button",
      profile: walletProfile,
      rows: [
        { name: "邮箱", value: "尚未绑定", end: "b.pending 未绑定", disabled: undefined },
        { name: "Telegram", value: "尚未绑定", end: "button.identity-action 绑定", disabled: false },
        { name: "EVM 钱包", value: "0x71C765…d8976F · Chain 56", end: "button.identity-action 绑定", disabled: false },
      ],
    },
    {
      name: "binding disables both bind buttons",
      profile: walletProfile,
      patch: { binding: true },
      rows: [
        { name: "邮箱", value: "尚未绑定", end: "b.pending 未绑定", disabled: undefined },
        { name: "Telegram", value: "尚未绑定", end: "button.identity-action 绑定", disabled: true },
        { name: "EVM 钱包", value: "0x71C765…d8976F · Chain 56", end: "button.identity-action 绑定", disabled: true },
      ],
    },
    {
      name: "walletWaiting disables only the wallet's bind button",
      profile: walletProfile,
      patch: { walletWaiting: true },
      rows: [
        { name: "邮箱", value: "尚未绑定", end: "b.pending 未绑定", disabled: undefined },
        { name: "Telegram", value: "尚未绑定", end: "button.identity-action 绑定", disabled: false },
        { name: "EVM 钱包", value: "0x71C765…d8976F · Chain 56", end: "button.identity-action 绑定", disabled: true },
      ],
    },
  ])("$name", ({ profile, patch, rows }) => {
    expect(identityRows(profile, patch)).toEqual(rows);
  });
});

describe("sidebar summary and overview label", () => {
  it.each([
    { name: "a full profile", profile: fullProfile, avatar: "林", user: "林晓", label: fullProfile.email },
    {
      name: "Telegram only: no name or e-mail",
      profile: telegramOnlyProfile,
      avatar: "T",
      user: "TQ 用户",
      label: "Telegram 5528193071",
    },
    { name: "a wallet only", profile: walletProfile, avatar: "T", user: "TQ 用户", label: "0x71C765…d8976F" },
    {
      name: "an e-mail without a name",
      profile: { id: 3, email: "zoe@example.com" },
      avatar: "Z",
      user: "TQ 用户",
      label: "zoe@example.com",
    },
  ])("$name", ({ profile, avatar, user, label }) => {
    const { $ } = show(state({ profile }));
    expect(nodes($("div.account-summary"))).toEqual(["span.account-avatar", "div"]);
    expect(nodes($("div.account-summary > div"))).toEqual(["strong", "small"]);
    expect($("span.account-avatar")!.textContent).toBe(avatar);
    expect($("div.account-summary strong")!.textContent).toBe(user);
    expect($("div.account-summary small")!.textContent).toBe(label);
    expect($("div.info-strip strong")!.textContent).toBe(label);
  });
});

describe("plan panel", () => {
  it.each([
    { access: { plan: "vip", enabled: true }, texts: ["VIP", "VIP 会员", "VIP 权益已启用"] },
    { access: { plan: "vip", enabled: false }, texts: ["VIP", "VIP 会员", "当前不可用"] },
    { access: { plan: "basic", enabled: true }, texts: ["免费版", "免费版", "基础权限已启用"] },
    { access: { plan: "basic", enabled: false }, texts: ["免费版", "免费版", "当前不可用"] },
    { access: undefined, texts: ["免费版", "免费版", "当前不可用"] },
  ])("access $access", ({ access, texts }) => {
    const { $, $$ } = accountOf({ id: 1, access });
    expect($(".legacy-panel > .panel-title > span")!.textContent).toBe(texts[0]);
    expect($$("div.access-summary > div").map((cell) => nodes(cell))).toEqual([
      ["span", "strong"],
      ["span", "strong"],
    ]);
    expect($$("div.access-summary span").map((s) => s.textContent)).toEqual(["当前套餐", "使用状态"]);
    expect($$("div.access-summary strong").map((s) => s.textContent)).toEqual(texts.slice(1));
    expect($("p.access-note")!.textContent).toBe("具体业务功能上线后，这里会按功能显示对应的使用额度。");
  });
});

describe("legacy account", () => {
  const legacy: LegacyAccount = {
    id: 88231,
    username: "linxiao",
    fullName: "Lin Xiao",
    pointsBalance: 1234567,
    vipUntil: null,
    status: "active",
  };

  it("absent: the grey badge and the empty block", () => {
    const { $ } = accountOf(telegramOnlyProfile);
    const badge = $("div.legacy-section-title > span")!;
    expect(badge.className).toBe("pending-badge");
    expect(badge.textContent).toBe("尚未关联");
    expect($("div.legacy-user")).toBeNull();
    expect(nodes($("div.empty-account"))).toEqual(["span", "h3", "p"]);
    expect($("div.empty-account")!.textContent).toBe("◎暂未找到原有账户通过已登记的 Telegram 账号登录后会自动关联。");
  });

  it.each<{ name: string; account: LegacyAccount; avatar: string; user: string; handle: string }>([
    { name: "full name and username", account: legacy, avatar: "L", user: "Lin Xiao", handle: "@linxiao" },
    {
      name: "without username",
      account: { ...legacy, username: null },
      avatar: "L",
      user: "Lin Xiao",
      handle: "旧用户 #88231",
    },
    {
      name: "without full name",
      account: { ...legacy, fullName: "" },
      avatar: "L",
      user: "linxiao",
      handle: "@linxiao",
    },
    {
      name: "without full name and username",
      account: { ...legacy, fullName: null, username: undefined },
      avatar: "T",
      user: "TQ 用户",
      handle: "旧用户 #88231",
    },
  ])("present, $name", ({ account, avatar, user, handle }) => {
    const { $, $$ } = accountOf({ id: 1, legacyAccount: account });
    const badge = $("div.legacy-section-title > span")!;
    expect(badge.className).toBe("linked-badge");
    expect(badge.textContent).toBe("已自动关联");
    expect($("div.empty-account")).toBeNull();
    expect(nodes($("div.legacy-user"))).toEqual(["span", "div"]);
    expect($("div.legacy-user > span")!.textContent).toBe(avatar);
    expect($("div.legacy-user strong")!.textContent).toBe(user);
    expect($("div.legacy-user small")!.textContent).toBe(handle);
    expect($$("div.legacy-stats > div").map((cell) => cell.textContent)).toEqual([
      "积分余额1,234,567",
      "VIP 到期未开通",
      "账户状态active",
    ]);
    expect($("p.account-note")!.textContent).toBe("会员、积分和历史数据继续读取原有账户，不会被新登录系统覆盖。");
  });

  it("a vipUntil that is not a date still renders the page", () => {
    const { $$ } = accountOf({ id: 1, legacyAccount: { ...legacy, vipUntil: "forever" } });
    expect($$("div.legacy-stats strong")[1].textContent).toBe("forever");
  });
});

describe("waiting rows, error and bind notice on the account page", () => {
  it.each([
    { name: "nothing waiting", patch: {}, rows: [] },
    {
      name: "Telegram waiting without a link: neither status nor row",
      patch: { telegramWaiting: true, telegramStatus: "正在创建 Telegram 绑定…" },
      rows: [],
    },
    {
      name: "wallet waiting without a link: neither status nor row",
      patch: { walletWaiting: true, walletStatus: "正在创建钱包签名…" },
      rows: [],
    },
    {
      name: "a status without waiting: no row",
      patch: { telegramStatus: "Telegram 已绑定", telegramLink: "https://t.me/x" },
      rows: [],
    },
    {
      name: "Telegram waiting with a link",
      patch: { telegramWaiting: true, telegramStatus: "请在 Telegram 中确认", telegramLink: "https://t.me/x" },
      rows: [["请在 Telegram 中确认", "重新打开 Telegram", "取消"]],
    },
    {
      name: "both waiting with links",
      patch: {
        telegramWaiting: true,
        telegramStatus: "T",
        telegramLink: "https://t.me/x",
        walletWaiting: true,
        walletStatus: "W",
        walletLink: "https://tqharbor.com/wallet",
      },
      rows: [
        ["T", "重新打开 Telegram", "取消"],
        ["W", "重新打开钱包页面", "取消"],
      ],
    },
  ])("$name", ({ patch, rows }) => {
    const { $$ } = accountOf(telegramOnlyProfile, patch);
    const shown = $$("div.account-telegram-actions");
    expect(shown.map((row) => nodes(row))).toEqual(rows.map(() => ["p", "button", "button"]));
    expect(shown.map((row) => [...row.children].map((c) => c.textContent))).toEqual(rows);
    for (const button of $$("div.account-telegram-actions button")) expect(button.hasAttribute("type")).toBe(false);
  });

  it("error and bind notice follow the identity list and the waiting rows", () => {
    const { $ } = accountOf(telegramOnlyProfile, {
      walletWaiting: true,
      walletStatus: "W",
      walletLink: "https://tqharbor.com/wallet",
      errorMessage: "绑定失败",
      bindNotice: "钱包已绑定",
    });
    expect(nodes($("section.identity-panel"))).toEqual([
      "div.panel-title",
      "div.identity-list",
      "div.account-telegram-actions",
      "div.error-message.account-error",
      "div.binding-success",
    ]);
    expect($("div.account-error")!.textContent).toBe("绑定失败");
    expect($("div.binding-success")!.textContent).toBe("钱包已绑定");
  });

  it("the notice message of the e-mail form is not shown on the account page", () => {
    const { queryByText } = accountOf(telegramOnlyProfile, { noticeMessage: "验证码已发送" });
    expect(queryByText("验证码已发送")).toBeNull();
  });
});
