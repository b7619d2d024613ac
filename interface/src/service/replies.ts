// Reading reply bodies. A body that cannot be read, is not JSON, or lacks what
// the client reads raises the service-unavailable error: the parser's own
// description is English and means nothing to the user.
import type { LegacyAccount, ReleaseInfo, UserProfile, WalletIdentity } from "./records";
import { serviceUnavailable } from "./unavailable";

/** Read the whole body and parse it as JSON. */
export async function readJson(response: Response): Promise<unknown> {
  try {
    return JSON.parse(await response.text()) as unknown;
  } catch (cause) {
    throw serviceUnavailable(cause);
  }
}

/** The value as a record of fields; anything but a JSON object has no fields. */
export function asRecord(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** A body that must be a JSON object; any other JSON value is refused like an unparsable body. */
async function readObject(response: Response): Promise<Record<string, unknown>> {
  const value = await readJson(response);
  if (typeof value !== "object" || value === null || Array.isArray(value)) throw serviceUnavailable();
  return value as Record<string, unknown>;
}

// Field checks for the records kept whole and shown by the views. A required
// field of the wrong type refuses the reply like an unparsable body; an
// optional one of the wrong type counts as absent, so no view ever meets a
// value it cannot show.

type Check<T> = (value: unknown) => value is T;
const isString: Check<string> = (value) => typeof value === "string";
const isNumber: Check<number> = (value): value is number => typeof value === "number" && Number.isFinite(value);
const isBoolean: Check<boolean> = (value) => typeof value === "boolean";
const isId: Check<string | number> = (value) => isString(value) || isNumber(value);
const isObject: Check<Record<string, unknown>> = (value): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function required<T>(record: Record<string, unknown>, field: string, check: Check<T>): T {
  const value = record[field];
  if (check(value)) return value;
  throw serviceUnavailable();
}

function optional<T>(record: Record<string, unknown>, field: string, check: Check<T>): T | undefined {
  const value = record[field];
  return check(value) ? value : undefined;
}

function walletFrom(value: unknown): WalletIdentity | undefined {
  if (!isObject(value)) return undefined;
  return {
    value: optional(value, "value", isString),
    chainId: optional(value, "chainId", isId),
    linked: optional(value, "linked", isBoolean),
  };
}

function legacyAccountFrom(value: unknown): LegacyAccount | undefined {
  if (!isObject(value)) return undefined;
  return {
    id: required(value, "id", isId),
    username: optional(value, "username", isString),
    fullName: optional(value, "fullName", isString),
    pointsBalance: required(value, "pointsBalance", isNumber),
    vipUntil: optional(value, "vipUntil", isString),
    status: required(value, "status", isString),
  };
}

/** The profile reply (`/v1/me`), checked field by field. */
export async function readProfile(response: Response): Promise<UserProfile> {
  const body = await readObject(response);
  const identities = optional(body, "identities", isObject);
  const wallet = walletFrom(identities?.wallet);
  const access = optional(body, "access", isObject);
  return {
    id: required(body, "id", isId),
    name: optional(body, "name", isString),
    email: optional(body, "email", isString),
    telegramId: optional(body, "telegramId", isId),
    identities: wallet && { wallet },
    access: access && { plan: optional(access, "plan", isString), enabled: optional(access, "enabled", isBoolean) },
    legacyAccount: legacyAccountFrom(body.legacyAccount),
  };
}

/** The latest-release reply, checked field by field. An absent `mandatory` is not set. */
export async function readRelease(response: Response): Promise<ReleaseInfo> {
  const body = await readObject(response);
  return {
    updateAvailable: required(body, "updateAvailable", isBoolean),
    latestVersion: optional(body, "latestVersion", isString) ?? "",
    notes: optional(body, "notes", isString),
    downloadUrl: optional(body, "downloadUrl", isString),
    mandatory: body.mandatory == null ? false : required(body, "mandatory", isBoolean),
  };
}

/**
 * A reply value as text: a string unchanged, a number or boolean in its usual
 * text form, an object or array as compact JSON, absent or null as "". Never
 * fails: a value nested deeper than the writer goes has no text ("").
 */
export function textOf(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  try {
    return JSON.stringify(value) ?? "";
  } catch {
    return "";
  }
}

// What a header value can carry: Latin-1 code units other than NUL, CR and LF.
const HEADER_SAFE = /^[^\0\r\n\u0100-\uffff]+$/;

/**
 * A token field: a non-empty string that an `Authorization` header can carry,
 * or null. Anything else is no token: sent as a bearer it would fail before
 * leaving, with the token in the failure's text.
 */
export function tokenOf(value: unknown): string | null {
  return typeof value === "string" && HEADER_SAFE.test(value) ? value : null;
}
