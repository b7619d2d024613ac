// Every request the client sends, with its exact method, address, headers and
// body. Requests go out without cookies. Each one has a time limit: the fetch
// of the ports is made by `withTimeLimit`, which aborts a request whose reply
// has not arrived whole within 20 seconds. A failure in transport, the time
// limit's included, raises an ordinary error with the unavailable text, so it
// takes the path of any transport failure. `send` calls the fetch of the
// ports as a plain function.
import { API_BASE, AUTH_BASE } from "../config";
import { failUnlessAccepted } from "./failures";
import type { ChallengeTicket, EmailSignInReply, ExchangeReply, ReleaseInfo, ReleaseQuery } from "./records";
import { asRecord, readJson, readRelease } from "./replies";
import { serviceUnavailable } from "./unavailable";

export type Fetch = typeof fetch;

/** From sending a request to the last byte of its reply. */
export const REQUEST_TIME_LIMIT_MS = 20_000;

/** The timers the limit runs on: the clock of the ports. */
export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/**
 * `fetchFn` with the time limit. A reply counts once its body has arrived
 * too, so no reader waits on the network later; a body cut off fails the
 * request like a lost connection. When the limit passes first the request is
 * aborted and fails; either way its timer ends with it.
 */
export function withTimeLimit(fetchFn: Fetch, timers: Timers): Fetch {
  return async (input, init) => {
    const controller = new AbortController();
    let timer: unknown;
    // Rejects on its own too, for a transport that does not end a body on abort.
    const expired = new Promise<never>((_, reject) => {
      timer = timers.setTimeout(() => {
        const reason = new DOMException("no whole reply within the time limit", "TimeoutError");
        controller.abort(reason);
        reject(reason);
      }, REQUEST_TIME_LIMIT_MS);
    });
    const whole = async () => {
      const response = await fetchFn(input, { ...init, signal: controller.signal });
      // Received through a copy: the reply keeps its body unread for its reader.
      await response.clone().arrayBuffer();
      return response;
    };
    try {
      return await Promise.race([whole(), expired]);
    } finally {
      timers.clearTimeout(timer);
    }
  };
}

export type ChallengePath =
  "telegram/challenge" | "telegram/bind/challenge" | "wallet/challenge" | "wallet/bind/challenge";

export type ExchangePath = "/api/auth/telegram/exchange" | "/api/auth/wallet/exchange";

interface Outgoing {
  method: "GET" | "POST";
  url: string;
  /** Sent as `Authorization: Bearer <token>`. */
  bearer?: string;
  /** Compact JSON text, sent under `Content-Type: application/json`. */
  json?: string;
}

async function send(fetchFn: Fetch, { method, url, bearer, json }: Outgoing): Promise<Response> {
  const headers: Record<string, string> = {};
  if (json !== undefined) headers["Content-Type"] = "application/json";
  if (bearer !== undefined) headers.Authorization = `Bearer ${bearer}`;
  try {
    return await fetchFn(url, { method, headers, body: json, credentials: "omit" });
  } catch (cause) {
    throw serviceUnavailable(cause);
  }
}

// The three token-proving requests answer the raw reply: the session
// operations own their status rules (401/403, which body to read when).

/** GET auth base + /api/auth/token with the session token as bearer. */
export function requestAccessToken(fetchFn: Fetch, sessionToken: string): Promise<Response> {
  return send(fetchFn, { method: "GET", url: `${AUTH_BASE}/api/auth/token`, bearer: sessionToken });
}

/** GET api base + /v1/hello with the access token as bearer. */
export function requestGreeting(fetchFn: Fetch, accessToken: string): Promise<Response> {
  return send(fetchFn, { method: "GET", url: `${API_BASE}/v1/hello`, bearer: accessToken });
}

/** GET api base + /v1/me with the access token as bearer. */
export function requestProfile(fetchFn: Fetch, accessToken: string): Promise<Response> {
  return send(fetchFn, { method: "GET", url: `${API_BASE}/v1/me`, bearer: accessToken });
}

/** Ask for a sign-in code by e-mail. The body of a success is not read. */
export async function requestEmailCode(fetchFn: Fetch, email: string): Promise<void> {
  const response = await send(fetchFn, {
    method: "POST",
    url: `${AUTH_BASE}/api/auth/email-otp/send-verification-otp`,
    json: JSON.stringify({ email, type: "sign-in" }),
  });
  await failUnlessAccepted(response);
}

/**
 * Sign in with the e-mailed code. The body is parsed even when the header
 * carries the token, so an unparsable body fails the sign-in.
 */
export async function requestEmailSignIn(
  fetchFn: Fetch,
  fields: { email: string; otp: string; name: string },
): Promise<EmailSignInReply> {
  const response = await send(fetchFn, {
    method: "POST",
    url: `${AUTH_BASE}/api/auth/sign-in/email-otp`,
    json: JSON.stringify({ email: fields.email, otp: fields.otp, name: fields.name }),
  });
  await failUnlessAccepted(response);
  const body = asRecord(await readJson(response));
  return { headerToken: response.headers.get("set-auth-token"), bodyToken: body.token };
}

/** Create a challenge; the bearer goes out only when `currentToken` is not empty. Body is "{}". */
export async function requestChallenge(
  fetchFn: Fetch,
  path: ChallengePath,
  currentToken: string,
): Promise<ChallengeTicket> {
  const response = await send(fetchFn, {
    method: "POST",
    url: `${AUTH_BASE}/api/auth/${path}`,
    bearer: currentToken !== "" ? currentToken : undefined,
    json: "{}",
  });
  await failUnlessAccepted(response);
  return asRecord(await readJson(response)) as ChallengeTicket;
}

/**
 * The body of an exchange poll: the ticket's challenge and verifier, exactly as
 * received. Null when they cannot be written back (nested deeper than the
 * JSON writer goes), which makes the ticket useless.
 */
export function exchangeBody(ticket: { challenge?: unknown; verifier?: unknown }): string | null {
  try {
    return JSON.stringify({ challenge: ticket.challenge, verifier: ticket.verifier });
  } catch {
    return null;
  }
}

/** Poll an exchange with the ticket's challenge and verifier, exactly as received. No bearer. */
export async function requestExchange(
  fetchFn: Fetch,
  path: ExchangePath,
  ticket: { challenge: unknown; verifier: unknown },
): Promise<ExchangeReply> {
  const json = exchangeBody(ticket);
  if (json === null) throw serviceUnavailable();
  const response = await send(fetchFn, { method: "POST", url: `${AUTH_BASE}${path}`, json });
  await failUnlessAccepted(response);
  return asRecord(await readJson(response)) as ExchangeReply;
}

/** Ask whether a newer release exists. Rejects on any failure; the caller drops it silently. */
export async function requestLatestRelease(fetchFn: Fetch, query: ReleaseQuery): Promise<ReleaseInfo> {
  const search = new URLSearchParams([
    ["currentVersion", query.currentVersion],
    ["platform", query.platform],
    ["arch", query.arch],
  ]);
  const response = await send(fetchFn, {
    method: "GET",
    url: `${API_BASE}/v1/client/releases/latest?${search.toString()}`,
  });
  if (!response.ok) throw new Error(`latest release refused with status ${response.status}`);
  return readRelease(response);
}
