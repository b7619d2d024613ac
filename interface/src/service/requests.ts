// Every request the client sends, with its exact method, address, headers and
// body. Requests go out without cookies and without a time limit of their own;
// they are never aborted. A transport failure rejects with the transport's own
// error. `send` is the fetch of the ports, called as a plain function.
import { API_BASE, AUTH_BASE } from "../config";
import { failUnlessAccepted } from "./failures";
import type { ChallengeTicket, EmailSignInReply, ExchangeReply, ReleaseInfo, ReleaseQuery } from "./records";
import { asRecord, readJson, readRelease } from "./replies";

export type Fetch = typeof fetch;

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

function send(fetchFn: Fetch, { method, url, bearer, json }: Outgoing): Promise<Response> {
  const headers: Record<string, string> = {};
  if (json !== undefined) headers["Content-Type"] = "application/json";
  if (bearer !== undefined) headers.Authorization = `Bearer ${bearer}`;
  return fetchFn(url, { method, headers, body: json, credentials: "omit" });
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
  if (json === null) throw new Error("the ticket's challenge cannot be sent back");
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
