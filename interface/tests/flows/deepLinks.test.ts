import { http, HttpResponse } from "msw";
import { describe, expect, it, vi } from "vitest";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { cancelSignIn, confirmSignIn, handleDeepLink, startDeepLinkSubscription } from "../../src/flows/deepLinks";
import {
  GOOGLE_BAD_CALLBACK,
  GOOGLE_NO_TOKEN,
  GOOGLE_TIMED_OUT,
  GOOGLE_WAIT_MS,
  GOOGLE_NOT_COMPLETED,
  GOOGLE_NOT_LINKED,
  startGoogleSignIn,
} from "../../src/flows/googleSignIn";
import { submitEmailCode } from "../../src/flows/emailCode";
import type { UserProfile } from "../../src/service/records";
import { restoreSession } from "../../src/session/restore";
import { SESSION_EXPIRED, signOut } from "../../src/session/session";
import { acceptAccessToken, PROFILE } from "../support/accessToken";
import { fakeDeepLinks, fakeShell, testPorts, type TestPorts } from "../support/fakes";
import { server, useNetwork } from "../support/network";

useNetwork();

/** The state of this window's own start. */
const OWN = "own-state_0123456789-abcdef";

/** Waiting for the callback of this window's own start, whose page opened (attempt 1). */
function waiting() {
  const ports = testPorts({ state: { googleWaiting: true, errorMessage: "earlier text" } });
  ports.store.members.googleAttempt = 1;
  ports.store.members.googleStart = { attempt: 1, state: OWN };
  ports.store.members.googleOpenedAttempt = 1;
  return ports;
}

/** The state the newest start's address carried. */
const stateOf = (ports: TestPorts) => ports.store.members.googleStart!.state;

/** Holds the profile requests of one bearer until released; every other request passes through. */
function holdBearer(bearer: string) {
  let release: () => void = () => {};
  const held = new Promise<void>((resolve) => (release = resolve));
  const wait = async ({ request }: { request: Request }) => {
    if (request.headers.get("authorization") === `Bearer ${bearer}`) await held;
  };
  server.use(http.get(`${API_BASE}/v1/hello`, wait), http.get(`${API_BASE}/v1/me`, wait));
  return release;
}

/** The profile requests: an account per known bearer, refused otherwise. */
function accounts(emails: Record<string, string>) {
  const reply = (request: Request, ok: (email: string) => Response) => {
    const email = emails[request.headers.get("authorization")?.replace("Bearer ", "") ?? ""];
    return email ? ok(email) : HttpResponse.json({ message: "unknown token" }, { status: 401 });
  };
  server.use(
    http.get(`${API_BASE}/v1/hello`, ({ request }) => reply(request, () => HttpResponse.json({ message: "你好" }))),
    http.get(`${API_BASE}/v1/me`, ({ request }) =>
      reply(request, (email) => HttpResponse.json({ id: email.length, email })),
    ),
  );
}

const LOADING = (token: string) => ({ token, profile: null, helloMessage: "", looksLikeCurrent: false });

describe("handleDeepLink", () => {
  const UNCHANGED = { errorMessage: "earlier text", googleWaiting: true, attempt: 1, asked: false };
  const ASKED = { ...UNCHANGED, asked: true };
  const SILENT = { errorMessage: "", googleWaiting: true, attempt: 2, asked: false };
  it.each([
    [
      "an address that cannot be parsed",
      "not an address",
      { errorMessage: GOOGLE_BAD_CALLBACK, googleWaiting: false, attempt: 1, asked: false },
    ],
    ["another scheme", `https://example.com/oauth-callback?token=t-1&state=${OWN}`, UNCHANGED],
    ["another kova host", `kova://settings?token=t-1&state=${OWN}`, UNCHANGED],
    ["no slashes: an empty host", `kova:oauth-callback?token=t-1&state=${OWN}`, UNCHANGED],
    ["the host in capitals is another host", `kova://OAUTH-CALLBACK?token=t-1&state=${OWN}`, UNCHANGED],
    [
      "oauth-error account_not_linked",
      "kova://oauth-error?code=account_not_linked",
      { errorMessage: GOOGLE_NOT_LINKED, googleWaiting: false, attempt: 2, asked: false },
    ],
    [
      "the scheme in capitals",
      "KOVA://oauth-error?code=account_not_linked",
      { errorMessage: GOOGLE_NOT_LINKED, googleWaiting: false, attempt: 2, asked: false },
    ],
    [
      "the first code counts",
      "kova://oauth-error?code=account_not_linked&code=x",
      { errorMessage: GOOGLE_NOT_LINKED, googleWaiting: false, attempt: 2, asked: false },
    ],
    [
      "oauth-error another code",
      "kova://oauth-error?code=access_denied",
      { errorMessage: GOOGLE_NOT_COMPLETED, googleWaiting: false, attempt: 2, asked: false },
    ],
    [
      "oauth-error no code",
      "kova://oauth-error",
      { errorMessage: GOOGLE_NOT_COMPLETED, googleWaiting: false, attempt: 2, asked: false },
    ],
    [
      "oauth-error with the start's state",
      `kova://oauth-error?code=account_not_linked&state=${OWN}`,
      { errorMessage: GOOGLE_NOT_LINKED, googleWaiting: false, attempt: 2, asked: false },
    ],
    [
      "oauth-error with another state",
      "kova://oauth-error?code=account_not_linked&state=other-state-0123456",
      UNCHANGED,
    ],
    ["oauth-error with an empty state", "kova://oauth-error?code=access_denied&state=", UNCHANGED],
    ["oauth-error: states compare exactly", `kova://oauth-error?code=x&state=${OWN.toUpperCase()}`, UNCHANGED],
    [
      "oauth-error with a port",
      "kova://oauth-error:8?code=account_not_linked",
      { errorMessage: GOOGLE_NOT_LINKED, googleWaiting: false, attempt: 2, asked: false },
    ],
    [
      "oauth-callback without a token",
      "kova://oauth-callback?code=1",
      { errorMessage: GOOGLE_NO_TOKEN, googleWaiting: false, attempt: 1, asked: false },
    ],
    [
      "oauth-callback with an empty token",
      `kova://oauth-callback?token=&state=${OWN}`,
      { errorMessage: GOOGLE_NO_TOKEN, googleWaiting: false, attempt: 1, asked: false },
    ],
    [
      "oauth-callback with a token no header can carry",
      "kova://oauth-callback?token=t-1%00%E4%BD%A0",
      { errorMessage: GOOGLE_NO_TOKEN, googleWaiting: false, attempt: 1, asked: false },
    ],
    ["oauth-callback without a token, another state", "kova://oauth-callback?state=other-state-0123456", UNCHANGED],
    ["oauth-callback with a token and the start's state", `kova://oauth-callback?token=t-1&state=${OWN}`, SILENT],
    ["a port after the host: the host alone counts", `kova://oauth-callback:1?token=t-1&state=${OWN}`, SILENT],
    ["oauth-callback with a token and no state", "kova://oauth-callback?token=t-1", ASKED],
    ["oauth-callback with a token and another state", "kova://oauth-callback?token=t-1&state=other-0123456789", ASKED],
    ["the first state counts", `kova://oauth-callback?token=t-1&state=x&state=${OWN}`, ASKED],
  ])("%s: %s", async (_, address, expected) => {
    const bearers = acceptAccessToken("t-1");
    const ports = waiting();
    handleDeepLink(ports, address);
    const { errorMessage, googleWaiting, signInQuestion } = ports.store.get();
    const attempt = ports.store.members.googleAttempt;
    expect({ errorMessage, googleWaiting, attempt, asked: signInQuestion !== null }).toEqual(expected);
    if (expected.asked) expect(signInQuestion).toEqual(LOADING("t-1"));
    expect(bearers).toEqual([]); // returns before any request it starts has gone out
    // let the load it started end inside this test
    if (expected === SILENT) await vi.waitFor(() => expect(ports.store.get().googleWaiting).toBe(false));
    if (expected.asked) await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).toEqual(PROFILE));
  });

  it("signs in with the token: profile, currentToken the access token, then the token stored", async () => {
    acceptAccessToken("t-1");
    const ports = waiting();
    handleDeepLink(ports, `kova://oauth-callback?token=t-1&state=${OWN}`);
    expect(ports.storage.entries.size).toBe(0);
    await vi.waitFor(() => expect(ports.store.get().googleWaiting).toBe(false));
    expect(ports.store.get()).toMatchObject({
      profile: PROFILE,
      currentToken: "t-1",
      helloMessage: "你好，Gina",
      errorMessage: "",
      signInQuestion: null,
    });
    expect(Object.fromEntries(ports.storage.entries)).toEqual({ "kova.google-access-token": "t-1" });
  });

  it("reads a '+' in the token as a blank, and percent escapes decoded", async () => {
    const bearers = acceptAccessToken("a b+c");
    const ports = waiting();
    handleDeepLink(ports, `kova://oauth-callback?token=a+b%2Bc&state=${OWN}`);
    await vi.waitFor(() => expect(ports.store.get().googleWaiting).toBe(false));
    expect(bearers).toContain("Bearer a b+c");
    expect(ports.storage.entries.get("kova.google-access-token")).toBe("a b+c");
  });

  // A refused unsolicited token says the callback was no good: the current
  // sign-in, if any, is still valid.
  it.each([
    ["a refused token", 401, "expired", SESSION_EXPIRED, GOOGLE_BAD_CALLBACK],
    ["a forbidden token", 403, "forbidden", SESSION_EXPIRED, GOOGLE_BAD_CALLBACK],
    ["another failure", 503, "服务维护中", "服务维护中", "服务维护中"],
  ])(
    "%s: its text, the question closed, nothing stored, solicited or not",
    async (_, status, message, own, unsolicited) => {
      const reply = () => HttpResponse.json({ message }, { status });
      server.use(http.get(`${API_BASE}/v1/hello`, reply), http.get(`${API_BASE}/v1/me`, reply));
      const signedIn = { profile: { id: 1, email: "ada@example.com" }, currentToken: "s-ada" };
      for (const [ports, state, text] of [
        [waiting(), OWN, own],
        [testPorts(), null, unsolicited],
        [testPorts({ state: signedIn }), null, unsolicited],
      ] as const) {
        const { profile, currentToken } = ports.store.get();
        handleDeepLink(ports, `kova://oauth-callback?token=t-1${state ? `&state=${state}` : ""}`);
        await vi.waitFor(() => expect(ports.store.get().errorMessage).toBe(text));
        expect(ports.store.get()).toMatchObject({ googleWaiting: false, signInQuestion: null, profile, currentToken });
        expect(ports.storage.log.filter((entry) => !entry.startsWith("get"))).toEqual([]);
      }
    },
  );
});

describe("a callback this window did not ask for", () => {
  const SIGNED_IN = {
    profile: { id: 1, email: "ada@example.com" },
    currentToken: "s-ada",
    helloMessage: "你好，Ada",
    errorMessage: "earlier text",
  };
  const QUESTION = { token: "t-1", profile: PROFILE, helloMessage: "你好，Gina", looksLikeCurrent: false };

  /**
   * Asked at once, loading, then with the account loaded: every other field,
   * the store and any wait as they were.
   */
  async function expectAsked(ports: TestPorts, state: string | null = null) {
    const before = { state: ports.store.get(), attempt: ports.store.members.googleAttempt };
    const writes = ports.storage.log.length;
    handleDeepLink(ports, `kova://oauth-callback?token=t-1${state === null ? "" : `&state=${state}`}`);
    expect(ports.store.get()).toEqual({ ...before.state, signInQuestion: LOADING("t-1") });
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).not.toBeNull());
    expect(ports.store.get()).toEqual({ ...before.state, signInQuestion: QUESTION });
    expect(ports.store.members.googleAttempt).toBe(before.attempt);
    expect(ports.storage.log.slice(writes)).toEqual([]);
  }

  // Each one answers with the state it names: the start's own one, where there is a start.
  it.each<[string, (ports: TestPorts) => Promise<string | null> | string | null]>([
    ["no browser sign-in started in this run (started by the address)", () => null],
    ["signed in, no browser sign-in started", (ports) => (ports.store.set(SIGNED_IN), null)],
    [
      "the start waits, the callback has no state",
      async (ports) => {
        await startGoogleSignIn(ports);
        return null;
      },
    ],
    [
      "the start waits, the callback has another state",
      async (ports) => {
        await startGoogleSignIn(ports);
        return "a-state-someone-else-made";
      },
    ],
    [
      "an earlier start's state while a newer one waits",
      async (ports) => {
        await startGoogleSignIn(ports);
        const earlier = stateOf(ports);
        await startGoogleSignIn(ports);
        return earlier;
      },
    ],
    [
      "the start's own callback already came",
      async (ports) => {
        await startGoogleSignIn(ports);
        handleDeepLink(ports, `kova://oauth-callback?token=t-1&state=${stateOf(ports)}`);
        await vi.waitFor(() => expect(ports.store.get().googleWaiting).toBe(false));
        ports.store.set({ profile: null, currentToken: "", helloMessage: "" });
        return stateOf(ports);
      },
    ],
    [
      "an oauth-error ended the start",
      async (ports) => {
        await startGoogleSignIn(ports);
        handleDeepLink(ports, `kova://oauth-error?code=access_denied&state=${stateOf(ports)}`);
        return stateOf(ports);
      },
    ],
    [
      "the start page did not open",
      async (ports) => {
        ports.shell.openUrl = () => Promise.reject(new Error("refused"));
        await startGoogleSignIn(ports);
        return stateOf(ports);
      },
    ],
    [
      "signed out since the start",
      async (ports) => {
        ports.store.set(SIGNED_IN);
        await startGoogleSignIn(ports);
        signOut(ports);
        return stateOf(ports);
      },
    ],
    [
      "signed in by e-mail code since the start",
      async (ports) => {
        server.use(
          http.post(`${AUTH_BASE}/api/auth/sign-in/email-otp`, () => HttpResponse.json({ token: "s-1" })),
          http.get(`${AUTH_BASE}/api/auth/token`, () => HttpResponse.json({ token: "t-1" })),
        );
        await startGoogleSignIn(ports);
        ports.store.set({ emailInput: "gina@example.com", codeInput: "123456", codeSent: true });
        await submitEmailCode(ports);
        expect(ports.store.get().profile).toEqual(PROFILE);
        return stateOf(ports);
      },
    ],
    [
      "the start's wait timed out",
      async (ports) => {
        vi.useFakeTimers();
        try {
          await startGoogleSignIn(ports);
          vi.advanceTimersByTime(GOOGLE_WAIT_MS);
        } finally {
          vi.useRealTimers();
        }
        expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_TIMED_OUT });
        return stateOf(ports);
      },
    ],
    [
      "a callback without a token ended the wait",
      async (ports) => {
        await startGoogleSignIn(ports);
        handleDeepLink(ports, `kova://oauth-callback?code=1&state=${stateOf(ports)}`);
        return stateOf(ports);
      },
    ],
  ])("%s: asks while it loads, changes nothing else", async (_, before) => {
    const bearers = acceptAccessToken("t-1");
    const ports = testPorts();
    const state = await before(ports);
    bearers.length = 0;
    await expectAsked(ports, state);
    expect(bearers).toEqual(["Bearer t-1", "Bearer t-1"]);
  });

  it("confirm applies what was loaded, with no second load, and stores the token; cancel changes nothing", async () => {
    const bearers = acceptAccessToken("t-1");
    const confirmed = testPorts({ state: SIGNED_IN });
    await expectAsked(confirmed);
    confirmSignIn(confirmed, confirmed.store.get().signInQuestion!);
    expect(confirmed.store.get()).toMatchObject({
      profile: PROFILE,
      helloMessage: "你好，Gina",
      currentToken: "t-1",
      errorMessage: "",
      signInQuestion: null,
      googleWaiting: false,
    });
    expect(Object.fromEntries(confirmed.storage.entries)).toEqual({ "kova.google-access-token": "t-1" });
    expect(bearers).toHaveLength(2);

    const cancelled = testPorts({ state: SIGNED_IN });
    await expectAsked(cancelled);
    cancelSignIn(cancelled.store);
    expect(cancelled.store.get()).toEqual({ ...testPorts({ state: SIGNED_IN }).store.get() });
    expect(cancelled.storage.log.filter((entry) => !entry.startsWith("get"))).toEqual([]);
  });

  it("confirm applies only the question shown: not one still loading, nor one a newer callback replaced", async () => {
    acceptAccessToken("t-1");
    const ports = testPorts({ state: SIGNED_IN });
    handleDeepLink(ports, "kova://oauth-callback?token=t-1");
    const loading = ports.store.get().signInQuestion!;
    confirmSignIn(ports, loading);
    expect(ports.store.get().signInQuestion).toBe(loading);
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).toEqual(PROFILE));
    const shown = ports.store.get().signInQuestion!;
    confirmSignIn(ports, loading); // what the dialog showed before the account loaded
    ports.store.set({ signInQuestion: { ...shown, token: "t-2" } });
    confirmSignIn(ports, shown);
    expect(ports.store.get()).toMatchObject({ profile: SIGNED_IN.profile, currentToken: "s-ada" });
    expect(ports.storage.entries.size).toBe(0);
  });

  it("asking leaves the wait of the start: a confirm ends it, a cancel leaves it to its own callback or timer", async () => {
    for (const [answer, waits] of [
      [confirmSignIn, false],
      [(ports: TestPorts) => cancelSignIn(ports.store), true],
    ] as const) {
      acceptAccessToken("t-1");
      const ports = testPorts();
      const timers: (() => void)[] = [];
      ports.clock.setTimeout = (fn) => timers.push(fn);
      await startGoogleSignIn(ports);
      await expectAsked(ports);
      expect(ports.store.get().googleWaiting).toBe(true);
      answer(ports, ports.store.get().signInQuestion!);
      expect(ports.store.get().googleWaiting).toBe(waits);
      timers.forEach((fire) => fire()); // the 120 seconds have passed
      expect(ports.store.get()).toMatchObject({
        googleWaiting: false,
        errorMessage: waits ? GOOGLE_TIMED_OUT : "",
      });
    }
  });

  it("a newer callback replaces the question, which stays open and loading between them; the older load never brings its own back", async () => {
    server.use(
      http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
      http.get(`${API_BASE}/v1/me`, async ({ request }) => {
        const bearer = request.headers.get("authorization");
        // the older token's load ends last: it must not bring its question back
        if (bearer === "Bearer t-old") await new Promise((resolve) => setTimeout(resolve, 50));
        return HttpResponse.json({ id: 2, email: bearer === "Bearer t-old" ? "old@example.com" : "new@example.com" });
      }),
    );
    const ports = testPorts();
    handleDeepLink(ports, "kova://oauth-callback?token=t-old");
    const older = ports.store.get().signInQuestion;
    handleDeepLink(ports, "kova://oauth-callback?token=t-new");
    expect(older).toEqual(LOADING("t-old"));
    expect(ports.store.get().signInQuestion).toEqual(LOADING("t-new"));
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).not.toBeNull());
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(ports.store.get().signInQuestion?.profile?.email).toBe("new@example.com");
    // open from the first callback on, each question a new object
    const questions = ports.store.patches.filter((patch) => "signInQuestion" in patch).map((p) => p.signInQuestion);
    expect(questions.map((question) => [question?.token, question?.profile?.email ?? null])).toEqual([
      ["t-old", null],
      ["t-new", null],
      ["t-new", "new@example.com"],
    ]);
    expect(new Set(questions).size).toBe(3);
    expect(ports.store.get().googleWaiting).toBe(false);
    expect(ports.store.members.googleAttempt).toBe(0); // asking ends no wait
  });

  it("a failed load closes only its own question: a newer one stays, and says nothing of the older", async () => {
    accounts({ "t-good": "good@example.com" });
    const release = holdBearer("t-bad");
    const ports = testPorts({ state: { errorMessage: "earlier text" } });
    handleDeepLink(ports, "kova://oauth-callback?token=t-bad");
    handleDeepLink(ports, "kova://oauth-callback?token=t-good");
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile?.email).toBe("good@example.com"));
    release();
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(ports.store.get()).toMatchObject({ errorMessage: "earlier text" });
    expect(ports.store.get().signInQuestion?.token).toBe("t-good");
  });

  it("starting a sign-in closes the question unapplied, and drops a load still under way", async () => {
    acceptAccessToken("t-1");
    const ports = testPorts();
    await expectAsked(ports);
    await startGoogleSignIn(ports);
    expect(ports.store.get().signInQuestion).toBeNull();

    const meanwhile = testPorts();
    handleDeepLink(meanwhile, "kova://oauth-callback?token=t-1");
    await startGoogleSignIn(meanwhile); // while the question's load is under way
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(meanwhile.store.get().signInQuestion).toBeNull();
    expect(meanwhile.storage.entries.size).toBe(0);
  });
});

describe("whether the asked account looks like the signed-in one", () => {
  const typed2: UserProfile = { id: 52, email: "typed2@example.com" };
  const lookAlike: UserProfile = { id: 53, email: "typed2@exаmple.com" };
  /** Stands in for the shell's confusables: Cyrillic а reads as Latin a. */
  const cyrillicA = (text: string) => text.replaceAll("а", "a");

  /** The profile requests: the account of each known bearer. */
  function profiles(accounts: Record<string, UserProfile>) {
    const account = (request: Request) => accounts[request.headers.get("authorization")?.replace("Bearer ", "") ?? ""];
    server.use(
      http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
      http.get(`${API_BASE}/v1/me`, ({ request }) =>
        account(request)
          ? HttpResponse.json(account(request))
          : HttpResponse.json({ message: "unknown token" }, { status: 401 }),
      ),
    );
  }
  const questions = (ports: TestPorts) =>
    ports.store.patches.filter((patch) => "signInQuestion" in patch).map((patch) => patch.signInQuestion);

  it("fills in the account and the answer together, from loading, with the skeletons of both identities and ids", async () => {
    profiles({ "t-x": lookAlike });
    const ports = testPorts({ state: { profile: typed2, restoring: false } });
    const shell = fakeShell(cyrillicA);
    handleDeepLink({ ...ports, shell }, "kova://oauth-callback?token=t-x");
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).not.toBeNull());
    expect(questions(ports)).toEqual([
      LOADING("t-x"),
      { token: "t-x", profile: lookAlike, helloMessage: "你好", looksLikeCurrent: true },
    ]);
    expect(shell.skeletonCalls).toEqual([["typed2@exаmple.com", "typed2@example.com", "53", "52"]]);
  });

  it("a skeleton call that fails leaves the answer false, and the question stands with its account", async () => {
    profiles({ "t-x": lookAlike });
    const ports = testPorts({ state: { profile: typed2, restoring: false, errorMessage: "earlier text" } });
    const shell = { ...fakeShell(), skeletons: () => Promise.reject(new Error("text:skeletons is not allowed")) };
    handleDeepLink({ ...ports, shell }, "kova://oauth-callback?token=t-x");
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).not.toBeNull());
    expect(ports.store.get()).toMatchObject({
      signInQuestion: { token: "t-x", profile: lookAlike, looksLikeCurrent: false },
      errorMessage: "earlier text",
    });
  });

  it("a question closed while the shell answers stays closed", async () => {
    profiles({ "t-x": lookAlike });
    const ports = testPorts({ state: { profile: typed2, restoring: false } });
    let answer: (skeletons: string[]) => void = () => {};
    const shell = { ...fakeShell(), skeletons: () => new Promise<string[]>((resolve) => (answer = resolve)) };
    handleDeepLink({ ...ports, shell }, "kova://oauth-callback?token=t-x");
    await vi.waitFor(() => expect(questions(ports)).toHaveLength(1));
    await new Promise((resolve) => setTimeout(resolve, 50));
    cancelSignIn(ports.store);
    answer(["a", "a", "b", "c"]);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ports.store.get().signInQuestion).toBeNull();
  });

  it("started with the window, it waits for the restore to say who is signed in", async () => {
    profiles({ "t-me": typed2, "t-x": lookAlike });
    const release = holdBearer("t-me");
    const ports = testPorts({ stored: { "kova.google-access-token": "t-me" } });
    const shell = fakeShell(cyrillicA);
    void restoreSession(ports);
    handleDeepLink({ ...ports, shell }, "kova://oauth-callback?token=t-x");
    await new Promise((resolve) => setTimeout(resolve, 50));
    // the question's account has loaded, the signed-in one not yet
    expect(ports.store.get()).toMatchObject({ restoring: true, profile: null, signInQuestion: LOADING("t-x") });
    expect(shell.skeletonCalls).toEqual([]);
    release();
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).not.toBeNull());
    expect(ports.store.get()).toMatchObject({
      restoring: false,
      profile: typed2,
      signInQuestion: { profile: lookAlike, looksLikeCurrent: true },
    });
  });
});

describe("one wait, one owner", () => {
  it("a stranger's callback during the start's own load asks, and leaves the load its wait; the load's sign-in closes the question", async () => {
    accounts({ "t-own": "own@example.com", "t-x": "mallory@example.com" });
    const release = holdBearer("t-own");
    const ports = testPorts();
    await startGoogleSignIn(ports);
    handleDeepLink(ports, `kova://oauth-callback?token=t-own&state=${stateOf(ports)}`);
    const attempt = ports.store.members.googleAttempt;
    handleDeepLink(ports, "kova://oauth-callback?token=t-x");
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile?.email).toBe("mallory@example.com"));
    expect(ports.store.get().googleWaiting).toBe(true);
    expect(ports.store.members.googleAttempt).toBe(attempt);
    release();
    await vi.waitFor(() => expect(ports.store.get().googleWaiting).toBe(false));
    expect(ports.store.get()).toMatchObject({
      profile: { email: "own@example.com" },
      currentToken: "t-own",
      signInQuestion: null,
      errorMessage: "",
    });
    expect(Object.fromEntries(ports.storage.entries)).toEqual({ "kova.google-access-token": "t-own" });
  });

  it.each([
    ["signs in", { "t-1": "first@example.com" }, { email: "first@example.com" }],
    ["fails", {}, null],
  ])(
    "an older load that %s after a newer start leaves the newer start its wait and its silent callback",
    async (_, known, signedIn) => {
      accounts({ ...known, "t-2": "second@example.com" });
      const release = holdBearer("t-1");
      const ports = testPorts();
      await startGoogleSignIn(ports);
      handleDeepLink(ports, `kova://oauth-callback?token=t-1&state=${stateOf(ports)}`);
      // an error without a state ends the wait, and the button can start again
      handleDeepLink(ports, "kova://oauth-error?code=access_denied");
      expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage: GOOGLE_NOT_COMPLETED });
      await startGoogleSignIn(ports);
      expect(ports.store.get().profile).toBeNull();
      release();
      await new Promise((resolve) => setTimeout(resolve, 50));
      expect(ports.store.get()).toMatchObject({ googleWaiting: true, errorMessage: "", profile: signedIn });
      expect(ports.store.members.googleOpenedAttempt).toBe(ports.store.members.googleAttempt);

      handleDeepLink(ports, `kova://oauth-callback?token=t-2&state=${stateOf(ports)}`);
      expect(ports.store.get().signInQuestion).toBeNull();
      await vi.waitFor(() => expect(ports.store.get().googleWaiting).toBe(false));
      expect(ports.store.get()).toMatchObject({ profile: { email: "second@example.com" }, signInQuestion: null });
      expect(ports.storage.entries.get("kova.google-access-token")).toBe("t-2");
    },
  );
});

describe("the deep-link subscription", () => {
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("handles the held addresses in order, then subscribes; deliveries are handled; the end unsubscribes", async () => {
    const { links, calls, deliver } = fakeDeepLinks(
      Promise.resolve(["https://example.com/", "kova://oauth-error?code=x", "kova://oauth-callback"]),
    );
    const ports = testPorts();
    const end = startDeepLinkSubscription({ ...ports, deepLinks: links });
    await settle();
    expect(calls).toEqual(["query", "subscribe"]);
    // the last address of the list decides the error line
    expect(ports.store.get().errorMessage).toBe(GOOGLE_NO_TOKEN);
    expect(ports.store.members.googleAttempt).toBe(1);
    deliver(["kova://oauth-error?code=account_not_linked"]);
    expect(ports.store.get().errorMessage).toBe(GOOGLE_NOT_LINKED);
    end();
    await settle();
    expect(calls).toEqual(["query", "subscribe", "end"]);
  });

  it("a failed query is dropped and nothing is subscribed", async () => {
    const { links, calls } = fakeDeepLinks(Promise.reject(new Error("not allowed")));
    const ports = testPorts();
    startDeepLinkSubscription({ ...ports, deepLinks: links });
    await settle();
    expect(calls).toEqual(["query"]);
    expect(ports.store.get().errorMessage).toBe("");
  });

  it("a failed subscription is dropped", async () => {
    const { links } = fakeDeepLinks(Promise.resolve(null));
    links.subscribe = () => Promise.reject(new Error("not allowed"));
    const ports = testPorts();
    const end = startDeepLinkSubscription({ ...ports, deepLinks: links });
    await settle();
    expect(ports.store.get().errorMessage).toBe("");
    expect(end).not.toThrow();
  });

  it("ended before the query answers: nothing handled, nothing left subscribed", async () => {
    let answer: (held: string[]) => void = () => {};
    const { links, calls } = fakeDeepLinks(new Promise((resolve) => (answer = resolve)));
    const ports = testPorts();
    startDeepLinkSubscription({ ...ports, deepLinks: links })();
    answer(["kova://oauth-error?code=x"]);
    await settle();
    expect(calls).toEqual(["query"]);
    expect(ports.store.get().errorMessage).toBe("");
  });
});
