// Arbitrary service replies for property tests: JSON near the shape the client
// expects (every field may be missing, of another type, huge or odd), any JSON
// at all, bodies that are not JSON, every status a fetch reply can carry,
// transport failures, and no reply at all.
import fc from "fast-check";
import { HttpResponse } from "msw";

/** A reply as a test network sends it. */
export type Reply =
  | { transport: "fails" | "hangs" }
  | {
      status: number;
      body: string | Uint8Array;
      /** The `set-auth-token` header, when the reply carries one. */
      authToken?: string;
    };

// Values no JSON.stringify can write: a number past the double range (it
// parses as Infinity) and nesting deeper than a recursive writer survives.
// They stay marker strings in a reply, so a failing case prints short, and
// are written out when the reply is sent.
const HUGE_NUMBER = "\u0000huge";
const DEEP_NESTING = "\u0000deep";
const NESTING_DEPTH = 20_000;

/** A body text with the markers above written out. */
function expand(text: string): string {
  return text
    .replaceAll(JSON.stringify(HUGE_NUMBER), "1e400")
    .replaceAll(JSON.stringify(DEEP_NESTING), "[".repeat(NESTING_DEPTH) + "]".repeat(NESTING_DEPTH));
}

const bodyText = (value: unknown) => JSON.stringify(value);

const oddValue = fc.constantFrom<unknown>(
  null,
  "",
  " \t\n",
  0,
  -1,
  0.5,
  2 ** 53 + 2,
  1e308,
  -1e308,
  HUGE_NUMBER,
  DEEP_NESTING,
  true,
  false,
  [],
  {},
  "undefined",
  "null",
  "NaN",
  "Infinity",
  "1e400",
  "\u202eevil\u202c",
  "\u200b",
  "👩‍👩‍👧 你好",
  "\ud800",
  "x".repeat(20_000),
  "<b>html</b>",
);

/** Any JSON value, the odd ones above included. */
export const anyValue: fc.Arbitrary<unknown> = fc.oneof(oddValue, fc.jsonValue({ maxDepth: 3, stringUnit: "binary" }));

/**
 * Objects near `good`: each field kept, dropped, or replaced by any value;
 * nested objects get the same treatment.
 */
export function near(good: Record<string, unknown>): fc.Arbitrary<Record<string, unknown>> {
  const fields = Object.fromEntries(
    Object.entries(good).map(([key, value]) => {
      const kept =
        typeof value === "object" && value !== null && !Array.isArray(value)
          ? near(value as Record<string, unknown>)
          : fc.constant(value);
      return [key, fc.oneof({ arbitrary: kept, weight: 2 }, { arbitrary: anyValue, weight: 1 })];
    }),
  );
  return fc.record(fields, { requiredKeys: [] });
}

/** What a refused reply of the service may say, and its look-alikes. */
const REFUSAL = {
  message: "Telegram already belongs to another account",
  detail: "email is not verified",
  error: "Bad Request",
};

/** Bodies that are not JSON, or JSON that says nothing. */
function notJson(good: Record<string, unknown>): fc.Arbitrary<string | Uint8Array> {
  const text = JSON.stringify(good);
  return fc.oneof(
    fc.constantFrom("", " ", "null", "<!doctype html><title>502 Bad Gateway</title>", "\ufeff" + text, "{", "[1,"),
    fc.nat({ max: text.length - 1 }).map((length) => text.slice(0, length)),
    fc.uint8Array({ maxLength: 64 }),
  );
}

/** Statuses a fetch reply can carry (200 to 599), the usual ones more often. */
const status = fc.oneof(
  { arbitrary: fc.constant(200), weight: 6 },
  { arbitrary: fc.integer({ min: 200, max: 299 }), weight: 2 },
  { arbitrary: fc.integer({ min: 300, max: 399 }), weight: 1 },
  { arbitrary: fc.constantFrom(400, 401, 403, 404, 409, 422, 429, 500, 502, 503), weight: 2 },
  { arbitrary: fc.integer({ min: 400, max: 599 }), weight: 1 },
);

/** Any reply to a request whose good answer is `good`. */
export function hostileReply(
  good: Record<string, unknown>,
  options: { authToken?: boolean } = {},
): fc.Arbitrary<Reply> {
  const body = fc.oneof(
    { arbitrary: near(good).map(bodyText), weight: 5 },
    { arbitrary: near(REFUSAL).map(bodyText), weight: 2 },
    { arbitrary: anyValue.map(bodyText), weight: 1 },
    { arbitrary: notJson(good), weight: 2 },
  );
  const authToken = options.authToken
    ? fc.option(fc.oneof(fc.constant(""), fc.constant("s-header"), fc.string({ unit: "grapheme-ascii" })), {
        nil: undefined,
      })
    : fc.constant(undefined);
  const answered = fc.record({ status, body, authToken }, { requiredKeys: ["status", "body"] });
  return fc.oneof(
    { arbitrary: answered, weight: 9 },
    { arbitrary: fc.constantFrom({ transport: "fails" as const }, { transport: "hangs" as const }), weight: 1 },
  );
}

// A fetch reply with one of these statuses has no body.
const NULL_BODY_STATUSES = new Set([204, 205, 304]);

/** The reply as the test network hands it to the client; one that hangs never comes. */
export function toResponse(reply: Reply): Response | Promise<Response> {
  if ("transport" in reply) return reply.transport === "fails" ? HttpResponse.error() : new Promise(() => {});
  const headers = new Headers();
  if (reply.authToken !== undefined) headers.set("set-auth-token", reply.authToken);
  const body = NULL_BODY_STATUSES.has(reply.status)
    ? null
    : typeof reply.body === "string"
      ? expand(reply.body)
      : reply.body;
  return new HttpResponse(body, { status: reply.status, headers });
}

/** The body as the client reads it (UTF-8, a byte-order mark dropped), or "" when it has none. */
export function textSeen(reply: Reply): string {
  if ("transport" in reply || NULL_BODY_STATUSES.has(reply.status)) return "";
  return new TextDecoder().decode(
    typeof reply.body === "string" ? new TextEncoder().encode(expand(reply.body)) : reply.body,
  );
}
