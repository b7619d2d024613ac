// Small fakes of the ports: a store over a plain record, a storage over a Map
// that logs its reads and writes, a shell that records addresses, a deep-link
// service that logs its calls and delivers batches on demand.
import { withTimeLimit } from "../../src/service/requests";
import type { Clock, DeepLinkPort, KeyValueStorage, Ports, ShellPort, Store } from "../../src/session/ports";
import { initialMembers, initialState, type AppState } from "../../src/session/state";
import { networkFetch } from "./network";

export interface FakeStore extends Store {
  /** Every patch, in order. */
  patches: Partial<AppState>[];
}

export function fakeStore(start: Partial<AppState> = {}): FakeStore {
  let state: AppState = { ...initialState, ...start };
  const patches: Partial<AppState>[] = [];
  return {
    get: () => state,
    set(patch) {
      patches.push(patch);
      state = { ...state, ...patch };
    },
    members: initialMembers(),
    patches,
  };
}

export interface FakeStorage extends KeyValueStorage {
  entries: Map<string, string>;
  /** "get <key>", "set <key>", "remove <key>" in order. */
  log: string[];
}

export function fakeStorage(start: Record<string, string> = {}): FakeStorage {
  const entries = new Map(Object.entries(start));
  const log: string[] = [];
  return {
    entries,
    log,
    getItem(key) {
      log.push(`get ${key}`);
      return entries.get(key) ?? null;
    },
    setItem(key, value) {
      log.push(`set ${key}`);
      entries.set(key, value);
    },
    removeItem(key) {
      log.push(`remove ${key}`);
      entries.delete(key);
    },
  };
}

export function fakeShell(): ShellPort & { opened: string[] } {
  const opened: string[] = [];
  return {
    opened,
    openUrl: async (url) => {
      opened.push(url);
    },
  };
}

/** A deep-link service holding `held` for the launch-address query; logs "query", "subscribe" and "end". */
export function fakeDeepLinks(held: Promise<string[] | null> = Promise.resolve(null)) {
  const calls: string[] = [];
  let receiver: ((addresses: string[]) => void) | null = null;
  const links: DeepLinkPort = {
    launchAddresses: () => {
      calls.push("query");
      return held;
    },
    subscribe: async (r) => {
      calls.push("subscribe");
      receiver = r;
      return async () => {
        calls.push("end");
      };
    },
  };
  return { links, calls, deliver: (addresses: string[]) => receiver?.(addresses) };
}

export interface TestPorts extends Ports {
  store: FakeStore;
  storage: FakeStorage;
}

/** Timers looked up at call time, so fake timers installed after this module loads drive them. */
export const testClock: Clock = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  now: () => Date.now(),
};

/** The test network with the time limit, as App wires the window's fetch. */
export const limitedFetch = withTimeLimit(networkFetch, testClock);

export function testPorts(options: { state?: Partial<AppState>; stored?: Record<string, string> } = {}): TestPorts {
  return {
    store: fakeStore(options.state),
    storage: fakeStorage(options.stored),
    fetch: limitedFetch,
    shell: fakeShell(),
    deepLinks: fakeDeepLinks().links,
    clock: testClock,
  };
}
