// Whatever the service answers, to whichever request, or when it never
// answers, the window keeps working: no view throws, every flow ends within
// its own timers and the requests' time limit with its controls usable again,
// and the error line holds one of the client's own texts or the service's,
// never the transport's or the parser's, a blank, "undefined" or a stack.
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import fc from "fast-check";
import { http, HttpResponse } from "msw";
import { StrictMode } from "react";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import App from "../../src/App";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { REQUEST_TIME_LIMIT_MS } from "../../src/service/requests";
import { hostileReply, textSeen, toResponse, type Reply } from "../support/hostileReplies";
import { server, useNetwork } from "../support/network";
import { installShell } from "../support/shell";

useNetwork();

type Endpoint = "token" | "hello" | "me" | "send" | "signIn" | "challenge" | "exchange" | "release";

const ROUTES: Record<Endpoint, { method: "get" | "post"; urls: string[] }> = {
  token: { method: "get", urls: [`${AUTH_BASE}/api/auth/token`] },
  hello: { method: "get", urls: [`${API_BASE}/v1/hello`] },
  me: { method: "get", urls: [`${API_BASE}/v1/me`] },
  send: { method: "post", urls: [`${AUTH_BASE}/api/auth/email-otp/send-verification-otp`] },
  signIn: { method: "post", urls: [`${AUTH_BASE}/api/auth/sign-in/email-otp`] },
  challenge: {
    method: "post",
    urls: ["telegram/challenge", "telegram/bind/challenge", "wallet/challenge", "wallet/bind/challenge"].map(
      (path) => `${AUTH_BASE}/api/auth/${path}`,
    ),
  },
  exchange: {
    method: "post",
    urls: [`${AUTH_BASE}/api/auth/telegram/exchange`, `${AUTH_BASE}/api/auth/wallet/exchange`],
  },
  release: { method: "get", urls: [`${API_BASE}/v1/client/releases/latest`] },
};

/** The good answer of each request: one that leaves Telegram and a wallet to bind. */
const GOOD: Record<Endpoint, Record<string, unknown>> = {
  token: { token: "a-1" },
  hello: { message: "你好" },
  me: { id: 1, email: "ada@example.com", identities: { wallet: { linked: false } } },
  send: { status: true },
  signIn: { token: "s-1" },
  challenge: {
    deepLink: "https://t.me/kova_bot?start=c-1",
    pageUrl: `${AUTH_BASE}/dev/wallet?challenge=c-1`,
    challenge: "c-1",
    verifier: "v-1",
    expiresIn: 30,
  },
  exchange: { status: "approved", token: "s-2" },
  release: { updateAvailable: false, latestVersion: "0.9.1", mandatory: false },
};

/** Hostile replies start from these, so every field the client reads gets its turn. */
const FULL: Partial<Record<Endpoint, Record<string, unknown>>> = {
  me: {
    id: 1,
    name: "Ada",
    email: "ada@example.com",
    telegramId: 10001,
    identities: { wallet: { value: "0x52908400098527886E0F7030069857D2E4169EE7", chainId: 1, linked: true } },
    access: { plan: "vip", enabled: true },
    legacyAccount: {
      id: 7,
      username: "ada",
      fullName: "Ada Lovelace",
      pointsBalance: 1234.5,
      vipUntil: "2027-01-01T00:00:00Z",
      status: "active",
    },
  },
  release: {
    updateAvailable: true,
    latestVersion: "1.0.0",
    notes: "修复若干问题",
    downloadUrl: "https://github.com/kova/releases",
    mandatory: false,
  },
};

const SESSION_KEY = "tq.session-token";
const ACCESS_KEY = "kova.google-access-token";
const RESTORE_UNREACHABLE = "暂时无法连接云端服务，已保留登录状态，请稍后重新打开应用";
const VIEW_FAILED = "界面无法显示当前数据，请退出登录后重试";

/** Every text of the client's own that a failed sign-in or binding may show. */
const OWN_TEXTS = new Set([
  "服务暂时不可用，请检查网络或后端服务状态",
  "请求失败，请稍后重试",
  "此邮箱已注册，请直接登录",
  "邮箱或密码不正确",
  "请先验证邮箱，再登录",
  "密码至少需要 8 位",
  "这个邮箱已经属于另一个账号",
  "当前账号已经绑定邮箱",
  "这个 Telegram 已经属于另一个账号",
  "这个钱包已经属于另一个账号",
  "钱包签名验证失败，请重新尝试",
  "当前账号已经绑定 Telegram",
  "登录状态已失效，请重新登录",
  "认证服务没有返回访问令牌",
  "认证服务没有返回会话令牌",
  "验证码发送失败，请稍后重试",
  "验证码登录失败，请重试",
  "Google 登录失败",
  "Google 登录回调无效",
  "认证服务没有返回 Telegram 登录链接",
  "Telegram 登录请求已失效，请重新尝试",
  "Telegram 未在 5 分钟内确认。请确认 Bot 已启动，然后重新尝试",
  "Telegram 登录失败",
  "Telegram 绑定失败",
  "认证服务没有返回钱包验证页面",
  "钱包验证请求已失效，请重新尝试",
  "钱包未在 5 分钟内完成签名，请重新尝试",
  "钱包登录失败",
  "钱包绑定失败",
]);

/** What a refused reply says of itself: its message, detail and error fields as text. */
function serviceTexts(body: string): string[] {
  let value: unknown;
  try {
    value = JSON.parse(body);
  } catch {
    return [];
  }
  if (typeof value !== "object" || value === null) return [];
  return ["message", "detail", "error"].flatMap((key) => {
    const field = (value as Record<string, unknown>)[key];
    if (typeof field === "string") return [field];
    if (typeof field === "number" || typeof field === "boolean") return [String(field)];
    if (!field) return [];
    try {
      return [JSON.stringify(field)];
    } catch {
      return []; // nested deeper than any writer goes: no text of the service's
    }
  });
}

/**
 * The texts a failed flow may show after `reply` came to a request of
 * `endpoint`: the system's own and the service's. Never the transport's or the
 * parser's: those speak English.
 */
function allowedTexts(reply: Reply): Set<string> {
  const allowed = new Set(OWN_TEXTS);
  if ("transport" in reply) return allowed;
  for (const text of serviceTexts(textSeen(reply))) if (text.trim() !== "") allowed.add(text);
  return allowed;
}

interface Slot {
  endpoint: Endpoint;
  /** Which call of that request answers with the hostile reply, from 0. */
  call: number;
}

/** The test network: each request answers well, except the one the slot names. */
function serve(slot: Slot, reply: Reply): Record<Endpoint, number> {
  const calls = Object.fromEntries(Object.keys(ROUTES).map((endpoint) => [endpoint, 0])) as Record<Endpoint, number>;
  // Polls before a hostile poll are pending; any other exchange approves at its second poll.
  const pendingPolls = slot.endpoint === "exchange" ? slot.call : 1;
  server.use(
    ...Object.entries(ROUTES).flatMap(([name, { method, urls }]) => {
      const endpoint = name as Endpoint;
      return urls.map((url) =>
        http[method](url, () => {
          const call = calls[endpoint]++;
          if (endpoint === slot.endpoint && call === slot.call) return toResponse(reply);
          if (endpoint === "exchange" && call < pendingPolls) return HttpResponse.json({ status: "pending" });
          return HttpResponse.json(GOOD[endpoint]);
        }),
      );
    }),
  );
  return calls;
}

/** The rendered window, read the way a person sees it. */
interface Page {
  $(selector: string): HTMLElement | null;
  $$(selector: string): HTMLElement[];
  text(): string;
  errorLine(): string;
  signedIn(): boolean;
  click(text: string, selector?: string): void;
  calls: Record<Endpoint, number>;
}

function page(container: HTMLElement, calls: Record<Endpoint, number>): Page {
  const $ = (selector: string) => container.querySelector<HTMLElement>(selector);
  const $$ = (selector: string) => [...container.querySelectorAll<HTMLElement>(selector)];
  return {
    $,
    $$,
    text: () => container.textContent ?? "",
    errorLine: () => $(".error-message")?.textContent ?? "",
    signedIn: () => $(".account-summary") !== null,
    click(text, selector = "button") {
      const target = $$(selector).find((element) => element.textContent?.includes(text));
      if (!target) throw new Error(`no ${selector} with "${text}"`);
      fireEvent.click(target);
    },
    calls,
  };
}

// Replies and renders get through in a few turns of the real event loop; the
// flows' own waits run on the fake clock, which jumps to the next timer.
const settle = () =>
  act(async () => {
    for (let turn = 0; turn < 4; turn++) await new Promise<void>((resolve) => setImmediate(resolve));
  });

/** Settles and moves the clock on until `done`; false when `limitMs` of the clock passed first. */
async function runUntil(done: () => boolean, limitMs: number): Promise<boolean> {
  const start = Date.now();
  await settle();
  for (let round = 0; !done(); round++) {
    if (Date.now() - start > limitMs || round > 500) return false;
    act(() => vi.advanceTimersToNextTimer());
    await settle();
  }
  return true;
}

// Flows without timers of their own end while the clock stands (in the first
// few turns), or at the time limit of a request that never gets its reply;
// the resend countdown may move the clock meanwhile.
const NO_TIMERS_MS = REQUEST_TIME_LIMIT_MS + 10_000;

interface Scenario {
  name: string;
  /** The replies this scenario makes hostile, one per run. */
  slots: Slot[];
  stored?: Partial<Record<string, string>>;
  /** Addresses the shell holds at start. */
  held?: string[];
  /** The person's steps once the start-up restore has ended. */
  start?(page: Page): Promise<void>;
  /** The flow's result is on screen. */
  ended(page: Page): boolean;
  /** Its controls are usable again. */
  idle(page: Page): boolean;
  /** How long the flow's own timers may keep it going. */
  limitMs: number;
  /** What the error line may hold: the restore's own text, nothing, or a failure's text. */
  errors: "restore" | "none" | "flow";
  /** Steps after the end, with the result on screen. */
  after?(page: Page): void;
}

const failedOrSignedIn = (page: Page) => page.signedIn() || page.errorLine() !== "";
const enabled = (element: HTMLElement | null) => element !== null && !(element as HTMLButtonElement).disabled;

function typeEmailAndSubmit(page: Page) {
  fireEvent.change(page.$("input[type=email]")!, { target: { value: "ada@example.com" } });
  fireEvent.submit(page.$("form")!);
}

const VARIANTS = {
  telegram: { button: "button.telegram-button", idleText: "使用 Telegram 继续", identity: "Telegram" },
  wallet: { button: "button.wallet-button", idleText: "使用 EVM 钱包继续", identity: "EVM 钱包" },
} as const;

function challengeScenario(variant: keyof typeof VARIANTS, mode: "sign-in" | "bind"): Scenario {
  const { button, idleText, identity } = VARIANTS[variant];
  // A binding runs signed in: the restore took the first calls of the session requests.
  const session = mode === "bind" ? 1 : 0;
  const slots: Slot[] = [
    { endpoint: "challenge", call: 0 },
    { endpoint: "exchange", call: 0 },
    { endpoint: "exchange", call: 1 },
    { endpoint: "exchange", call: 3 },
    { endpoint: "token", call: session },
    { endpoint: "hello", call: session },
    { endpoint: "me", call: session },
  ];
  // The ticket asks for 30 seconds; the last poll may go out 1.5 seconds past
  // it, and wait for its reply up to the time limit.
  const limitMs = 35_000 + REQUEST_TIME_LIMIT_MS;
  if (mode === "sign-in") {
    return {
      name: `${variant} sign-in`,
      slots,
      start: async (page) => {
        fireEvent.click(page.$(button)!);
      },
      ended: failedOrSignedIn,
      idle: (page) => page.signedIn() || (enabled(page.$(button)) && page.$(button)!.textContent!.includes(idleText)),
      limitMs,
      errors: "flow",
    };
  }
  const bindButton = (page: Page) =>
    page
      .$$("article")
      .find((article) => article.textContent?.includes(identity))
      ?.querySelector<HTMLElement>("button.identity-action") ?? null;
  return {
    name: `${variant} binding`,
    slots,
    stored: { [SESSION_KEY]: "s-0" },
    start: async (page) => {
      page.click("账户中心");
      await settle();
      fireEvent.click(bindButton(page)!);
    },
    ended: (page) => page.$(".binding-success") !== null || page.errorLine() !== "",
    idle: (page) => page.$(".account-telegram-actions") === null && (!bindButton(page) || enabled(bindButton(page))),
    limitMs,
    errors: "flow",
  };
}

const SCENARIOS: Scenario[] = [
  ...[
    { key: SESSION_KEY, slots: ["token", "hello", "me"] as const },
    { key: ACCESS_KEY, slots: ["hello", "me"] as const },
  ].map(({ key, slots }): Scenario => ({
    name: `restore from ${key}`,
    slots: slots.map((endpoint) => ({ endpoint, call: 0 })),
    stored: { [key]: "stored-1" },
    ended: (page) => page.$(".session-restore") === null,
    idle: () => true,
    limitMs: NO_TIMERS_MS,
    errors: "restore",
  })),
  {
    name: "Google callback at start",
    slots: [
      { endpoint: "hello", call: 0 },
      { endpoint: "me", call: 0 },
    ],
    held: ["kova://oauth-callback?token=g-1"],
    // Unasked for, so the loaded account is offered first: the question reads the profile too.
    start: async (page) => {
      await runUntil(() => page.$(".sign-in-question") !== null || page.errorLine() !== "", NO_TIMERS_MS);
      // "确认登录" takes clicks once the question has stood for a second.
      const confirm = () => page.$(".sign-in-question button.sign-in-confirm");
      await runUntil(() => enabled(confirm()) || confirm() === null, NO_TIMERS_MS);
      if (confirm()) fireEvent.click(confirm()!);
    },
    ended: failedOrSignedIn,
    idle: (page) => page.signedIn() || enabled(page.$("button.google-button")),
    limitMs: NO_TIMERS_MS,
    errors: "flow",
  },
  {
    name: "e-mail code request",
    slots: [{ endpoint: "send", call: 0 }],
    start: async (page) => typeEmailAndSubmit(page),
    ended: (page) => page.$("input[autocomplete=one-time-code]") !== null || page.errorLine() !== "",
    idle: (page) => enabled(page.$("button.primary-button")),
    limitMs: NO_TIMERS_MS,
    errors: "flow",
  },
  {
    name: "e-mail code sign-in",
    slots: ["signIn", "token", "hello", "me"].map((endpoint) => ({ endpoint: endpoint as Endpoint, call: 0 })),
    start: async (page) => {
      typeEmailAndSubmit(page);
      await runUntil(() => page.$("input[autocomplete=one-time-code]") !== null, NO_TIMERS_MS);
      fireEvent.change(page.$("input[autocomplete=one-time-code]")!, { target: { value: "123456" } });
      fireEvent.submit(page.$("form")!);
    },
    ended: failedOrSignedIn,
    idle: (page) => page.signedIn() || enabled(page.$("button.primary-button")),
    limitMs: NO_TIMERS_MS,
    errors: "flow",
  },
  challengeScenario("telegram", "sign-in"),
  challengeScenario("wallet", "sign-in"),
  challengeScenario("telegram", "bind"),
  challengeScenario("wallet", "bind"),
  ...[{}, { [SESSION_KEY]: "s-0" }].map((stored: Partial<Record<string, string>>): Scenario => ({
    name: `release check ${SESSION_KEY in stored ? "signed in" : "signed out"}`,
    slots: [{ endpoint: "release", call: 0 }],
    stored,
    ended: (page) => page.calls.release > 0 && page.$(".session-restore") === null,
    idle: () => true,
    limitMs: NO_TIMERS_MS,
    errors: "none",
    after: (page) => {
      if (page.$("aside.update-notice")?.textContent?.includes("前往更新")) page.click("前往更新");
    },
  })),
];

// A failure prints its seed and path. To replay it:
// KOVA_PROPERTY_SEED=<seed> KOVA_PROPERTY_PATH=<path> npx vitest run … hostileReplies -t '<scenario>'
const PARAMETERS: fc.Parameters<unknown> = {
  numRuns: Number(process.env.KOVA_PROPERTY_RUNS ?? 50),
  ...(process.env.KOVA_PROPERTY_SEED && {
    seed: Number(process.env.KOVA_PROPERTY_SEED),
    path: process.env.KOVA_PROPERTY_PATH,
  }),
};

beforeAll(() => {
  // A browser's fetch follows a 3xx only to its Location; without one the reply
  // arrives as it is. The test network would follow it to "<base>/null".
  const networkFetch = globalThis.fetch;
  vi.stubGlobal("fetch", ((input, init) => networkFetch(input, { ...init, redirect: "manual" })) as typeof fetch);
});
afterAll(() => vi.unstubAllGlobals());

/** One run: the scenario with `reply` as the answer the slot names. */
async function check(scenario: Scenario, slot: Slot, reply: Reply): Promise<void> {
  const stored = scenario.stored ?? {};
  for (const [key, value] of Object.entries(stored)) if (value) window.localStorage.setItem(key, value);
  const calls = serve(slot, reply);
  installShell(scenario.held ?? null);
  const consoleErrors = vi.spyOn(console, "error").mockImplementation(() => {});
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  try {
    const { container } = render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    const ui = page(container, calls);
    expect(await runUntil(() => ui.$(".session-restore") === null, NO_TIMERS_MS), "the restore ends").toBe(true);
    await scenario.start?.(ui);
    expect(await runUntil(() => scenario.ended(ui), scenario.limitMs), "the flow ends within its timers").toBe(true);
    await settle();
    expect(scenario.idle(ui), "its controls are usable again").toBe(true);
    scenario.after?.(ui);
    await settle();

    const allowed =
      scenario.errors === "flow"
        ? allowedTexts(reply)
        : new Set(scenario.errors === "restore" ? [RESTORE_UNREACHABLE] : []);
    const checkErrorLine = () => {
      const line = ui.errorLine();
      if (line !== "") expect(allowed, `error line ${JSON.stringify(line.slice(0, 200))}`).toContain(line);
    };
    checkErrorLine();
    if (ui.signedIn()) {
      // The account page reads every field of the profile.
      ui.click("账户中心");
      await settle();
      checkErrorLine();
    } else {
      // Nothing is stored; the restore may forget a refused token.
      for (const key of [SESSION_KEY, ACCESS_KEY]) {
        expect([stored[key], null], `${key} after a failure`).toContain(window.localStorage.getItem(key));
      }
    }
    expect(ui.text()).not.toContain(VIEW_FAILED);
    expect(consoleErrors).not.toHaveBeenCalled();
  } finally {
    cleanup();
    vi.useRealTimers();
    consoleErrors.mockRestore();
    server.resetHandlers();
    window.localStorage.clear();
    delete window.__kova;
  }
}

describe("hostile service replies", () => {
  it.each(SCENARIOS)(
    "$name: no view throws, the flow ends, the error line reads",
    async (scenario) => {
      const run = fc.constantFrom(...scenario.slots).chain((slot) =>
        fc.record({
          slot: fc.constant(slot),
          reply: hostileReply(FULL[slot.endpoint] ?? GOOD[slot.endpoint], { authToken: slot.endpoint === "signIn" }),
        }),
      );
      await fc.assert(
        fc.asyncProperty(run, ({ slot, reply }) => check(scenario, slot, reply)),
        PARAMETERS,
      );
    },
    600_000,
  );
});
