import type { Timers } from "../service/requests";
import type { AppState, Members } from "./state";

/** Read and write the application state. `get` always answers the latest state. */
export interface Store {
  get(): AppState;
  set(patch: Partial<AppState>): void;
  members: Members;
}

/** The web view's persistent local storage. */
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** What the flows ask of the native shell (App wires in its operations). */
export interface ShellPort {
  /** Resolves once the shell has handed the address over; rejects when refused. */
  openUrl(url: string): Promise<void>;
}

/** The shell's deep-link service (launch-address query and subscription). */
export interface DeepLinkPort {
  /** The addresses the shell holds, or null when none has arrived in this run. */
  launchAddresses(): Promise<string[] | null>;
  /** Every later batch goes to `receiver`; answers the end of the subscription. */
  subscribe(receiver: (addresses: string[]) => void): Promise<() => Promise<void>>;
}

/** Timers and the wall clock; the requests' time limits run on its timers. */
export interface Clock extends Timers {
  now(): number;
}

/** The small interface every flow runs over; tests pass fakes. */
export interface Ports {
  store: Store;
  /** The network; App gives every request its time limit (`withTimeLimit`). */
  fetch: typeof fetch;
  storage: KeyValueStorage;
  shell: ShellPort;
  deepLinks: DeepLinkPort;
  clock: Clock;
}
