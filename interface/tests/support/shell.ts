// A stand-in for the shell's script bridge, for tests that render the real App.

/**
 * Installs a bridge that holds `held` for the launch-address query, hands every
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
