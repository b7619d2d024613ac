// Stand-ins for the shell's script bridge.
import { vi } from "vitest";
import type { ShellBridge } from "../../src/shell/shellOperations";

/** Installs a bridge whose every call goes to `invoke`; answers the spy on it. */
export function installBridgeSpy(invoke: ShellBridge["invoke"]): ReturnType<typeof vi.fn> {
  const spy = vi.fn(invoke);
  window.__kova = {
    invoke: spy,
    registerCallback: () => 1,
    unregisterCallback: () => {},
    events: { remove: () => {} },
  };
  return spy;
}

/**
 * For tests that render the real App: installs a bridge that holds `held` for the launch-address query, hands every
 * address over, and logs each call ("service:operation {args}").
 */
export function installShell(held: string[] | null): string[] {
  const calls: string[] = [];
  window.__kova = {
    invoke: async (service, operation, args) => {
      calls.push(`${service}:${operation}${args ? ` ${JSON.stringify(args)}` : ""}`);
      if (operation === "get-current") return held;
      if (operation === "listen") return 1;
      return null;
    },
    registerCallback: () => 7,
    unregisterCallback: () => {},
    events: { remove: (event, listener) => calls.push(`remove ${event} ${listener}`) },
  };
  return calls;
}
