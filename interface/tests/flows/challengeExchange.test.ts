import { http, HttpResponse } from "msw";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_BASE, AUTH_BASE } from "../../src/config";
import {
  bindTelegram,
  bindWallet,
  cancelTelegramWait,
  cancelWalletWait,
  openExternal,
  runChallengeExchange,
  signInWithTelegram,
  signInWithWallet,
  TELEGRAM_BOUND,
  WALLET_BOUND,
} from "../../src/flows/challengeExchange";
import { signOut } from "../../src/session/session";
import { fakeShell, testPorts, type TestPorts } from "../support/fakes";
import { server, useNetwork } from "../support/network";

useNetwork();

const TG_LINK = "https://t.me/kova_bot?start=chl-1";
const WALLET_PAGE = "https://tqharbor.com/wallet?challenge=chl-1";
const TEXT = {
  requesting: "正在创建安全登录请求…",
  opened: "请在 Telegram 中打开 Bot 并点击 Start；确认后会自动登录",
  openFailed: "自动打开失败，请点击下方“重新打开 Telegram”后继续",
  approved: "身份已确认，正在更新账户…",
  cancelled: "Telegram 登录已取消",
  noLongerValid: "Telegram 登录请求已失效，请重新尝试",
  deadline: "Telegram 未在 5 分钟内确认。请确认 Bot 已启动，然后重新尝试",
};

interface Seen {
  /** Milliseconds since the test's start, on the faked clock. */
  at: number;
  path: string;
  authorization: string | null;
  contentType: string | null;
  body: string;
}

type Answer = Record<string, unknown> | Response | (() => Promise<Response>);

/**
 * The authentication service's side of an exchange: the challenge answers
 * `ticket`, each poll takes the next of `polls` (then "pending"), and the
 * session requests accept any token that starts with "ses-". Every request is
 * logged with the faked time it arrived.
 */
function fakeService(options: { ticket?: Answer; polls?: Answer[] } = {}) {
  const seen: Seen[] = [];
  const polls = [...(options.polls ?? [])];
  const log = async (request: Request) => {
    seen.push({
      at: Date.now() - START,
      path: new URL(request.url).pathname,
      authorization: request.headers.get("authorization"),
      contentType: request.headers.get("content-type"),
      body: await request.text(),
    });
  };
  const answer = async (value: Answer | undefined, fallback: Record<string, unknown>) => {
    if (value === undefined) return HttpResponse.json(fallback);
    if (typeof value === "function") return value();
    return value instanceof Response ? value : HttpResponse.json(value);
  };
  server.use(
    http.post(`${AUTH_BASE}/api/auth/:kind/challenge`, async ({ request }) => {
      await log(request);
      return answer(options.ticket, { deepLink: TG_LINK, challenge: "chl-1", verifier: "vfy-1" });
    }),
    http.post(`${AUTH_BASE}/api/auth/:kind/bind/challenge`, async ({ request }) => {
      await log(request);
      return answer(options.ticket, { deepLink: TG_LINK, challenge: "chl-1", verifier: "vfy-1" });
    }),
    http.post(`${AUTH_BASE}/api/auth/:kind/exchange`, async ({ request }) => {
      await log(request);
      return answer(polls.shift(), { status: "pending" });
    }),
    http.get(`${AUTH_BASE}/api/auth/token`, ({ request }) => {
      const bearer = request.headers.get("authorization") ?? "";
      return bearer.startsWith("Bearer ses-")
        ? HttpResponse.json({ token: `acc-for-${bearer.slice(7)}` })
        : HttpResponse.json({ message: "unknown session" }, { status: 401 });
    }),
    http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
    http.get(`${API_BASE}/v1/me`, ({ request }) =>
      HttpResponse.json({ id: 7, telegramId: 10001, name: request.headers.get("authorization") }),
    ),
  );
  return { seen, polls: () => seen.filter((s) => s.path.endsWith("/exchange")) };
}

/** A promise the test settles by hand, to hold a reply under way. */
function gate<T = void>() {
  let open!: (value: T) => void;
  const promise = new Promise<T>((resolve) => (open = resolve));
  return { promise, open };
}

/** The flow's outcome without an unhandled rejection: its token, or its failure text. */
function outcome(flow: Promise<string>) {
  const result: { token?: string; error?: string; done: boolean } = { done: false };
  flow.then(
    (token) => Object.assign(result, { token, done: true }),
    (error: Error) => Object.assign(result, { error: error.message, done: true }),
  );
  return result;
}

const START = Date.UTC(2026, 0, 1);
const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => {
  vi.useFakeTimers({ now: START });
});
afterEach(() => {
  vi.useRealTimers();
  server.events.removeAllListeners();
});

describe("the ticket's lifetime", () => {
  // Polls run every 1.5 s while the clock is before the deadline; a lifetime
  // that is 0 or not a number ends the wait at once.
  it.each([
    ["absent: 300 s", undefined, 200, 300_000],
    ["null: 300 s", null, 200, 300_000],
    ["60", 60, 40, 60_000],
    ['"60" as text', "60", 40, 60_000],
    ['"" counts as 0', "", 0, 0],
    ["0", 0, 0, 0],
    ['"abc" is no number', "abc", 0, 0],
  ])(
    "%s",
    async (_, expiresIn, polls, endsAt) => {
      const ticket: Record<string, unknown> = { deepLink: TG_LINK, challenge: "c", verifier: "v" };
      if (expiresIn !== undefined) ticket.expiresIn = expiresIn;
      const service = fakeService({ ticket });
      const ports = testPorts();
      const result = outcome(runChallengeExchange(ports, "telegram", "telegram/challenge"));
      await tick(0);
      if (endsAt > 0) {
        await tick(endsAt - 1);
        expect(result.done).toBe(false);
      }
      await tick(1);
      // the deadline text names five minutes whatever the lifetime
      expect(result).toEqual({ done: true, error: TEXT.deadline });
      expect(service.polls()).toHaveLength(polls);
      expect(ports.store.get().telegramWaiting).toBe(false);
    },
    30_000,
  ); // 200 polls through the faked network take a few seconds on a busy machine

  it("a cancel before a lifetime of 0 is noticed gives the cancelled text", async () => {
    const held = gate<Response>();
    fakeService({ ticket: () => held.promise });
    const ports = testPorts();
    const result = outcome(runChallengeExchange(ports, "telegram", "telegram/challenge"));
    await tick(0);
    cancelTelegramWait(ports.store);
    held.open(HttpResponse.json({ deepLink: TG_LINK, challenge: "c", verifier: "v", expiresIn: 0 }));
    await tick(0);
    expect(result.error).toBe(TEXT.cancelled);
  });
});

describe("the steps of an exchange", () => {
  it("requests, sets the link before opening, waits 1.5 s after the opening, and the deadline counts from there", async () => {
    const service = fakeService({
      ticket: { deepLink: TG_LINK, challenge: "c", verifier: "v", expiresIn: 3 },
    });
    const ports = testPorts();
    const opened = gate();
    const linkAtOpening: string[] = [];
    ports.shell = {
      ...ports.shell,
      openUrl: async (url) => {
        linkAtOpening.push(ports.store.get().telegramLink);
        expect(url).toBe(TG_LINK);
        await opened.promise;
      },
    };
    const result = outcome(runChallengeExchange(ports, "telegram", "telegram/challenge"));
    expect(ports.store.get()).toMatchObject({
      telegramWaiting: true,
      telegramStatus: TEXT.requesting,
      telegramLink: "",
    });
    await tick(0);
    expect(linkAtOpening).toEqual([TG_LINK]);
    expect(ports.store.get().telegramStatus).toBe(TEXT.requesting);

    // the opening takes two seconds; no poll meanwhile
    await tick(2000);
    expect(service.polls()).toHaveLength(0);
    opened.open();
    await tick(0);
    expect(ports.store.get().telegramStatus).toBe(TEXT.opened);

    await tick(1499);
    expect(service.polls()).toHaveLength(0);
    await tick(1);
    expect(service.polls().map((p) => p.at)).toEqual([3500]);
    // deadline = end of the opening (2 s) + 3 s: polls at 3.5 s and 5 s, then the deadline
    await tick(1500);
    expect(service.polls().map((p) => p.at)).toEqual([3500, 5000]);
    expect(result.error).toBe(TEXT.deadline);
  });

  it("paces the polls from the previous reply: a slow reply delays the next poll, and two never overlap", async () => {
    let inFlight = 0;
    let most = 0;
    const slowPending = async () => {
      most = Math.max(most, ++inFlight);
      await new Promise((resolve) => setTimeout(resolve, 4000));
      inFlight -= 1;
      return HttpResponse.json({ status: "pending" });
    };
    const service = fakeService({ polls: [slowPending, slowPending, slowPending] });
    const ports = testPorts();
    outcome(runChallengeExchange(ports, "telegram", "telegram/challenge"));
    await tick(14_000);
    // sent at 1.5 s, answered at 5.5 s; the next 1.5 s after that reply, and so on
    expect(service.polls().map((p) => p.at)).toEqual([1500, 7000, 12_500]);
    expect(most).toBe(1);
    cancelTelegramWait(ports.store);
    await tick(6000);
  });

  it("the last poll, sent after the deadline, still succeeds when it approves", async () => {
    const service = fakeService({
      ticket: { deepLink: TG_LINK, challenge: "c", verifier: "v", expiresIn: "2" },
      polls: [{ status: "pending" }, { status: "approved", token: "ses-late" }],
    });
    const ports = testPorts();
    const result = outcome(runChallengeExchange(ports, "telegram", "telegram/challenge"));
    await tick(3000);
    expect(service.polls().map((p) => p.at)).toEqual([1500, 3000]);
    expect(result.token).toBe("ses-late");
    expect(ports.store.get()).toMatchObject({
      telegramWaiting: false,
      telegramStatus: TEXT.approved,
      telegramLink: "",
    });
  });

  it("sends the challenge and the polls exactly as the service expects", async () => {
    const service = fakeService({
      // opaque values go back unchanged, whatever their JSON type
      ticket: { deepLink: TG_LINK, challenge: { id: 1 }, verifier: 42 },
      polls: [{ status: "approved", token: "ses-1" }],
    });
    const ports = testPorts({ state: { currentToken: "ses-now" } });
    const result = outcome(runChallengeExchange(ports, "telegram", "telegram/bind/challenge"));
    await tick(1500);
    expect(result.token).toBe("ses-1");
    expect(service.seen).toEqual([
      {
        at: 0,
        path: "/api/auth/telegram/bind/challenge",
        authorization: "Bearer ses-now",
        contentType: "application/json",
        body: "{}",
      },
      {
        at: 1500,
        path: "/api/auth/telegram/exchange",
        authorization: null,
        contentType: "application/json",
        body: '{"challenge":{"id":1},"verifier":42}',
      },
    ]);
  });

  it.each([
    ["no link", { challenge: "c", verifier: "v" }],
    ["an empty link", { deepLink: "", challenge: "c", verifier: "v" }],
    ["the wallet's field instead", { pageUrl: WALLET_PAGE, challenge: "c", verifier: "v" }],
    ["no challenge", { deepLink: TG_LINK, verifier: "v" }],
    ["an empty verifier", { deepLink: TG_LINK, challenge: "c", verifier: "" }],
    ["a null verifier", { deepLink: TG_LINK, challenge: "c", verifier: null }],
    [
      "a challenge nested deeper than the polls can send back",
      async () =>
        new HttpResponse(
          `{"deepLink":"${TG_LINK}","challenge":${"[".repeat(20_000)}${"]".repeat(20_000)},"verifier":"v"}`,
        ),
    ],
  ])("a ticket with %s is incomplete and opens nothing", async (_, ticket) => {
    fakeService({ ticket });
    const ports = testPorts();
    const result = outcome(runChallengeExchange(ports, "telegram", "telegram/challenge"));
    await tick(0);
    expect(result.error).toBe("认证服务没有返回 Telegram 登录链接");
    expect((ports.shell as ReturnType<typeof fakeShell>).opened).toEqual([]);
    expect(ports.store.get().telegramWaiting).toBe(false);
  });

  it("a refused challenge request fails with the service's text", async () => {
    fakeService({ ticket: HttpResponse.json({ message: "Telegram already linked to this account" }, { status: 409 }) });
    const result = outcome(runChallengeExchange(testPorts(), "telegram", "telegram/bind/challenge"));
    await tick(0);
    expect(result.error).toBe("当前账号已经绑定 Telegram");
  });
});

describe("poll replies", () => {
  it.each([
    ["approved without a token", { status: "approved" }],
    ["approved with an empty token", { status: "approved", token: "" }],
    ["approved with a token no header can carry", { status: "approved", token: "ses\u0000你" }],
    ["expired", { status: "expired" }],
    ["consumed", { status: "consumed", token: "ses-x" }],
    ["no status", { token: "ses-x" }],
  ])("%s: the request is no longer valid", async (_, reply) => {
    const service = fakeService({ polls: [{ status: "pending" }, reply] });
    const ports = testPorts();
    const result = outcome(runChallengeExchange(ports, "telegram", "telegram/challenge"));
    await tick(3000);
    expect(result.error).toBe(TEXT.noLongerValid);
    await tick(10_000);
    expect(service.polls()).toHaveLength(2);
  });

  it.each([
    [
      "a refused poll",
      HttpResponse.json({ message: "Telegram already belongs to another account" }, { status: 409 }),
      "这个 Telegram 已经属于另一个账号",
    ],
    ["a poll lost in transport", HttpResponse.error(), "服务暂时不可用，请检查网络或后端服务状态"],
  ])("%s ends the exchange at once, without a retry", async (_, reply, text) => {
    const service = fakeService({ polls: [reply] });
    const ports = testPorts();
    const result = outcome(runChallengeExchange(ports, "telegram", "telegram/challenge"));
    await tick(1500);
    expect(result.error).toBe(text);
    expect(ports.store.get().telegramWaiting).toBe(false);
    await tick(10_000);
    expect(service.polls()).toHaveLength(1);
  });

  it("when the link cannot be opened, polling goes on and an approval still signs in", async () => {
    fakeService({ polls: [{ status: "pending" }, { status: "approved", token: "ses-1" }] });
    const ports = testPorts();
    ports.shell = { ...ports.shell, openUrl: () => Promise.reject(new Error("not allowed")) };
    const action = signInWithTelegram(ports);
    await tick(0);
    expect(ports.store.get()).toMatchObject({
      telegramStatus: TEXT.openFailed,
      telegramLink: TG_LINK,
      telegramWaiting: true,
    });
    await tick(3000);
    await action;
    expect(ports.store.get()).toMatchObject({ errorMessage: "", telegramStatus: TEXT.approved, profile: { id: 7 } });
    expect(ports.storage.entries.get("tq.session-token")).toBe("ses-1");
  });
});

describe("cancelling", () => {
  it("during the challenge request: the link is still opened and shown, then the flow ends cancelled without a poll", async () => {
    const held = gate<Response>();
    const service = fakeService({ ticket: () => held.promise });
    const ports = testPorts({ state: { errorMessage: "old" } });
    const action = signInWithTelegram(ports);
    await tick(0);
    cancelTelegramWait(ports.store);
    expect(ports.store.get()).toMatchObject({
      telegramWaiting: false,
      telegramStatus: "",
      telegramLink: "",
      errorMessage: "",
    });

    const statuses: string[] = [];
    const set = ports.store.set.bind(ports.store);
    ports.store.set = (patch) => {
      if (patch.telegramStatus !== undefined) statuses.push(patch.telegramStatus);
      set(patch);
    };
    held.open(HttpResponse.json({ deepLink: TG_LINK, challenge: "c", verifier: "v" }));
    await action;
    expect((ports.shell as ReturnType<typeof fakeShell>).opened).toEqual([TG_LINK]);
    expect(statuses).toEqual([TEXT.opened, ""]);
    expect(ports.store.get()).toMatchObject({
      errorMessage: TEXT.cancelled,
      telegramWaiting: false,
      telegramStatus: "",
      // the ticket's link may remain after a failure
      telegramLink: TG_LINK,
    });
    expect(service.polls()).toHaveLength(0);
  });

  it("during a wait: the rows go at once, the cancelled text comes when the wait ends, and no poll is sent", async () => {
    const service = fakeService();
    const ports = testPorts();
    void signInWithTelegram(ports);
    await tick(500);
    cancelTelegramWait(ports.store);
    expect(ports.store.get()).toMatchObject({
      telegramWaiting: false,
      telegramStatus: "",
      telegramLink: "",
      errorMessage: "",
    });
    await tick(999);
    expect(ports.store.get().errorMessage).toBe("");
    await tick(1);
    expect(ports.store.get().errorMessage).toBe(TEXT.cancelled);
    await tick(10_000);
    expect(service.polls()).toHaveLength(0);
  });

  it("during a poll that then approves: the sign-in completes", async () => {
    const held = gate<Response>();
    fakeService({ polls: [() => held.promise] });
    const ports = testPorts();
    const action = signInWithTelegram(ports);
    await tick(1500);
    cancelTelegramWait(ports.store);
    held.open(HttpResponse.json({ status: "approved", token: "ses-1" }));
    await action;
    expect(ports.store.get()).toMatchObject({
      errorMessage: "",
      profile: { id: 7 },
      currentToken: "ses-1",
      telegramWaiting: false,
      telegramStatus: TEXT.approved,
    });
    expect(ports.storage.entries.get("tq.session-token")).toBe("ses-1");
  });

  it("one variant's cancel leaves the other's wait alone", async () => {
    fakeService({ ticket: { pageUrl: WALLET_PAGE, challenge: "c", verifier: "v" } });
    const ports = testPorts();
    void signInWithWallet(ports);
    await tick(0);
    cancelTelegramWait(ports.store);
    expect(ports.store.get()).toMatchObject({ walletWaiting: true, walletLink: WALLET_PAGE });
    expect(ports.store.members).toMatchObject({ telegramAttempt: 1, walletAttempt: 1 });
    cancelWalletWait(ports.store);
    expect(ports.store.get()).toMatchObject({ walletWaiting: false, walletLink: "", walletStatus: "" });
  });
});

it("a newer attempt replaces an older one: the older one's cancelled text and cleared status, the newer one goes on", async () => {
  let challenges = 0;
  const polled: string[] = [];
  fakeService(); // the session requests; the handlers below answer the challenges and polls first
  server.use(
    http.post(`${AUTH_BASE}/api/auth/telegram/challenge`, () => {
      challenges += 1;
      return HttpResponse.json({ deepLink: `${TG_LINK}-${challenges}`, challenge: `c${challenges}`, verifier: "v" });
    }),
    http.post(`${AUTH_BASE}/api/auth/telegram/exchange`, async ({ request }) => {
      const { challenge } = (await request.json()) as { challenge: string };
      polled.push(challenge);
      return HttpResponse.json(polled.length < 3 ? { status: "pending" } : { status: "approved", token: "ses-2" });
    }),
  );
  const ports = testPorts();
  const older = signInWithTelegram(ports);
  await tick(1000);
  const newer = signInWithTelegram(ports);
  await tick(0);
  expect(ports.store.get()).toMatchObject({ telegramStatus: TEXT.opened, telegramLink: `${TG_LINK}-2` });

  // the older attempt looks at its counter 1.5 s after its own opening
  await tick(500);
  await older;
  expect(ports.store.get()).toMatchObject({
    errorMessage: TEXT.cancelled,
    telegramStatus: "",
    telegramWaiting: true,
    telegramLink: `${TG_LINK}-2`,
  });
  // the newer one polls 1.5 s after its own opening (at 1 s): 2.5 s, 4 s, 5.5 s
  await tick(4000);
  await newer;
  expect(polled).toEqual(["c2", "c2", "c2"]);
  expect(ports.store.get()).toMatchObject({
    profile: { id: 7 },
    telegramStatus: TEXT.approved,
    telegramWaiting: false,
  });
  expect(ports.storage.entries.get("tq.session-token")).toBe("ses-2");
});

describe("a service that stops answering", () => {
  // Each request ends at its time limit as a transport failure would.
  const noReply = () => new Promise<Response>(() => {});
  const UNAVAILABLE = "服务暂时不可用，请检查网络或后端服务状态";

  it.each([
    ["the challenge request", { ticket: noReply }, false, 20_000],
    ["a poll the person cancelled meanwhile", { polls: [noReply] }, true, 1500 + 20_000],
  ])("%s: the binding ends at the time limit with the unavailable text", async (_, answers, cancel, endsAt) => {
    const service = fakeService(answers);
    const ports = testPorts({ state: { currentToken: "ses-0", profile: { id: 7 } } });
    const run = bindTelegram(ports);
    await tick(1500);
    if (cancel) {
      expect(service.polls()).toHaveLength(1);
      cancelTelegramWait(ports.store);
    }
    await tick(endsAt - 1500 - 1);
    expect(ports.store.get().binding).toBe(true);
    await tick(1);
    await run;
    expect(ports.store.get()).toMatchObject({
      binding: false,
      errorMessage: UNAVAILABLE,
      telegramWaiting: false,
      telegramStatus: "",
      profile: { id: 7 },
    });
    expect(ports.storage.log).toEqual([]);
  });
});

describe("the bearer of the challenge request", () => {
  it.each([
    ["signed out: none", "", null],
    ["after a sign-in by code, Telegram or wallet: the session token", "ses-current", "Bearer ses-current"],
    ["after a browser sign-in: its access token", "acc-google", "Bearer acc-google"],
  ])("%s", async (_, currentToken, authorization) => {
    const service = fakeService();
    const ports = testPorts({ state: { currentToken } });
    void runChallengeExchange(ports, "telegram", currentToken ? "telegram/bind/challenge" : "telegram/challenge").catch(
      () => {},
    );
    await tick(0);
    expect(service.seen[0]?.authorization).toBe(authorization);
    cancelTelegramWait(ports.store);
    await tick(1500);
  });
});

describe("the four actions", () => {
  const bindFlows = [
    [
      "bindTelegram",
      bindTelegram,
      "telegram/bind/challenge",
      "/api/auth/telegram/exchange",
      TELEGRAM_BOUND,
      "telegramStatus",
      TEXT.approved,
    ],
    [
      "bindWallet",
      bindWallet,
      "wallet/bind/challenge",
      "/api/auth/wallet/exchange",
      WALLET_BOUND,
      "walletStatus",
      "钱包已验证，正在更新账户…",
    ],
  ] as const;

  it.each(bindFlows)(
    "%s binds, signs in again with the new session token and says so",
    async (_, action, challengePath, exchangePath, notice, status, approved) => {
      const service = fakeService({
        ticket: { deepLink: TG_LINK, pageUrl: WALLET_PAGE, challenge: "c", verifier: "v" },
        polls: [{ status: "approved", token: "ses-bound" }],
      });
      const ports = testPorts({
        state: { currentToken: "acc-google", profile: { id: 7 }, bindNotice: "old", errorMessage: "old" },
      });
      const run = action(ports);
      expect(ports.store.get()).toMatchObject({ binding: true, bindNotice: "", errorMessage: "" });
      await tick(1500);
      await run;
      expect(service.seen.map((s) => s.path)).toEqual([`/api/auth/${challengePath}`, exchangePath]);
      expect(ports.store.get()).toMatchObject({
        binding: false,
        bindNotice: notice,
        currentToken: "ses-bound",
        profile: { name: "Bearer acc-for-ses-bound" },
        [status]: approved,
      });
      expect(ports.storage.log).toEqual(["set tq.session-token"]);
    },
  );

  it.each([
    ["signInWithTelegram", signInWithTelegram],
    ["bindTelegram", bindTelegram],
    ["signInWithWallet", signInWithWallet],
    ["bindWallet", bindWallet],
  ] as const)("%s: a token the store cannot keep leaves the sign-in standing, and says so", async (_, action) => {
    fakeService({
      ticket: { deepLink: TG_LINK, pageUrl: WALLET_PAGE, challenge: "c", verifier: "v" },
      polls: [{ status: "approved", token: "ses-1" }],
    });
    const ports = testPorts({ state: { currentToken: "ses-0" } });
    ports.storage.failing.write = true;
    const run = action(ports);
    await tick(1500);
    await run;
    expect(ports.store.get()).toMatchObject({
      storageWarning: "无法保存登录状态，下次启动需要重新登录。",
      currentToken: "ses-1",
      binding: false,
    });
    expect(ports.store.get().profile).not.toBeNull();
  });

  it("a session token the service then refuses is not stored; the previous profile stays", async () => {
    fakeService({ polls: [{ status: "approved", token: "revoked" }] });
    const ports = testPorts({ state: { currentToken: "ses-0", profile: { id: 1, email: "ada@example.com" } } });
    const run = bindTelegram(ports);
    await tick(1500);
    await run;
    expect(ports.store.get()).toMatchObject({
      errorMessage: "unknown session",
      telegramStatus: "",
      binding: false,
      bindNotice: "",
      currentToken: "ses-0",
      profile: { id: 1, email: "ada@example.com" },
    });
    expect(ports.storage.entries.size).toBe(0);
  });

  it("the wallet sign-in opens the ticket's page and polls the wallet exchange", async () => {
    const service = fakeService({
      ticket: { pageUrl: WALLET_PAGE, challenge: "c", verifier: "v" },
      polls: [{ status: "approved", token: "ses-w" }],
    });
    const ports = testPorts();
    const run = signInWithWallet(ports);
    await tick(0);
    expect(ports.store.get()).toMatchObject({
      walletWaiting: true,
      walletLink: WALLET_PAGE,
      walletStatus: "请在浏览器中连接钱包并确认签名；完成后会自动返回",
      telegramWaiting: false,
    });
    await tick(1500);
    await run;
    expect(service.seen.map((s) => s.path)).toEqual(["/api/auth/wallet/challenge", "/api/auth/wallet/exchange"]);
    expect((ports.shell as ReturnType<typeof fakeShell>).opened).toEqual([WALLET_PAGE]);
    expect(ports.storage.entries.get("tq.session-token")).toBe("ses-w");
  });
});

it("signing out during a binding wait raises no counter: a later confirmation signs in again", async () => {
  const held = gate<Response>();
  fakeService({ polls: [{ status: "pending" }, () => held.promise] });
  const ports: TestPorts = testPorts({ state: { currentToken: "ses-0", profile: { id: 7 }, page: "account" } });
  const run = bindTelegram(ports);
  await tick(1500);
  signOut(ports);
  expect(ports.store.members.telegramAttempt).toBe(1);
  expect(ports.store.get()).toMatchObject({ profile: null, telegramWaiting: true, binding: true });
  await tick(1500);
  held.open(HttpResponse.json({ status: "approved", token: "ses-bound" }));
  await run;
  expect(ports.store.get()).toMatchObject({
    profile: { id: 7 },
    currentToken: "ses-bound",
    bindNotice: TELEGRAM_BOUND,
  });
  expect(ports.storage.entries.get("tq.session-token")).toBe("ses-bound");
});

it("openExternal answers whether the shell took the address, and never fails", async () => {
  expect(await openExternal(fakeShell(), TG_LINK)).toBe(true);
  expect(await openExternal({ ...fakeShell(), openUrl: () => Promise.reject("refused") }, TG_LINK)).toBe(false);
});
