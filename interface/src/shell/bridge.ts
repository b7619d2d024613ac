// The interface's side of the shell's script bridge: one function per shell
// operation. The shell installs `window.__kova` before any of our scripts
// run (shell/src/gtk/page/bridge.js); every call is checked there against
// the main window's permission set and answers a promise that resolves with
// the operation's result or rejects with the shell's text.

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
