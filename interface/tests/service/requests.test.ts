import { http, HttpResponse, type JsonBodyType } from "msw";
import { afterEach, describe, expect, it, vi } from "vitest";
import { API_BASE, AUTH_BASE } from "../../src/config";
import {
  requestAccessToken,
  requestChallenge,
  requestEmailCode,
  requestEmailSignIn,
  requestExchange,
  requestGreeting,
  requestLatestRelease,
  requestProfile,
  REQUEST_TIME_LIMIT_MS,
} from "../../src/service/requests";
import { SessionInvalidError } from "../../src/service/failures";
import { readProfile } from "../../src/service/replies";
import { limitedFetch } from "../support/fakes";
import { networkFetch, server, snapshot, useNetwork, type SeenRequest } from "../support/network";

useNetwork();

/** Answer every request with `reply` and keep what went out. */
function capture(reply: () => Response | Promise<Response> = () => HttpResponse.json({})): SeenRequest[] {
  const seen: SeenRequest[] = [];
  server.use(
    http.all("*", async ({ request }) => {
      seen.push(await snapshot(request));
      return reply();
    }),
  );
  return seen;
}

const JSON_TYPE = { "content-type": "application/json" };

// [request, how it is sent, method, address, headers, exact body]
const wire: Array<[string, () => Promise<unknown>, string, string, Record<string, string>, string]> = [
  [
    "access token",
    () => requestAccessToken(networkFetch, "session-1"),
    "GET",
    `${AUTH_BASE}/api/auth/token`,
    { authorization: "Bearer session-1" },
    "",
  ],
  [
    "greeting",
    () => requestGreeting(networkFetch, "access-1"),
    "GET",
    `${API_BASE}/v1/hello`,
    { authorization: "Bearer access-1" },
    "",
  ],
  [
    "profile",
    () => requestProfile(networkFetch, "access-1"),
    "GET",
    `${API_BASE}/v1/me`,
    { authorization: "Bearer access-1" },
    "",
  ],
  [
    "send e-mail code",
    () => requestEmailCode(networkFetch, "ada@example.com"),
    "POST",
    `${AUTH_BASE}/api/auth/email-otp/send-verification-otp`,
    JSON_TYPE,
    '{"email":"ada@example.com","type":"sign-in"}',
  ],
  [
    "e-mail code sign-in",
    () => requestEmailSignIn(networkFetch, { email: "ada@example.com", otp: "123456", name: "ada" }),
    "POST",
    `${AUTH_BASE}/api/auth/sign-in/email-otp`,
    JSON_TYPE,
    '{"email":"ada@example.com","otp":"123456","name":"ada"}',
  ],
  [
    "Telegram challenge, signed out: no bearer",
    () => requestChallenge(networkFetch, "telegram/challenge", ""),
    "POST",
    `${AUTH_BASE}/api/auth/telegram/challenge`,
    JSON_TYPE,
    "{}",
  ],
  [
    "Telegram binding challenge with the current token",
    () => requestChallenge(networkFetch, "telegram/bind/challenge", "current-1"),
    "POST",
    `${AUTH_BASE}/api/auth/telegram/bind/challenge`,
    { ...JSON_TYPE, authorization: "Bearer current-1" },
    "{}",
  ],
  [
    "wallet challenge, signed out: no bearer",
    () => requestChallenge(networkFetch, "wallet/challenge", ""),
    "POST",
    `${AUTH_BASE}/api/auth/wallet/challenge`,
    JSON_TYPE,
    "{}",
  ],
  [
    "wallet binding challenge with the current token",
    () => requestChallenge(networkFetch, "wallet/bind/challenge", "current-2"),
    "POST",
    `${AUTH_BASE}/api/auth/wallet/bind/challenge`,
    { ...JSON_TYPE, authorization: "Bearer current-2" },
    "{}",
  ],
  [
    "Telegram exchange poll: challenge and verifier as received, no bearer",
    () => requestExchange(networkFetch, "/api/auth/telegram/exchange", { challenge: "c-1", verifier: { k: [1, "2"] } }),
    "POST",
    `${AUTH_BASE}/api/auth/telegram/exchange`,
    JSON_TYPE,
    '{"challenge":"c-1","verifier":{"k":[1,"2"]}}',
  ],
  [
    "wallet exchange poll",
    () => requestExchange(networkFetch, "/api/auth/wallet/exchange", { challenge: 17, verifier: "v-9" }),
    "POST",
    `${AUTH_BASE}/api/auth/wallet/exchange`,
    JSON_TYPE,
    '{"challenge":17,"verifier":"v-9"}',
  ],
  [
    "latest release: query in order, no bearer",
    () => requestLatestRelease(networkFetch, { currentVersion: "0.9.1", platform: "macos", arch: "x86_64" }),
    "GET",
    `${API_BASE}/v1/client/releases/latest?currentVersion=0.9.1&platform=macos&arch=x86_64`,
    {},
    "",
  ],
  [
    "latest release: values form-encoded",
    () => requestLatestRelease(networkFetch, { currentVersion: "1.0 beta", platform: "mac&os", arch: "a/b+c" }),
    "GET",
    `${API_BASE}/v1/client/releases/latest?currentVersion=1.0+beta&platform=mac%26os&arch=a%2Fb%2Bc`,
    {},
    "",
  ],
];

describe("what each request sends", () => {
  it.each(wire)("%s", async (_name, sendIt, method, url, headers, body) => {
    // A body every reader accepts: a JSON object, and a release without an update.
    const seen = capture(() => HttpResponse.json({ updateAvailable: false }));
    await sendIt();
    expect(seen).toEqual([{ method, url, headers, body, credentials: "omit" }]);
  });

  it("sends JSON bodies as compact UTF-8", async () => {
    const bytes: number[][] = [];
    server.use(
      http.post(`${AUTH_BASE}/api/auth/email-otp/send-verification-otp`, async ({ request }) => {
        bytes.push([...new Uint8Array(await request.arrayBuffer())]);
        return HttpResponse.json({});
      }),
    );
    await requestEmailCode(networkFetch, "用户@例子.cn");
    expect(bytes).toEqual([[...Buffer.from('{"email":"用户@例子.cn","type":"sign-in"}', "utf8")]]);
  });
});

const UNAVAILABLE = "服务暂时不可用，请检查网络或后端服务状态";

const noReply = () => new Promise<never>(() => {});
/** Headers and the start of a body, then nothing. */
const stalledBody = () =>
  new HttpResponse(
    new ReadableStream({
      start(controller) {
        controller.enqueue(new TextEncoder().encode('{"id":'));
      },
    }),
  );
const profileRead = () => requestProfile(limitedFetch, "a").then(readProfile);

describe("failures of a request", () => {
  afterEach(() => vi.useRealTimers());

  // Whatever the transport or the parser says, the person reads one text.
  it.each<[string, () => Response | Promise<Response>, () => Promise<unknown>]>([
    ["lost in transport", () => HttpResponse.error(), () => requestEmailCode(limitedFetch, "a@b.c")],
    ["lost in transport, a token request", () => HttpResponse.error(), () => requestAccessToken(limitedFetch, "s")],
    ["no reply within the time limit", noReply, () => requestEmailCode(limitedFetch, "a@b.c")],
    [
      "no reply within the time limit, a poll",
      noReply,
      () => requestExchange(limitedFetch, "/api/auth/wallet/exchange", { challenge: "c", verifier: "v" }),
    ],
    ["a body that stops arriving", stalledBody, () => requestGreeting(limitedFetch, "a")],
    [
      "a success body that is not JSON",
      () => new HttpResponse("<html>ok</html>"),
      () => requestChallenge(limitedFetch, "telegram/challenge", ""),
    ],
    [
      "a sign-in body that is not JSON, token in the header",
      () => new HttpResponse("not json", { headers: { "set-auth-token": "h" } }),
      () => requestEmailSignIn(limitedFetch, { email: "a@b.c", otp: "111111", name: "a" }),
    ],
    [
      "a refused reply that is not JSON",
      () => new HttpResponse("<html>Bad Gateway</html>", { status: 502 }),
      () => requestEmailCode(limitedFetch, "a@b.c"),
    ],
    ["a profile that is not an object", () => HttpResponse.json([{ id: 1 }]), profileRead],
    ["a profile without its id", () => HttpResponse.json({ name: "Ada" }), profileRead],
    [
      "a legacy account whose balance is text",
      () => HttpResponse.json({ id: 1, legacyAccount: { id: 2, pointsBalance: "12", status: "active" } }),
      profileRead,
    ],
    [
      "a release that is not an object",
      () => HttpResponse.json(null),
      () => requestLatestRelease(limitedFetch, { currentVersion: "0.9.1", platform: "linux", arch: "x86_64" }),
    ],
    [
      "a ticket whose challenge cannot be written back",
      () => HttpResponse.json({ status: "pending" }),
      () =>
        requestExchange(limitedFetch, "/api/auth/telegram/exchange", {
          challenge: JSON.parse("[".repeat(20_000) + "]".repeat(20_000)),
          verifier: "v",
        }),
    ],
  ])("%s: an ordinary error with the unavailable text", async (_name, reply, sendIt) => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    capture(reply);
    const failure = sendIt().catch((e: unknown) => e);
    await vi.advanceTimersByTimeAsync(REQUEST_TIME_LIMIT_MS);
    const error = await failure;
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(SessionInvalidError);
    expect((error as Error).message).toBe(UNAVAILABLE);
  });

  it("the time limit ends a request at 20 seconds, not before, and aborts it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const signals: AbortSignal[] = [];
    server.use(
      http.all("*", ({ request }) => {
        signals.push(request.signal);
        return noReply();
      }),
    );
    let settled = false;
    const failure = requestGreeting(limitedFetch, "a")
      .catch((e: unknown) => e)
      .finally(() => (settled = true));
    await vi.advanceTimersByTimeAsync(19_999);
    expect(settled).toBe(false);
    expect(signals.map((signal) => signal.aborted)).toEqual([false]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await failure).toMatchObject({ message: UNAVAILABLE });
    expect(signals[0].aborted).toBe(true);
  });

  it("a request that ends leaves no timer behind, whatever its end", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    capture(() => HttpResponse.json({ message: "hi" }));
    await requestGreeting(limitedFetch, "a");
    expect(vi.getTimerCount()).toBe(0);
    server.resetHandlers();
    capture(() => HttpResponse.error());
    await requestGreeting(limitedFetch, "a").catch(() => {});
    expect(vi.getTimerCount()).toBe(0);
  });

  it.each<[string, () => Promise<unknown>]>([
    ["send e-mail code", () => requestEmailCode(networkFetch, "a@b.c")],
    ["e-mail code sign-in", () => requestEmailSignIn(networkFetch, { email: "a@b.c", otp: "111111", name: "a" })],
    ["challenge", () => requestChallenge(networkFetch, "wallet/challenge", "")],
    [
      "exchange poll",
      () => requestExchange(networkFetch, "/api/auth/wallet/exchange", { challenge: "c", verifier: "v" }),
    ],
  ])("%s: a refusal raises the text of describeFailure", async (_name, sendIt) => {
    capture(() => HttpResponse.json({ message: "Wallet already belongs to x" }, { status: 409 }));
    const error = await sendIt().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect((error as Error).name).toBe("Error");
    expect((error as Error).message).toBe("这个钱包已经属于另一个账号");
  });

  it("a refused latest-release request rejects", async () => {
    capture(() => HttpResponse.json({ message: "nope" }, { status: 500 }));
    await expect(
      requestLatestRelease(networkFetch, { currentVersion: "0.9.1", platform: "macos", arch: "universal" }),
    ).rejects.toThrow();
  });

  it("status 200 to 299 are successes", async () => {
    capture(() => new HttpResponse(null, { status: 204 }));
    await expect(requestEmailCode(networkFetch, "a@b.c")).resolves.toBeUndefined();
  });
});

describe("what each reply gives", () => {
  it("send e-mail code does not read the body of a success", async () => {
    capture(() => new HttpResponse("sent!", { status: 200 }));
    await expect(requestEmailCode(networkFetch, "a@b.c")).resolves.toBeUndefined();
  });

  it.each<[string, Record<string, string>, JsonBodyType, { headerToken: string | null; bodyToken: unknown }]>([
    [
      "header and body",
      { "set-auth-token": "from-header" },
      { token: "from-body" },
      { headerToken: "from-header", bodyToken: "from-body" },
    ],
    [
      "header present but empty",
      { "set-auth-token": "" },
      { token: "from-body" },
      { headerToken: "", bodyToken: "from-body" },
    ],
    ["header name in other case", { "Set-Auth-Token": "h" }, {}, { headerToken: "h", bodyToken: undefined }],
    ["body only", {}, { token: "from-body" }, { headerToken: null, bodyToken: "from-body" }],
    ["neither; body JSON null", {}, null, { headerToken: null, bodyToken: undefined }],
  ])("e-mail sign-in: %s", async (_name, headers, body, expected) => {
    capture(() => HttpResponse.json(body, { headers }));
    await expect(requestEmailSignIn(networkFetch, { email: "a@b.c", otp: "111111", name: "a" })).resolves.toEqual(
      expected,
    );
  });

  it("challenge gives the ticket; a body that is not an object gives a ticket without fields", async () => {
    const ticket = { deepLink: "https://t.me/kova_bot?start=x", challenge: "c", verifier: "v", expiresIn: 300 };
    capture(() => HttpResponse.json(ticket));
    await expect(requestChallenge(networkFetch, "telegram/challenge", "")).resolves.toEqual(ticket);
    server.resetHandlers();
    capture(() => HttpResponse.json(null));
    await expect(requestChallenge(networkFetch, "telegram/challenge", "")).resolves.toEqual({});
  });

  it("exchange poll gives the reply", async () => {
    capture(() => HttpResponse.json({ status: "approved", token: "s" }));
    await expect(
      requestExchange(networkFetch, "/api/auth/telegram/exchange", { challenge: "c", verifier: "v" }),
    ).resolves.toEqual({
      status: "approved",
      token: "s",
    });
  });

  it("latest release gives the release; a body that is not an object is refused", async () => {
    const release = {
      updateAvailable: true,
      latestVersion: "1.0.0",
      downloadUrl: "https://tqharbor.com/d",
      mandatory: false,
    };
    capture(() => HttpResponse.json(release));
    const query = { currentVersion: "0.9.1", platform: "macos", arch: "universal" };
    await expect(requestLatestRelease(networkFetch, query)).resolves.toEqual(release);
    server.resetHandlers();
    capture(() => HttpResponse.json(null));
    await expect(requestLatestRelease(networkFetch, query)).rejects.toThrow();
  });
});
