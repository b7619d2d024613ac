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
import { accountChanged, SESSION_EXPIRED, signOut } from "../../src/session/session";
import { acceptAccessToken, PROFILE } from "../support/accessToken";
import { fakeDeepLinks, testPorts, type TestPorts } from "../support/fakes";
import { server, useNetwork } from "../support/network";

useNetwork();

/** Waiting for the callback of this window's own start, whose page opened (attempt 1). */
function waiting() {
  const ports = testPorts({ state: { googleWaiting: true, errorMessage: "earlier text" } });
  ports.store.members.googleAttempt = 1;
  ports.store.members.googleOpenedAttempt = 1;
  return ports;
}

/**
 * Holds the profile requests of one bearer until released, then passes them
 * on to the handlers set before it; every other request passes at once.
 */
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

const LOADING = (token: string) => ({ token, profile: null, helloMessage: "" });

describe("handleDeepLink", () => {
  const UNCHANGED = { errorMessage: "earlier text", googleWaiting: true, attempt: 1 };
  it.each([
    [
      "an address that cannot be parsed",
      "not an address",
      { errorMessage: GOOGLE_BAD_CALLBACK, googleWaiting: false, attempt: 1 },
    ],
    ["another scheme", "https://example.com/oauth-callback?token=t", UNCHANGED],
    ["another kova host", "kova://settings?token=t", UNCHANGED],
    ["no slashes: an empty host", "kova:oauth-callback?token=t", UNCHANGED],
    ["the host in capitals is another host", "kova://OAUTH-CALLBACK?token=t", UNCHANGED],
    [
      "oauth-error account_not_linked",
      "kova://oauth-error?code=account_not_linked",
      { errorMessage: GOOGLE_NOT_LINKED, googleWaiting: false, attempt: 2 },
    ],
    [
      "the scheme in capitals",
      "KOVA://oauth-error?code=account_not_linked",
      { errorMessage: GOOGLE_NOT_LINKED, googleWaiting: false, attempt: 2 },
    ],
    [
      "the first code counts",
      "kova://oauth-error?code=account_not_linked&code=x",
      { errorMessage: GOOGLE_NOT_LINKED, googleWaiting: false, attempt: 2 },
    ],
    [
      "oauth-error another code",
      "kova://oauth-error?code=access_denied",
      { errorMessage: GOOGLE_NOT_COMPLETED, googleWaiting: false, attempt: 2 },
    ],
    [
      "oauth-error no code",
      "kova://oauth-error",
      { errorMessage: GOOGLE_NOT_COMPLETED, googleWaiting: false, attempt: 2 },
    ],
    [
      "oauth-callback without a token",
      "kova://oauth-callback?code=1",
      { errorMessage: GOOGLE_NO_TOKEN, googleWaiting: false, attempt: 1 },
    ],
    [
      "oauth-callback with an empty token",
      "kova://oauth-callback?token=",
      { errorMessage: GOOGLE_NO_TOKEN, googleWaiting: false, attempt: 1 },
    ],
    [
      "oauth-callback with a token no header can carry",
      "kova://oauth-callback?token=t-1%00%E4%BD%A0",
      { errorMessage: GOOGLE_NO_TOKEN, googleWaiting: false, attempt: 1 },
    ],
    [
      "oauth-callback with a token",
      "kova://oauth-callback?token=t-1",
      { errorMessage: "", googleWaiting: true, attempt: 2 },
    ],
    [
      "a port after the host: the host alone counts",
      "kova://oauth-callback:1?token=t-1",
      { errorMessage: "", googleWaiting: true, attempt: 2 },
    ],
    [
      "oauth-error with a port",
      "kova://oauth-error:8?code=account_not_linked",
      { errorMessage: GOOGLE_NOT_LINKED, googleWaiting: false, attempt: 2 },
    ],
  ])("%s: %s", async (_, address, expected) => {
    const bearers = acceptAccessToken("t-1");
    const ports = waiting();
    handleDeepLink(ports, address);
    const { errorMessage, googleWaiting } = ports.store.get();
    expect({ errorMessage, googleWaiting, attempt: ports.store.members.googleAttempt }).toEqual(expected);
    expect(bearers).toEqual([]); // returns before any request it starts has gone out
    if (address.includes("token=t-1") && expected.attempt === 2) {
      await vi.waitFor(() => expect(ports.store.get().googleWaiting).toBe(false));
    }
  });

  it("signs in with the token: profile, currentToken the access token, then the token stored", async () => {
    acceptAccessToken("t-1");
    const ports = waiting();
    handleDeepLink(ports, "kova://oauth-callback?token=t-1");
    expect(ports.storage.entries.size).toBe(0);
    await vi.waitFor(() => expect(ports.store.get().googleWaiting).toBe(false));
    expect(ports.store.get()).toMatchObject({
      profile: PROFILE,
      currentToken: "t-1",
      helloMessage: "你好，Gina",
      errorMessage: "",
    });
    expect(Object.fromEntries(ports.storage.entries)).toEqual({ "kova.google-access-token": "t-1" });
  });

  it("reads a '+' in the token as a blank, and percent escapes decoded", async () => {
    const bearers = acceptAccessToken("a b+c");
    const ports = waiting();
    handleDeepLink(ports, "kova://oauth-callback?token=a+b%2Bc");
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
      for (const [ports, text] of [
        [waiting(), own],
        [testPorts(), unsolicited],
        [testPorts({ state: signedIn }), unsolicited],
      ] as const) {
        const { profile, currentToken } = ports.store.get();
        handleDeepLink(ports, "kova://oauth-callback?token=t-1");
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
  const QUESTION = { token: "t-1", profile: PROFILE, helloMessage: "你好，Gina" };

  /**
   * Asked at once, loading, then with the account loaded: every displayed
   * field and the store as they were, but the wait of an earlier start is
   * over, its timer disarmed.
   */
  async function expectAsked(ports: TestPorts) {
    const before = { state: ports.store.get(), attempt: ports.store.members.googleAttempt };
    const writes = ports.storage.log.length;
    handleDeepLink(ports, "kova://oauth-callback?token=t-1");
    expect(ports.store.get()).toEqual({ ...before.state, googleWaiting: false, signInQuestion: LOADING("t-1") });
    expect(ports.store.members.googleAttempt).toBe(before.attempt + 1);
    await vi.waitFor(() => expect(ports.store.get().signInQuestion?.profile).not.toBeNull());
    expect(ports.store.get()).toEqual({ ...before.state, googleWaiting: false, signInQuestion: QUESTION });
    expect(ports.storage.log.slice(writes)).toEqual([]);
  }

  it.each<[string, (ports: TestPorts) => Promise<unknown> | void]>([
    ["no browser sign-in started in this run (started by the address)", () => {}],
    ["signed in, no browser sign-in started", (ports) => ports.store.set(SIGNED_IN)],
    [
      "the start's own callback already came",
      async (ports) => {
        await startGoogleSignIn(ports);
        handleDeepLink(ports, "kova://oauth-callback?token=t-0");
        await vi.waitFor(() => expect(ports.store.get().googleWaiting).toBe(false));
      },
    ],
    [
      "an oauth-error ended the start",
      async (ports) => {
        await startGoogleSignIn(ports);
        handleDeepLink(ports, "kova://oauth-error?code=access_denied");
      },
    ],
    [
      "the start page did not open",
      async (ports) => {
        ports.shell.openUrl = () => Promise.reject(new Error("refused"));
        await startGoogleSignIn(ports);
      },
    ],
    [
      "signed out since the start",
      async (ports) => {
        ports.store.set(SIGNED_IN);
        await startGoogleSignIn(ports);
        signOut(ports);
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
      },
    ],
    [
      "a callback without a token ended the wait",
      async (ports) => {
        await startGoogleSignIn(ports);
        handleDeepLink(ports, "kova://oauth-callback?code=1");
      },
    ],
  ])("%s: asks while it loads, changes nothing else", async (_, before) => {
    const bearers = acceptAccessToken("t-1");
    const ports = testPorts();
    await before(ports);
    bearers.length = 0;
    await expectAsked(ports);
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

  it("asking ends the wait of an earlier start: its timer says nothing after a confirm or a cancel", async () => {
    for (const answer of [confirmSignIn, (ports: TestPorts) => cancelSignIn(ports.store)]) {
      acceptAccessToken("t-1");
      const ports = testPorts();
      const timers: (() => void)[] = [];
      ports.clock.setTimeout = (fn) => timers.push(fn);
      await startGoogleSignIn(ports);
      ports.store.set(SIGNED_IN); // signed in by another way meanwhile
      accountChanged(ports.store);
      await expectAsked(ports);
      answer(ports, ports.store.get().signInQuestion!);
      const { errorMessage } = ports.store.get();
      timers.forEach((fire) => fire()); // the 120 seconds have passed
      expect(ports.store.get()).toMatchObject({ googleWaiting: false, errorMessage });
      expect(ports.store.get().errorMessage).not.toBe(GOOGLE_TIMED_OUT);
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
    expect(ports.store.members.googleAttempt).toBe(2); // each one that asks ends any wait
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
