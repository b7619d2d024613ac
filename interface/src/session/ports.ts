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

/** The two keys a sign-in is kept under. */
export type TokenKey = "tq.session-token" | "kova.google-access-token";

/** Both stored tokens; "" when absent. */
export interface StoredTokens {
  accessToken: string;
  sessionToken: string;
}

/**
 * Where the sign-in is kept. Each call settles only once the store has
 * answered: a write resolves when the token is kept, a removal when it is
 * gone; anything else rejects.
 */
export interface TokenStorage {
  read(): Promise<StoredTokens>;
  write(key: TokenKey, token: string): Promise<void>;
  remove(keys: readonly TokenKey[]): Promise<void>;
}

/**
 * The shell's answer to a stored-token call: the desktop's keyring kept it,
 * or there is no keyring and the page keeps the tokens itself, in a data
 * folder that the shell found writable or not.
 */
export type SecretStoreAnswer =
  | { keyring: true; tokens?: Partial<Record<TokenKey, string | null>> }
  | { keyring: false; dataFolderWritable: boolean };

/** The shell's stored-token operations (the desktop's secret store). */
export interface SecretStorePort {
  read(): Promise<SecretStoreAnswer>;
  write(key: TokenKey, token: string): Promise<SecretStoreAnswer>;
  remove(keys: readonly TokenKey[]): Promise<SecretStoreAnswer>;
}

/** What the flows ask of the native shell (App wires in its operations). */
export interface ShellPort {
  /** Resolves once the shell has handed the address over; rejects when refused. */
  openUrl(url: string): Promise<void>;
  /**
   * The confusable skeletons (Unicode TR #39) of one to eight texts of at most
   * 1024 bytes of UTF-8 each, in their order: texts with equal skeletons can be
   * taken for each other. Rejects when the shell refuses or cannot make them.
   */
  skeletons(texts: readonly string[]): Promise<string[]>;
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
  storage: TokenStorage;
  shell: ShellPort;
  deepLinks: DeepLinkPort;
  clock: Clock;
}
