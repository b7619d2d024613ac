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

  /** The state each start's address carried, in order. */
  const statesOpened = (ports: TestPorts) =>
    (ports.shell as unknown as { opened: string[] }).opened.map((address) =>
      new URL(address).searchParams.get("state"),
    );

  it("opens the start page, shows the notice, and times out after 120 seconds", async () => {
    const ports = await start(testPorts({ state: { errorMessage: "old" } }));
    const [opened] = (ports.shell as unknown as { opened: string[] }).opened;
    expect(opened).toMatch(new RegExp(`^${AUTH_BASE}/api/auth/desktop-google-start\\?state=[A-Za-z0-9_-]{43}$`));
    expect(GOOGLE_START_PAGE).toBe(`${AUTH_BASE}/api/auth/desktop-google-start`);
    expect(ports.store.members.googleStart).toEqual({ attempt: 1, state: statesOpened(ports)[0] });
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

  it("each start carries a fresh state of its own, 256 random bits", async () => {
    const ports = testPorts();
    for (let n = 0; n < 20; n++) await start(ports);
    const states = statesOpened(ports);
    expect(new Set(states).size).toBe(20);
    expect(ports.store.members.googleStart).toEqual({ attempt: 20, state: states[19] });
    // every bit of the encoding is used: no two states share a prefix
    expect(new Set(states.map((state) => state!.slice(0, 4))).size).toBe(20);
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

  it.each([
    ["without a state", ""],
    ["with the start's own state", "&state=OWN"],
  ])("an oauth-error %s disarms the timer; its text stays", async (_, state) => {
    const ports = await start(testPorts());
    const own = statesOpened(ports)[0]!;
    handleDeepLink(ports, `kova://oauth-error?code=access_denied${state.replace("OWN", own)}`);
    vi.advanceTimersByTime(120_000);
    expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_NOT_COMPLETED });
  });

  it("an oauth-error with another state changes nothing: the wait and its timer go on", async () => {
    const ports = await start(testPorts());
    const before = { state: ports.store.get(), attempt: ports.store.members.googleAttempt };
    handleDeepLink(ports, "kova://oauth-error?code=account_not_linked&state=someone-elses-state-0123");
    expect(ports.store.get()).toBe(before.state);
    expect(ports.store.members.googleAttempt).toBe(before.attempt);
    vi.advanceTimersByTime(120_000);
    expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_TIMED_OUT });
  });

  it("a callback without a token leaves the timer armed, which later replaces the text", async () => {
    const ports = await start(testPorts());
    handleDeepLink(ports, "kova://oauth-callback");
    expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_NO_TOKEN });
    vi.advanceTimersByTime(120_000);
    expect(ports.store.get().errorMessage).toBe(GOOGLE_TIMED_OUT);
  });

  it("its own callback after the timeout no longer signs in silently: it asks, and nothing is stored", async () => {
    const ports = await start(testPorts());
    vi.advanceTimersByTime(120_000);
    expect(ports.store.get().errorMessage).toBe(GOOGLE_TIMED_OUT);
    vi.useRealTimers();
    acceptAccessToken("t-late");
    handleDeepLink(ports, `kova://oauth-callback?token=t-late&state=${statesOpened(ports)[0]}`);
    expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_TIMED_OUT });
    expect(ports.store.get().signInQuestion).toEqual({
      token: "t-late",
      profile: null,
      helloMessage: "",
      looksLikeCurrent: false,
    });
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).toEqual(PROFILE));
    expect(ports.store.get()).toMatchObject({ profile: null, currentToken: "", noticeMessage: GOOGLE_OPENED });
    expect(ports.storage.entries.size).toBe(0);
  });
});
