import { http, HttpResponse } from "msw";
import { describe, expect, it } from "vitest";
import { API_BASE } from "../../src/config";
import { SessionInvalidError } from "../../src/service/failures";
import { loadProfile } from "../../src/session/session";
import { testPorts } from "../support/fakes";
import { server, useNetwork } from "../support/network";

useNetwork();

const UNAVAILABLE = "服务暂时不可用，请检查网络或后端服务状态";
const PROFILE = { id: "u-1", name: "Ada", identities: { wallet: { linked: false } } };

function answer(greeting: () => Response, profile: () => Response, events: string[] = []) {
  server.use(
    http.get(`${API_BASE}/v1/hello`, () => {
      events.push("hello");
      return greeting();
    }),
    http.get(`${API_BASE}/v1/me`, () => {
      events.push("me");
      return profile();
    }),
  );
  return events;
}

/** The fetch port, keeping every reply it hands out. */
function keepingReplies(ports: ReturnType<typeof testPorts>) {
  const replies: Response[] = [];
  const inner = ports.fetch;
  ports.fetch = async (input, init) => {
    const response = await inner(input, init);
    replies.push(response);
    return response;
  };
  return replies;
}

describe("loadProfile", () => {
  it("sets profile, then helloMessage and currentToken", async () => {
    answer(
      () => HttpResponse.json({ message: "欢迎回来" }),
      () => HttpResponse.json(PROFILE),
    );
    const ports = testPorts();
    await loadProfile(ports, "access-1");
    expect(ports.store.patches).toEqual([{ profile: PROFILE }, { helloMessage: "欢迎回来", currentToken: "access-1" }]);
  });

  it.each<[string, number, number]>([
    ["greeting 401, profile 200", 401, 200],
    ["greeting 200, profile 403", 200, 403],
    ["greeting 403, profile 500", 403, 500],
  ])("%s: SessionInvalidError, neither body read, no state change", async (_name, greetingStatus, profileStatus) => {
    answer(
      () => HttpResponse.json({ message: "hello" }, { status: greetingStatus }),
      () => HttpResponse.json(PROFILE, { status: profileStatus }),
    );
    const ports = testPorts();
    const replies = keepingReplies(ports);
    const error = await loadProfile(ports, "a").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SessionInvalidError);
    expect((error as Error).message).toBe("登录状态已失效，请重新登录");
    expect(replies.map((r) => r.bodyUsed)).toEqual([false, false]);
    expect(ports.store.patches).toEqual([]);
  });

  it("greeting 500 and profile 404: the profile's failure text", async () => {
    answer(
      () => HttpResponse.json({ message: "greeting broke" }, { status: 500 }),
      () => HttpResponse.json({ message: "profile missing" }, { status: 404 }),
    );
    const ports = testPorts();
    const error = await loadProfile(ports, "a").catch((e: unknown) => e);
    expect(error).not.toBeInstanceOf(SessionInvalidError);
    expect((error as Error).message).toBe("profile missing");
    expect(ports.store.patches).toEqual([]);
  });

  it("profile good, greeting 500: the greeting's failure text, no state change", async () => {
    answer(
      () => HttpResponse.json({ detail: "greeting broke" }, { status: 500 }),
      () => HttpResponse.json(PROFILE),
    );
    const ports = testPorts();
    await expect(loadProfile(ports, "a")).rejects.toThrow("greeting broke");
    expect(ports.store.patches).toEqual([]);
  });

  it("an unparsable greeting after a good profile: profile replaced, currentToken unchanged", async () => {
    answer(
      () => new HttpResponse("<html>hi</html>", { status: 200 }),
      () => HttpResponse.json(PROFILE),
    );
    const ports = testPorts({ state: { currentToken: "earlier", helloMessage: "old hello", profile: { id: "old" } } });
    await expect(loadProfile(ports, "a")).rejects.toThrow(UNAVAILABLE);
    const state = ports.store.get();
    expect(state.profile).toEqual(PROFILE);
    expect(state.currentToken).toBe("earlier");
    expect(state.helloMessage).toBe("old hello");
  });

  it("a profile without its id fails as unreadable", async () => {
    answer(
      () => HttpResponse.json({ message: "hi" }),
      () => HttpResponse.json({ name: "Ada" }),
    );
    await expect(loadProfile(testPorts(), "a")).rejects.toThrow(UNAVAILABLE);
  });

  it("an unparsable profile changes no state", async () => {
    answer(
      () => HttpResponse.json({ message: "hi" }),
      () => new HttpResponse("nope", { status: 200 }),
    );
    const ports = testPorts();
    await expect(loadProfile(ports, "a")).rejects.toThrow(UNAVAILABLE);
    expect(ports.store.patches).toEqual([]);
  });

  it("sends the greeting first and the profile only after the greeting's reply", async () => {
    let openGate = () => {};
    const gate = new Promise<void>((resolve) => (openGate = resolve));
    let greetingArrived!: () => void;
    const greetingStarted = new Promise<void>((resolve) => (greetingArrived = resolve));
    const events: string[] = [];
    server.use(
      http.get(`${API_BASE}/v1/hello`, async () => {
        events.push("hello sent");
        greetingArrived();
        await gate;
        events.push("hello answered");
        return HttpResponse.json({ message: "hi" });
      }),
      http.get(`${API_BASE}/v1/me`, () => {
        events.push("me sent");
        return HttpResponse.json(PROFILE);
      }),
    );
    const loading = loadProfile(testPorts(), "a");
    await greetingStarted;
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(events).toEqual(["hello sent"]);
    openGate();
    await loading;
    expect(events).toEqual(["hello sent", "hello answered", "me sent"]);
  });

  it("a transport failure of the greeting sends no profile request", async () => {
    const events = answer(
      () => HttpResponse.error(),
      () => HttpResponse.json(PROFILE),
    );
    const ports = testPorts();
    await expect(loadProfile(ports, "a")).rejects.toBeInstanceOf(Error);
    expect(events).toEqual(["hello"]);
    expect(ports.store.patches).toEqual([]);
  });

  it("a greeting without message leaves helloMessage empty", async () => {
    answer(
      () => HttpResponse.json({}),
      () => HttpResponse.json(PROFILE),
    );
    const ports = testPorts({ state: { helloMessage: "old" } });
    await loadProfile(ports, "a");
    expect(ports.store.get().helloMessage).toBe("");
  });
});
