import { http, HttpResponse, type JsonBodyType } from "msw";
import { describe, expect, it } from "vitest";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { SessionInvalidError } from "../../src/service/failures";
import { establishSession, fetchAccessToken } from "../../src/session/session";
import { testPorts } from "../support/fakes";
import { server, snapshot, useNetwork, type SeenRequest } from "../support/network";

useNetwork();

const PROFILE = { id: 7, name: "Ada", email: "ada@example.com" };

function serviceAnswers(token: () => Response, seen: SeenRequest[] = []) {
  server.use(
    http.get(`${AUTH_BASE}/api/auth/token`, async ({ request }) => {
      seen.push(await snapshot(request));
      return token();
    }),
    http.get(`${API_BASE}/v1/hello`, async ({ request }) => {
      seen.push(await snapshot(request));
      return HttpResponse.json({ message: "你好，Ada" });
    }),
    http.get(`${API_BASE}/v1/me`, async ({ request }) => {
      seen.push(await snapshot(request));
      return HttpResponse.json(PROFILE);
    }),
  );
  return seen;
}

describe("fetchAccessToken", () => {
  it("answers the access token, sending the session token as bearer", async () => {
    const seen = serviceAnswers(() => HttpResponse.json({ token: "access-1" }));
    const ports = testPorts();
    await expect(fetchAccessToken(ports, "session-1")).resolves.toBe("access-1");
    expect(seen.map((r) => r.headers.authorization)).toEqual(["Bearer session-1"]);
    expect(ports.store.patches).toEqual([]);
  });

  it.each([401, 403])("%i: SessionInvalidError with the text of describeFailure", async (status) => {
    serviceAnswers(() => HttpResponse.json({ message: "Session expired" }, { status }));
    const error = await fetchAccessToken(testPorts(), "s").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SessionInvalidError);
    expect((error as Error).message).toBe("Session expired");
  });

  it("another refusal: an ordinary error with the text of describeFailure", async () => {
    serviceAnswers(() => new HttpResponse("<html>502</html>", { status: 502 }));
    const error = await fetchAccessToken(testPorts(), "s").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(Error);
    expect(error).not.toBeInstanceOf(SessionInvalidError);
    expect((error as Error).message).toBe("服务暂时不可用，请检查网络或后端服务状态");
  });

  it.each<[string, JsonBodyType]>([
    ["token absent", {}],
    ["token empty", { token: "" }],
    ["token null", { token: null }],
    ["token no header can carry", { token: "acc\n你" }],
    ["body JSON null", null],
  ])("%s: 认证服务没有返回访问令牌", async (_name, body) => {
    serviceAnswers(() => HttpResponse.json(body));
    await expect(fetchAccessToken(testPorts(), "s")).rejects.toThrow(/^认证服务没有返回访问令牌$/);
  });

  it("an unparsable body fails with the unavailable text, not the parser's", async () => {
    serviceAnswers(() => new HttpResponse("{", { status: 200 }));
    await expect(fetchAccessToken(testPorts(), "s")).rejects.toThrow("服务暂时不可用，请检查网络或后端服务状态");
  });
});

describe("establishSession", () => {
  it("loads the profile with the access token, then currentToken is the session token", async () => {
    const seen = serviceAnswers(() => HttpResponse.json({ token: "access-1" }));
    const ports = testPorts();
    await establishSession(ports, "session-1");
    expect(seen.map((r) => `${r.url} ${r.headers.authorization}`)).toEqual([
      `${AUTH_BASE}/api/auth/token Bearer session-1`,
      `${API_BASE}/v1/hello Bearer access-1`,
      `${API_BASE}/v1/me Bearer access-1`,
    ]);
    const state = ports.store.get();
    expect(state.profile).toEqual(PROFILE);
    expect(state.helloMessage).toBe("你好，Ada");
    expect(state.currentToken).toBe("session-1");
    expect(ports.storage.log).toEqual([]);
  });

  it("a refused session token changes no state", async () => {
    serviceAnswers(() => HttpResponse.json({ message: "bad" }, { status: 401 }));
    const ports = testPorts({ state: { currentToken: "earlier" } });
    await expect(establishSession(ports, "session-1")).rejects.toBeInstanceOf(SessionInvalidError);
    expect(ports.store.patches).toEqual([]);
  });

  it("a failed profile load leaves currentToken as it was", async () => {
    serviceAnswers(() => HttpResponse.json({ token: "access-1" }));
    server.use(http.get(`${API_BASE}/v1/me`, () => HttpResponse.json({ message: "gone" }, { status: 404 })));
    const ports = testPorts({ state: { currentToken: "earlier" } });
    await expect(establishSession(ports, "session-1")).rejects.toThrow("gone");
    expect(ports.store.get().currentToken).toBe("earlier");
    expect(ports.store.patches).toEqual([]);
  });
});
