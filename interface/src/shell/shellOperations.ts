// The interface's calls of the shell's operations, one function each. The
// shell's page script installs `window.__kova` before any of our scripts run;
// every call is checked there against the main window's permission set and
// answers a promise that resolves with the operation's result or rejects
// with the shell's text.
import type { SecretStoreAnswer, SecretStorePort } from "../session/ports";

/** The bridge object the shell installs in every page of the main window. */
export interface ShellBridge {
  invoke(service: string, operation: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Answers an id the shell can deliver values to; a once-only callback is forgotten after one delivery. */
  registerCallback(callback: (value: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  events: {
    /** Ends a subscription on the page side and drops its receiver. */
    remove(event: string, listener: number): void;
  };
}

declare global {
  interface Window {
    __kova?: ShellBridge;
  }
}

function bridge(): ShellBridge {
  const found = typeof window === "undefined" ? undefined : window.__kova;
  if (!found) throw new Error("the shell bridge is not available");
  return found;
}

/**
 * Asks the shell to open `url` in the system browser. Resolves once the
 * address has been handed over; rejects when the shell refuses it (not on
 * the allow-list, or the call is not allowed) or cannot start the opener.
 */
export async function openAddress(url: string): Promise<void> {
  await bridge().invoke("open-address", "open", { url });
}

/** The shell's new-addresses event: a batch of kova: addresses handed over by the desktop. */
export const NEW_ADDRESSES_EVENT = "deep-link://new-url";

function addressTexts(value: unknown): string[] {
  if (!Array.isArray(value)) throw new Error("the shell answered no list of addresses");
  return value.filter((address): address is string => typeof address === "string");
}

/**
 * The launch-address query: the latest batch of addresses the shell has
 * received in this run (at start-up, those the client was started with), or
 * null when none has arrived. Asking does not consume it.
 */
export async function launchAddresses(): Promise<string[] | null> {
  const answer = await bridge().invoke("deep-link", "get-current");
  return answer === null ? null : addressTexts(answer);
}

/**
 * Subscribes `receiver` to every later batch, each as one list in the order
 * the shell received them. Answers the function that ends the subscription.
 */
export async function subscribeToAddresses(receiver: (addresses: string[]) => void): Promise<() => Promise<void>> {
  const shell = bridge();
  const handler = shell.registerCallback((record) => {
    const payload =
      record !== null && typeof record === "object" ? (record as { payload?: unknown }).payload : undefined;
    if (Array.isArray(payload)) receiver(addressTexts(payload));
  });
  let listener: unknown;
  try {
    listener = await shell.invoke("event", "listen", { event: NEW_ADDRESSES_EVENT, target: { kind: "Any" }, handler });
  } catch (error) {
    shell.unregisterCallback(handler);
    throw error;
  }
  if (typeof listener !== "number") {
    shell.unregisterCallback(handler);
    throw new Error("the shell answered no listener id");
  }
  return async () => {
    shell.events.remove(NEW_ADDRESSES_EVENT, listener);
    await shell.invoke("event", "unlisten", { event: NEW_ADDRESSES_EVENT, listener });
  };
}

/**
 * The shell's confusable skeletons (Unicode TR #39) of `texts`, in their
 * order. Rejects when the shell refuses them (more than eight, or one longer
 * than 1024 bytes of UTF-8) or answers anything but one text for each.
 */
export async function skeletons(texts: readonly string[]): Promise<string[]> {
  const answer = await bridge().invoke("text", "skeletons", { texts: [...texts] });
  if (!Array.isArray(answer) || answer.length !== texts.length || !answer.every((text) => typeof text === "string"))
    throw new Error("the shell answered no list of skeletons");
  return answer;
}

const TOKEN_KEYS = ["tq.session-token", "kova.google-access-token"] as const;
type StoredKey = (typeof TOKEN_KEYS)[number];

/** The shell's answer to a stored-token call, checked: anything else is a failure. */
function secretStoreAnswer(value: unknown): SecretStoreAnswer {
  if (value === null || typeof value !== "object") throw new Error("the shell answered no stored-token record");
  const record = value as Record<string, unknown>;
  if (record.keyring === false) return { keyring: false, dataFolderWritable: record.dataFolderWritable === true };
  if (record.keyring !== true) throw new Error("the shell answered no stored-token record");
  const found = record.tokens !== null && typeof record.tokens === "object" ? record.tokens : {};
  const tokens: Partial<Record<StoredKey, string | null>> = {};
  for (const key of TOKEN_KEYS) {
    const token = (found as Record<string, unknown>)[key];
    tokens[key] = typeof token === "string" ? token : null;
  }
  return { keyring: true, tokens };
}

/**
 * The desktop's secret store, through the shell: both tokens read, one
 * written, some removed. Each resolves once the store has answered; where the
 * desktop has no secret store it says so, with whether the web view's data
 * folder can be written.
 */
export const secretStore: SecretStorePort = {
  read: async () => secretStoreAnswer(await bridge().invoke("stored-tokens", "read")),
  write: async (key, value) => secretStoreAnswer(await bridge().invoke("stored-tokens", "write", { key, value })),
  remove: async (keys) => secretStoreAnswer(await bridge().invoke("stored-tokens", "remove", { keys: [...keys] })),
};
