import { http, HttpResponse } from "msw";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { API_BASE, AUTH_BASE } from "../../src/config";
import {
  CODE_SENT_NOTICE,
  nameForAddress,
  normalizeCode,
  scheduleResendTick,
  sendEmailCode,
  submitEmailCode,
} from "../../src/flows/emailCode";
import { testPorts } from "../support/fakes";
import { server, useNetwork } from "../support/network";

useNetwork();

const SEND = `${AUTH_BASE}/api/auth/email-otp/send-verification-otp`;
const SIGN_IN = `${AUTH_BASE}/api/auth/sign-in/email-otp`;
const PROFILE = { id: 7, email: "ada@example.com", identities: { wallet: { linked: false } } };

/** The service side of a sign-in: the token exchange and both profile requests. */
function acceptSession(sessionToken: string) {
  server.use(
    http.get(`${AUTH_BASE}/api/auth/token`, ({ request }) =>
      request.headers.get("authorization") === `Bearer ${sessionToken}`
        ? HttpResponse.json({ token: "access-1" })
        : HttpResponse.json({ message: "unknown session" }, { status: 401 }),
    ),
    http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
    http.get(`${API_BASE}/v1/me`, () => HttpResponse.json(PROFILE)),
  );
}

function countRequests() {
  const seen: string[] = [];
  server.events.on("request:start", ({ request }) => seen.push(`${request.method} ${request.url}`));
  return seen;
}

afterEach(() => server.events.removeAllListeners());

describe("the name sent with a sign-in", () => {
  it.each([
    ["ada@example.com", "ada"],
    ["no-at-sign", "no-at-sign"],
    ["@example.com", "Kova 用户"],
    ["a@b@c", "a"],
  ])("%s → %s", (address, name) => expect(nameForAddress(address)).toBe(name));

  it("trims the typed address, keeps its case, and derives the name from it", async () => {
    let body = "";
    server.use(
      http.post(SIGN_IN, async ({ request }) => {
        body = await request.text();
        return HttpResponse.json({ token: "s-1" });
      }),
    );
    acceptSession("s-1");
    const ports = testPorts({ state: { emailInput: "  Ada.L@Example.com \t", codeInput: "123456" } });
    await submitEmailCode(ports);
    expect(body).toBe('{"email":"Ada.L@Example.com","otp":"123456","name":"Ada.L"}');
  });
});

describe("the code field", () => {
  it.each([
    ["12 34-5678", "123456"],
    ["１２３", ""], // full-width digits are not 0 to 9
    ["ab1c2", "12"],
    ["654321", "654321"],
  ])("%j → %j", (typed, kept) => expect(normalizeCode(typed)).toBe(kept));
});

describe("sendEmailCode", () => {
  it("asks for a code with the trimmed address, then shows the code step with a fresh countdown", async () => {
    const bodies: string[] = [];
    server.use(
      http.post(SEND, async ({ request }) => {
        bodies.push(await request.text());
        return HttpResponse.json({ status: true });
      }),
    );
    const ports = testPorts({ state: { emailInput: " ada@example.com\t", codeInput: "99", errorMessage: "old" } });
    await sendEmailCode(ports);
    expect(bodies).toEqual(['{"email":"ada@example.com","type":"sign-in"}']);
    expect(ports.store.patches[0]).toEqual({ emailBusy: true, errorMessage: "", noticeMessage: "" });
    expect(ports.store.get()).toMatchObject({
      codeSent: true,
      codeInput: "",
      resendSeconds: 60,
      noticeMessage: CODE_SENT_NOTICE,
      emailBusy: false,
      errorMessage: "",
    });
    expect(ports.store.patches.at(-1)).toEqual({ emailBusy: false });
  });

  it("an address of blanks (from the resend button) sends nothing", async () => {
    const seen = countRequests();
    const ports = testPorts({ state: { emailInput: "   ", codeSent: true } });
    await sendEmailCode(ports);
    expect(seen).toEqual([]);
    expect(ports.store.patches).toEqual([{ errorMessage: "请先输入邮箱" }]);
  });

  it("a failed resend leaves the code step, the typed code and the count as they were", async () => {
    server.use(http.post(SEND, () => HttpResponse.json({ message: "rate limited" }, { status: 429 })));
    const ports = testPorts({
      state: { emailInput: "ada@example.com", codeSent: true, codeInput: "12345", resendSeconds: 0 },
    });
    await sendEmailCode(ports);
    expect(ports.store.get()).toMatchObject({
      codeSent: true,
      codeInput: "12345",
      resendSeconds: 0,
      errorMessage: "rate limited",
      emailBusy: false,
    });
  });
});

describe("submitEmailCode", () => {
  it("is busy while it runs, with the error line cleared when it starts", async () => {
    let answer: ((reply: Response) => void) | undefined;
    server.use(http.post(SIGN_IN, () => new Promise<Response>((resolve) => (answer = resolve))));
    const ports = testPorts({ state: { emailInput: "ada@example.com", codeInput: "123456", errorMessage: "old" } });
    const running = submitEmailCode(ports);
    await vi.waitFor(() => expect(answer).toBeDefined());
    expect(ports.store.get()).toMatchObject({ emailBusy: true, errorMessage: "" });
    answer!(HttpResponse.json({ message: "Invalid OTP" }, { status: 400 }));
    await running;
    expect(ports.store.get()).toMatchObject({ emailBusy: false, errorMessage: "Invalid OTP" });
  });

  it("a five-digit code sends nothing", async () => {
    const seen = countRequests();
    const ports = testPorts({ state: { emailInput: "ada@example.com", codeInput: "12345" } });
    await submitEmailCode(ports);
    expect(seen).toEqual([]);
    expect(ports.store.patches).toEqual([{ errorMessage: "请输入邮件中的 6 位验证码" }]);
  });

  it.each([
    [
      "a present but empty set-auth-token header, even with a token in the body",
      () => HttpResponse.json({ token: "s-body" }, { headers: { "set-auth-token": "" } }),
    ],
    ["a body token that no header can carry", () => HttpResponse.json({ token: "s-body\u0000你" })],
  ])("%s: no session token", async (_name, reply) => {
    server.use(http.post(SIGN_IN, reply));
    acceptSession("s-body");
    const ports = testPorts({
      state: { emailInput: "ada@example.com", codeInput: "123456", noticeMessage: CODE_SENT_NOTICE },
    });
    await submitEmailCode(ports);
    expect(ports.store.get()).toMatchObject({
      errorMessage: "认证服务没有返回会话令牌",
      profile: null,
      emailBusy: false,
    });
    expect(ports.storage.entries.size).toBe(0);
  });

  it("the header's token wins over the body's", async () => {
    server.use(
      http.post(SIGN_IN, () => HttpResponse.json({ token: "s-body" }, { headers: { "Set-Auth-Token": "s-head" } })),
    );
    acceptSession("s-head");
    const ports = testPorts({ state: { emailInput: "ada@example.com", codeInput: "123456" } });
    await submitEmailCode(ports);
    expect(ports.storage.entries.get("tq.session-token")).toBe("s-head");
  });

  it("a token in the body only signs in, keeps the notice and stores the token last", async () => {
    server.use(http.post(SIGN_IN, () => HttpResponse.json({ token: "s-1" })));
    acceptSession("s-1");
    const ports = testPorts({
      state: { emailInput: "ada@example.com", codeInput: "123456", codeSent: true, noticeMessage: CODE_SENT_NOTICE },
    });
    await submitEmailCode(ports);
    expect(ports.store.get()).toMatchObject({
      profile: PROFILE,
      currentToken: "s-1",
      noticeMessage: CODE_SENT_NOTICE,
      codeSent: true,
      emailBusy: false,
      errorMessage: "",
    });
    expect(ports.storage.log).toEqual(["set tq.session-token"]);
    expect(ports.storage.entries.get("tq.session-token")).toBe("s-1");
  });

  it.each([
    ["a refused code", () => HttpResponse.json({ message: "Invalid OTP" }, { status: 400 }), "Invalid OTP"],
    [
      "a body that is not JSON",
      () => new HttpResponse("<html>", { headers: { "set-auth-token": "s-1" } }),
      "服务暂时不可用，请检查网络或后端服务状态",
    ],
  ])("%s fails the sign-in and stores nothing", async (_name, reply, text) => {
    server.use(http.post(SIGN_IN, reply));
    const ports = testPorts({ state: { emailInput: "ada@example.com", codeInput: "123456" } });
    await submitEmailCode(ports);
    expect(ports.store.get().errorMessage).toMatch(text);
    expect(ports.store.get()).toMatchObject({ profile: null, emailBusy: false });
    expect(ports.storage.entries.size).toBe(0);
  });

  it("a refused session token shows describeFailure's text and stores nothing", async () => {
    server.use(
      http.post(SIGN_IN, () => HttpResponse.json({ token: "s-1" })),
      http.get(`${AUTH_BASE}/api/auth/token`, () => HttpResponse.json({ message: "session revoked" }, { status: 401 })),
    );
    const ports = testPorts({ state: { emailInput: "ada@example.com", codeInput: "123456" } });
    await submitEmailCode(ports);
    expect(ports.store.get().errorMessage).toBe("session revoked");
    expect(ports.storage.entries.size).toBe(0);
  });
});

describe("the resend countdown", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  /** Plays App's effect: a fresh timer for every new value. */
  function run(ports: ReturnType<typeof testPorts>) {
    let cancel = scheduleResendTick(ports);
    let last = ports.store.get().resendSeconds;
    const unwatch = setInterval(() => {
      const now = ports.store.get().resendSeconds;
      if (now !== last) {
        last = now;
        cancel();
        cancel = scheduleResendTick(ports);
      }
    }, 1);
    return () => {
      clearInterval(unwatch);
      cancel();
    };
  }

  it("counts 60 to 0 in one-second steps and then rests", () => {
    const ports = testPorts({ state: { resendSeconds: 60 } });
    const stop = run(ports);
    vi.advanceTimersByTime(999);
    expect(ports.store.get().resendSeconds).toBe(60);
    vi.advanceTimersByTime(2);
    expect(ports.store.get().resendSeconds).toBe(59);
    vi.advanceTimersByTime(59 * 1001);
    expect(ports.store.get().resendSeconds).toBe(0);
    vi.advanceTimersByTime(10_000);
    expect(ports.store.get().resendSeconds).toBe(0);
    stop();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("starts no timer at 0, and a cancelled step never fires", () => {
    const idle = testPorts({ state: { resendSeconds: 0 } });
    scheduleResendTick(idle);
    expect(vi.getTimerCount()).toBe(0);

    const ports = testPorts({ state: { resendSeconds: 5 } });
    const cancel = scheduleResendTick(ports);
    cancel();
    vi.advanceTimersByTime(5000);
    expect(ports.store.get().resendSeconds).toBe(5);
  });
});

describe("a failure that carries no text", () => {
  // A transport that fails without a description of its own.
  const silentFetch: typeof fetch = () => Promise.reject(new Error(""));

  it.each([
    ["sendEmailCode", sendEmailCode],
    ["submitEmailCode", submitEmailCode],
  ] as const)("%s: a silent transport still reads as the service being unavailable", async (_name, action) => {
    const ports = {
      ...testPorts({ state: { emailInput: "ada@example.com", codeInput: "123456" } }),
      fetch: silentFetch,
    };
    await action(ports);
    expect(ports.store.get()).toMatchObject({
      errorMessage: "服务暂时不可用，请检查网络或后端服务状态",
      emailBusy: false,
    });
  });

  it("submitEmailCode: a token the store cannot keep leaves the sign-in standing, and says so", async () => {
    server.use(http.post(SIGN_IN, () => HttpResponse.json({ token: "s-1" })));
    acceptSession("s-1");
    const ports = testPorts({ state: { emailInput: "ada@example.com", codeInput: "123456" } });
    ports.storage.failing.write = true;
    await submitEmailCode(ports);
    expect(ports.store.get()).toMatchObject({
      storageWarning: "无法保存登录状态，下次启动需要重新登录。",
      emailBusy: false,
      currentToken: "s-1",
    });
    expect(ports.store.get().profile).not.toBeNull();
  });
});
