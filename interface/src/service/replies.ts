// Reading reply bodies. A body that is not JSON raises an ordinary error whose
// message is the parser's own description.

/** Read the whole body and parse it as JSON. */
export async function readJson(response: Response): Promise<unknown> {
  const text = await response.text();
  return JSON.parse(text) as unknown;
}

/** The value as a record of fields; anything but a JSON object has no fields. */
export function asRecord(value: unknown): Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : {};
}

/**
 * Read a body that must be a JSON object, for replies kept whole (the profile,
 * the release). Any other JSON value is refused like an unparsable body.
 */
export async function readObject<T>(response: Response): Promise<T> {
  const value = await readJson(response);
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error(`Expected a JSON object in the reply, got ${value === null ? "null" : Array.isArray(value) ? "an array" : typeof value}`);
  }
  return value as T;
}

/**
 * A reply value as text: a string unchanged, a number or boolean in its usual
 * text form, an object or array as compact JSON, absent or null as "".
 */
export function textOf(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return JSON.stringify(value) ?? "";
}

/** A token field: a non-empty string, or null when absent, empty or not a string. */
export function tokenOf(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}
