import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { AUTH_BASE } from "../../src/config";
import { handleDeepLink } from "../../src/flows/deepLinks";
import {
  GOOGLE_NO_TOKEN,
  GOOGLE_NOT_COMPLETED,
  GOOGLE_OPENED,
  GOOGLE_START_PAGE,
  GOOGLE_TIMED_OUT,
  startGoogleSignIn,
} from "../../src/flows/googleSignIn";
import { acceptAccessToken, PROFILE } from "../support/accessToken";
import { testPorts, type TestPorts } from "../support/fakes";
import { useNetwork } from "../support/network";

useNetwork();

describe("startGoogleSignIn", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  async function start(ports: TestPorts) {
    await startGoogleSignIn(ports);
    return ports;
  }

  it("opens the start page, shows the notice, and times out after 120 seconds", async () => {
    const ports = await start(testPorts({ state: { errorMessage: "old" } }));
    expect((ports.shell as unknown as { opened: string[] }).opened).toEqual([
      `${AUTH_BASE}/api/auth/desktop-google-start`,
    ]);
    expect(GOOGLE_START_PAGE).toBe(`${AUTH_BASE}/api/auth/desktop-google-start`);
    expect(ports.store.get()).toMatchObject({ googleWaiting: true, errorMessage: "", noticeMessage: GOOGLE_OPENED });
    vi.advanceTimersByTime(119_999);
    expect(ports.store.get().googleWaiting).toBe(true);
    vi.advanceTimersByTime(1);
    expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_TIMED_OUT });
  });

  it("a failed opening shows its text, keeps the notice and starts no timer", async () => {
    const ports = testPorts({ state: { noticeMessage: "kept notice" } });
    ports.shell.openUrl = () => Promise.reject("refused");
    await startGoogleSignIn(ports);
    expect(ports.store.get()).toMatchObject({
      googleWaiting: false,
      errorMessage: "无法打开 Google 登录页面",
      noticeMessage: "kept notice",
    });
    expect(vi.getTimerCount()).toBe(0);
  });

  it("a newer attempt disarms the older timer; only its own fires", async () => {
    const ports = await start(testPorts());
    vi.advanceTimersByTime(60_000);
    await start(ports);
    vi.advanceTimersByTime(60_000); // the first attempt's moment
    expect(ports.store.get()).toMatchObject({ googleWaiting: true, errorMessage: "" });
    vi.advanceTimersByTime(60_000);
    expect(ports.store.get().errorMessage).toBe(GOOGLE_TIMED_OUT);
  });

  it("an oauth-error disarms the timer; its text stays", async () => {
    const ports = await start(testPorts());
    handleDeepLink(ports, "kova://oauth-error?code=access_denied");
    vi.advanceTimersByTime(120_000);
    expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_NOT_COMPLETED });
  });

  it("a callback without a token leaves the timer armed, which later replaces the text", async () => {
    const ports = await start(testPorts());
    handleDeepLink(ports, "kova://oauth-callback");
    expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_NO_TOKEN });
    vi.advanceTimersByTime(120_000);
    expect(ports.store.get().errorMessage).toBe(GOOGLE_TIMED_OUT);
  });

  it("a callback after the timeout no longer signs in silently: it asks, and nothing is stored", async () => {
    const ports = await start(testPorts());
    vi.advanceTimersByTime(120_000);
    expect(ports.store.get().errorMessage).toBe(GOOGLE_TIMED_OUT);
    vi.useRealTimers();
    acceptAccessToken("t-late");
    handleDeepLink(ports, "kova://oauth-callback?token=t-late");
    expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_TIMED_OUT });
    expect(ports.store.get().signInQuestion).toEqual({ token: "t-late", profile: null, helloMessage: "" });
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).toEqual(PROFILE));
    expect(ports.store.get()).toMatchObject({ profile: null, currentToken: "", noticeMessage: GOOGLE_OPENED });
    expect(ports.storage.entries.size).toBe(0);
  });
});
