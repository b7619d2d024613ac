// Stand-ins for the shell's script bridge.
import { vi } from "vitest";
import type { ShellBridge } from "../../src/shell/shellOperations";

/** What the shell answers for the stored tokens on a desktop without a keyring. */
export const NO_KEYRING = { keyring: false, dataFolderWritable: true } as const;

/**
 * Installs a bridge whose every call goes to `invoke`, but for the stored
 * tokens (a desktop without a keyring); answers the spy on it.
 */
export function installBridgeSpy(invoke: ShellBridge["invoke"]): ReturnType<typeof vi.fn> {
  const spy = vi.fn(invoke);
  window.__kova = {
    invoke: (...call: Parameters<ShellBridge["invoke"]>) =>
      call[0] === "stored-tokens" ? Promise.resolve(NO_KEYRING) : spy(...call),
    registerCallback: () => 1,
    unregisterCallback: () => {},
    events: { remove: () => {} },
  };
  return spy;
}

/**
 * For tests that render the real App: installs a bridge that holds `held` for the launch-address query, hands every
 * address over, and logs each call ("service:operation {args}"). With `skeleton`, a stand-in for the confusables, it
 * makes skeletons; without, it answers that operation as one it does not know.
 */
export function installShell(held: string[] | null, skeleton?: (text: string) => string): string[] {
  const calls: string[] = [];
  window.__kova = {
    invoke: async (service, operation, args) => {
      calls.push(`${service}:${operation}${args ? ` ${JSON.stringify(args)}` : ""}`);
      if (operation === "get-current") return held;
      if (operation === "listen") return 1;
      if (service === "stored-tokens") return NO_KEYRING;
      if (service === "text" && skeleton) return (args?.texts as string[]).map(skeleton);
      return null;
    },
    registerCallback: () => 7,
    unregisterCallback: () => {},
    events: { remove: (event, listener) => calls.push(`remove ${event} ${listener}`) },
  };
  return calls;
}

/** App tests that need no shell of their own get one that answers nothing but the stored tokens. */
export function installQuietShell(): void {
  window.__kova = {
    invoke: async (service) => (service === "stored-tokens" ? NO_KEYRING : null),
    registerCallback: () => 1,
    unregisterCallback: () => {},
    events: { remove: () => {} },
  };
}
