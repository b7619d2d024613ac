// Small fakes of the ports: a store over a plain record, a storage over a Map
// that logs its reads and writes, a shell that records addresses and makes
// skeletons, a deep-link service that logs its calls and delivers batches on
// demand.
import { withTimeLimit } from "../../src/service/requests";
import type { Clock, DeepLinkPort, Ports, ShellPort, Store, TokenStorage } from "../../src/session/ports";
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

export interface FakeStorage extends TokenStorage {
  entries: Map<string, string>;
  /** "get <key>" (a read logs both keys, access token first), "set <key>", "remove <key>" in order. */
  log: string[];
  /** Makes the next calls of that kind fail, as a keyring that is locked or gone would. */
  failing: { read: boolean; write: boolean; remove: boolean };
}

export function fakeStorage(start: Record<string, string> = {}): FakeStorage {
  const entries = new Map(Object.entries(start));
  const log: string[] = [];
  const failing = { read: false, write: false, remove: false };
  return {
    entries,
    log,
    failing,
    async read() {
      log.push("get kova.google-access-token", "get tq.session-token");
      if (failing.read) throw new Error("the store is locked");
      return {
        accessToken: entries.get("kova.google-access-token") ?? "",
        sessionToken: entries.get("tq.session-token") ?? "",
      };
    },
    async write(key, token) {
      log.push(`set ${key}`);
      if (failing.write) throw new Error("无法保存登录状态，下次启动需要重新登录。");
      entries.set(key, token);
    },
    async remove(keys) {
      for (const key of keys) log.push(`remove ${key}`);
      if (failing.remove) throw new Error("退出登录未能保存，下次启动可能仍为登录状态。");
      for (const key of keys) entries.delete(key);
    },
  };
}

/**
 * A shell that records the addresses it opens and the texts it is asked the
 * skeletons of. `skeleton` stands in for the confusables: by default each
 * text is its own.
 */
export function fakeShell(
  skeleton: (text: string) => string = (text) => text,
): ShellPort & { opened: string[]; skeletonCalls: string[][] } {
  const opened: string[] = [];
  const skeletonCalls: string[][] = [];
  return {
    opened,
    skeletonCalls,
    openUrl: async (url) => {
      opened.push(url);
    },
    skeletons: async (texts) => {
      skeletonCalls.push([...texts]);
      return texts.map(skeleton);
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
