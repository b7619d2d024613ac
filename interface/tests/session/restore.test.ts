import { http, HttpResponse } from "msw";
import { describe, expect, it, vi } from "vitest";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { restoreSession } from "../../src/session/restore";
import { testPorts, type TestPorts } from "../support/fakes";
import { server, useNetwork } from "../support/network";

useNetwork();

const SESSION = "tq.session-token";
const ACCESS = "kova.google-access-token";
const UNREACHABLE = "暂时无法连接云端服务，已保留登录状态，请稍后重新打开应用";
const PROFILE = { id: 1, name: "Ada" };
const noReply = () => new Promise<Response>(() => {});

type Answer = () => Response | Promise<Response>;

interface Answers {
  token?: Answer;
  hello?: Answer;
  me?: Answer;
}

/**
 * The service, answering well unless told otherwise. Each request is written
 * into the storage's log too, so one timeline shows reads and requests.
 */
const restoringWhenSent = new WeakMap<TestPorts, boolean[]>();

function service(ports: TestPorts, answers: Answers = {}) {
  const seen: boolean[] = [];
  restoringWhenSent.set(ports, seen);
  const note = (request: Request) => {
    ports.storage.log.push(
      `${request.method} ${new URL(request.url).pathname} ${request.headers.get("authorization")}`,
    );
    seen.push(ports.store.get().restoring);
  };
  server.use(
    http.get(`${AUTH_BASE}/api/auth/token`, ({ request }) => {
      note(request);
      return (answers.token ?? (() => HttpResponse.json({ token: "access-from-session" })))();
    }),
    http.get(`${API_BASE}/v1/hello`, ({ request }) => {
      note(request);
      return (answers.hello ?? (() => HttpResponse.json({ message: "你好" })))();
    }),
    http.get(`${API_BASE}/v1/me`, ({ request }) => {
      note(request);
      return (answers.me ?? (() => HttpResponse.json(PROFILE)))();
    }),
  );
}

/** restoring stays true while requests go out, and turns false in the last patch only. */
function expectRestoringFalseLast(ports: TestPorts) {
  expect(restoringWhenSent.get(ports)?.every(Boolean)).toBe(true);
  const patches = ports.store.patches;
  expect(patches.at(-1)).toEqual({ restoring: false });
  expect(patches.slice(0, -1).some((p) => "restoring" in p)).toBe(false);
}

describe("the start-up restore", () => {
  it("no stored key: sends nothing, restoring false at once, empty error line", async () => {
    const ports = testPorts();
    service(ports);
    await restoreSession(ports);
    expect(ports.storage.log).toEqual([`get ${ACCESS}`, `get ${SESSION}`]);
    expect(ports.store.patches).toEqual([{ restoring: false }]);
    expect(ports.store.get().errorMessage).toBe("");
  });

  it("runs once: a second start does nothing", async () => {
    const ports = testPorts({ stored: { [SESSION]: "s-1" } });
    service(ports);
    const first = restoreSession(ports);
    expect(restoreSession(ports)).toBe(first);
    await first;
    expect(restoreSession(ports)).toBe(first);
    expect(ports.storage.log.filter((entry) => entry.startsWith("GET /api/auth/token"))).toHaveLength(1);
    expect(ports.store.patches.filter((p) => "restoring" in p)).toHaveLength(1);
  });

  it("stored session token: reads both keys first, establishes the session, stores nothing", async () => {
    const ports = testPorts({ stored: { [SESSION]: "s-1" } });
    service(ports);
    await restoreSession(ports);
    expect(ports.storage.log).toEqual([
      `get ${ACCESS}`,
      `get ${SESSION}`,
      "GET /api/auth/token Bearer s-1",
      "GET /v1/hello Bearer access-from-session",
      "GET /v1/me Bearer access-from-session",
    ]);
    const state = ports.store.get();
    expect(state.profile).toEqual(PROFILE);
    expect(state.currentToken).toBe("s-1");
    expect(state.errorMessage).toBe("");
    expectRestoringFalseLast(ports);
  });

  it("both keys: only the access token is tried, and currentToken is it", async () => {
    const ports = testPorts({ stored: { [SESSION]: "s-1", [ACCESS]: "g-1" } });
    service(ports);
    await restoreSession(ports);
    expect(ports.storage.log).toEqual([
      `get ${ACCESS}`,
      `get ${SESSION}`,
      "GET /v1/hello Bearer g-1",
      "GET /v1/me Bearer g-1",
    ]);
    expect(ports.store.get().currentToken).toBe("g-1");
    expect([...ports.storage.entries]).toEqual([
      [SESSION, "s-1"],
      [ACCESS, "g-1"],
    ]);
    expectRestoringFalseLast(ports);
  });

  it("both keys, access token refused: it is forgotten, the session token stays untried, no error line", async () => {
    const ports = testPorts({ stored: { [SESSION]: "s-1", [ACCESS]: "g-1" } });
    service(ports, { hello: () => HttpResponse.json({ message: "expired" }, { status: 401 }) });
    await restoreSession(ports);
    expect(ports.storage.log.some((entry) => entry.startsWith("GET /api/auth/token"))).toBe(false);
    expect([...ports.storage.entries]).toEqual([[SESSION, "s-1"]]);
    const state = ports.store.get();
    expect(state.errorMessage).toBe("");
    expect(state.profile).toBeNull();
    expectRestoringFalseLast(ports);
  });

  it("a refusal that arrives after another flow stored a new token leaves that token", async () => {
    // an expired Google token is tried while a callback signs in and stores its own
    let refuse: () => void = () => {};
    const refusal = new Promise<void>((resolve) => (refuse = resolve));
    const ports = testPorts({ stored: { [ACCESS]: "g-old", [SESSION]: "s-old" } });
    service(ports);
    server.use(
      http.get(`${API_BASE}/v1/hello`, async () => {
        await refusal;
        return HttpResponse.json({ message: "expired" }, { status: 401 });
      }),
    );
    const restored = restoreSession(ports);
    await vi.waitFor(() => expect(ports.storage.log).toContain(`get ${SESSION}`));
    await ports.storage.write(ACCESS, "g-new");
    refuse();
    await restored;
    expect(Object.fromEntries(ports.storage.entries)).toEqual({ [ACCESS]: "g-new", [SESSION]: "s-old" });
    expect(ports.store.get().errorMessage).toBe("");
  });

  it.each<[string, Answers]>([
    [
      "at the access-token request",
      { token: () => HttpResponse.json({ message: "Invalid session token" }, { status: 401 }) },
    ],
    ["at the profile request", { me: () => HttpResponse.json({ message: "forbidden" }, { status: 403 }) }],
  ])("session token refused %s: the key is removed, the error line stays empty", async (_name, answers) => {
    const ports = testPorts({ stored: { [SESSION]: "s-1", other: "kept" } });
    service(ports, answers);
    await restoreSession(ports);
    expect([...ports.storage.entries]).toEqual([["other", "kept"]]);
    expect(ports.storage.log.at(-1)).toBe(`remove ${SESSION}`);
    const state = ports.store.get();
    expect(state.errorMessage).toBe("");
    expect(state.profile).toBeNull();
    expect(state.currentToken).toBe("");
    expectRestoringFalseLast(ports);
  });

  it.each<[string, Record<string, string>, Answers]>([
    ["service unreachable, both keys", { [SESSION]: "s-1", [ACCESS]: "g-1" }, { hello: () => HttpResponse.error() }],
    ["service unreachable, session token", { [SESSION]: "s-1" }, { token: () => HttpResponse.error() }],
    [
      "another refusal of the session token",
      { [SESSION]: "s-1" },
      { token: () => HttpResponse.json({ message: "down" }, { status: 500 }) },
    ],
    ["access-token reply without token", { [SESSION]: "s-1" }, { token: () => HttpResponse.json({}) }],
    [
      "another refusal of the profile",
      { [ACCESS]: "g-1" },
      { me: () => HttpResponse.json({ message: "Not found" }, { status: 404 }) },
    ],
    ["an unparsable profile", { [ACCESS]: "g-1" }, { me: () => new HttpResponse("<html>", { status: 200 }) }],
  ])("%s: the restore's own text, every key kept", async (_name, stored, answers) => {
    const ports = testPorts({ stored });
    service(ports, answers);
    await restoreSession(ports);
    expect(Object.fromEntries(ports.storage.entries)).toEqual(stored);
    expect(ports.storage.log.some((entry) => entry.startsWith("remove") || entry.startsWith("set"))).toBe(false);
    expect(ports.store.get().errorMessage).toBe(UNREACHABLE);
    expectRestoringFalseLast(ports);
  });

  it.each<[string, Record<string, string>, Answers]>([
    ["the access-token request", { [SESSION]: "s-1" }, { token: noReply }],
    ["the profile request (after the greeting)", { [SESSION]: "s-1", [ACCESS]: "g-1" }, { me: noReply }],
  ])(
    "%s never answered: the restore ends at the time limit with its own text, every key kept",
    async (_name, stored, answers) => {
      vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
      try {
        const ports = testPorts({ stored });
        service(ports, answers);
        const restore = restoreSession(ports);
        await vi.advanceTimersByTimeAsync(19_999);
        expect(ports.store.get()).toMatchObject({ restoring: true, errorMessage: "" });
        await vi.advanceTimersByTimeAsync(1);
        await restore;
        expect(Object.fromEntries(ports.storage.entries)).toEqual(stored);
        expect(ports.store.get().errorMessage).toBe(UNREACHABLE);
        expectRestoringFalseLast(ports);
      } finally {
        vi.useRealTimers();
      }
    },
  );

  it("a store that cannot be read: removes nothing, sends nothing, says to unlock and reopen", async () => {
    const ports = testPorts({ stored: { [SESSION]: "s-1", [ACCESS]: "g-1" } });
    service(ports);
    ports.storage.failing.read = true;
    await restoreSession(ports);
    expect(ports.storage.log).toEqual([`get ${ACCESS}`, `get ${SESSION}`]);
    expect(Object.fromEntries(ports.storage.entries)).toEqual({ [SESSION]: "s-1", [ACCESS]: "g-1" });
    expect(ports.store.get()).toMatchObject({
      profile: null,
      errorMessage: "无法读取系统密钥环中的登录状态，请解锁后重新打开应用。",
    });
    expectRestoringFalseLast(ports);
  });
});
