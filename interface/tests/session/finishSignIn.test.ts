import { http, HttpResponse } from "msw";
import { describe, expect, it, vi } from "vitest";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { finishSignIn, type SignIn } from "../../src/session/session";
import type { AppState } from "../../src/session/state";
import { testPorts, type TestPorts } from "../support/fakes";
import { server, useNetwork } from "../support/network";

useNetwork();

const PROFILE = { id: 7, name: "Ada" };
const QUESTION = {
  token: "g-2",
  profile: { id: 8, email: "eve@example.com" },
  helloMessage: "你好，Eve",
  looksLikeCurrent: false,
};

function serviceAccepts() {
  server.use(
    http.get(`${AUTH_BASE}/api/auth/token`, () => HttpResponse.json({ token: "access-1" })),
    http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好，Ada" })),
    http.get(`${API_BASE}/v1/me`, () => HttpResponse.json(PROFILE)),
  );
}

/** Ports of a window that asks about an unsolicited sign-in, logging state changes and writes in one line. */
function asking(): { ports: TestPorts; events: string[] } {
  const ports = testPorts({ state: { signInQuestion: QUESTION } });
  // a browser sign-in's start page opened before this sign-in began
  ports.store.members.googleAttempt = 3;
  ports.store.members.googleOpenedAttempt = 3;
  const events: string[] = [];
  const set = ports.store.set.bind(ports.store);
  ports.store.set = (patch: Partial<AppState>) => {
    events.push(...Object.keys(patch));
    set(patch);
  };
  const write = ports.storage.write.bind(ports.storage);
  ports.storage.write = (key, token) => {
    events.push(`store ${key}`);
    return write(key, token);
  };
  return { ports, events };
}

const finish = (ports: TestPorts, signIn: SignIn) =>
  "loaded" in signIn ? finishSignIn(ports, signIn) : finishSignIn(ports, signIn);

describe("finishSignIn", () => {
  it.each<[string, SignIn, string, Partial<AppState>]>([
    ["a session token", { sessionToken: "s-1" }, "tq.session-token", { profile: PROFILE, currentToken: "s-1" }],
    ["an access token", { accessToken: "a-1" }, "kova.google-access-token", { profile: PROFILE, currentToken: "a-1" }],
    [
      "an access token with its profile loaded",
      { accessToken: "g-2", loaded: { profile: QUESTION.profile, helloMessage: QUESTION.helloMessage } },
      "kova.google-access-token",
      { profile: QUESTION.profile, helloMessage: "你好，Eve", currentToken: "g-2" },
    ],
  ])("%s: the session up, then the account changed, then the token stored", async (_, signIn, key, signedIn) => {
    serviceAccepts();
    const { ports, events } = asking();
    await finish(ports, signIn);
    expect(ports.store.get()).toMatchObject({ ...signedIn, signInQuestion: null });
    expect(ports.store.members.googleOpenedAttempt).toBe(0);
    expect(events.slice(events.lastIndexOf("currentToken"))).toEqual([
      "currentToken",
      "signInQuestion",
      `store ${key}`,
    ]);
    expect(Object.fromEntries(ports.storage.entries)).toEqual({ [key]: signedIn.currentToken });
  });

  it("a profile already loaded is applied at once, sending nothing", async () => {
    const requests: string[] = [];
    server.use(http.all("*", ({ request }) => void requests.push(request.url)));
    const { ports } = asking();
    const finished = finishSignIn(ports, {
      accessToken: "g-2",
      loaded: { profile: QUESTION.profile, helloMessage: "" },
    });
    expect(ports.store.get().profile).toEqual(QUESTION.profile);
    await finished;
    expect(ports.storage.entries.get("kova.google-access-token")).toBe("g-2");
    expect(requests).toEqual([]);
  });

  it.each<[string, SignIn]>([
    ["a session token", { sessionToken: "s-1" }],
    ["an access token", { accessToken: "a-1" }],
  ])("%s that fails to load: the account unchanged, nothing stored", async (_, signIn) => {
    server.use(
      http.get(`${AUTH_BASE}/api/auth/token`, () => HttpResponse.json({ token: "access-1" })),
      http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "expired" }, { status: 401 })),
      http.get(`${API_BASE}/v1/me`, () => HttpResponse.json(PROFILE)),
    );
    const { ports } = asking();
    await expect(finish(ports, signIn)).rejects.toThrow("登录状态已失效，请重新登录");
    expect(ports.store.get().signInQuestion).toBe(QUESTION);
    expect(ports.store.members.googleOpenedAttempt).toBe(3);
    expect(ports.storage.log.filter((entry) => entry.startsWith("set"))).toEqual([]);
  });

  it("a browser sign-in started while it loads is newer: its callback may still sign in silently", async () => {
    serviceAccepts();
    let release: () => void = () => {};
    const held = new Promise<void>((resolve) => (release = resolve));
    let asked = 0;
    // holds the profile, then hands it on to the handler set before
    server.use(
      http.get(`${API_BASE}/v1/me`, async () => {
        asked += 1;
        await held;
      }),
    );
    const { ports } = asking();
    const finished = finishSignIn(ports, { sessionToken: "s-1" });
    await vi.waitFor(() => expect(asked).toBe(1));
    ports.store.members.googleAttempt = 4; // the newer start, whose page opened meanwhile
    ports.store.members.googleOpenedAttempt = 4;
    release();
    await finished;
    expect(ports.store.get()).toMatchObject({ profile: PROFILE, signInQuestion: null });
    expect(ports.store.members.googleOpenedAttempt).toBe(4);
  });

  it("awaits the write; a token the store cannot keep leaves the sign-in standing and says so", async () => {
    serviceAccepts();
    const { ports } = asking();
    let answer: () => void = () => {};
    ports.storage.write = () => new Promise<void>((_, reject) => (answer = () => reject(new Error("locked"))));
    let finished = false;
    const run = finishSignIn(ports, { sessionToken: "s-1" }).then(() => (finished = true));
    await vi.waitFor(() => expect(ports.store.get().currentToken).toBe("s-1"));
    expect(finished).toBe(false);
    answer();
    await run;
    expect(ports.store.get()).toMatchObject({
      profile: PROFILE,
      storageWarning: "无法保存登录状态，下次启动需要重新登录。",
    });
  });
});
