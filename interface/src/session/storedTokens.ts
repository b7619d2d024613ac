// Where the sign-in is kept: the desktop's keyring, through the shell, or,
// on a desktop without one, the web view's local storage as before. Every
// write and removal is answered, so a sign-in that is not kept is said.
import type {
  Clock,
  KeyValueStorage,
  SecretStoreAnswer,
  SecretStorePort,
  StoredTokens,
  TokenKey,
  TokenStorage,
} from "./ports";

/** The session token of the last sign-in by e-mail code, Telegram or wallet, or of the last binding. */
export const SESSION_TOKEN_KEY = "tq.session-token" satisfies TokenKey;
/** The access token of the last browser sign-in. */
export const ACCESS_TOKEN_KEY = "kova.google-access-token" satisfies TokenKey;

export const TOKENS_NOT_KEPT = "无法保存登录状态，下次启动需要重新登录。";
export const SIGN_OUT_NOT_KEPT = "退出登录未能保存，下次启动可能仍为登录状态。";
export const TOKENS_UNREADABLE = "无法读取系统密钥环中的登录状态，请解锁后重新打开应用。";

/** The desktop's unlock prompt may stay open this long before the store counts as failed. */
export const STORE_TIME_LIMIT_MS = 60_000;

/** Access token first: the restore reads them in this order. */
const KEYS: readonly TokenKey[] = [ACCESS_TOKEN_KEY, SESSION_TOKEN_KEY];

const asStored = (tokens: Partial<Record<TokenKey, string | null>>): StoredTokens => ({
  accessToken: tokens[ACCESS_TOKEN_KEY] ?? "",
  sessionToken: tokens[SESSION_TOKEN_KEY] ?? "",
});

/** Settles as `answer` does, or rejects once the store has taken STORE_TIME_LIMIT_MS. */
function withinLimit(clock: Clock, answer: Promise<SecretStoreAnswer>): Promise<SecretStoreAnswer> {
  return new Promise((resolve, reject) => {
    const timer = clock.setTimeout(() => reject(new Error("the secret store did not answer")), STORE_TIME_LIMIT_MS);
    answer.then(
      (value) => {
        clock.clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clock.clearTimeout(timer);
        reject(error instanceof Error ? error : new Error(String(error)));
      },
    );
  });
}

/**
 * The tokens' storage over the shell's secret store, with `local` for a
 * desktop that has no keyring. Never keeps a token in `local` while a keyring
 * answers: a plain copy an older version left there moves into the keyring at
 * the next read, and goes only once the keyring has confirmed it.
 */
export function tokenStorage(secrets: SecretStorePort, local: KeyValueStorage, clock: Clock): TokenStorage {
  const ask = (call: () => Promise<SecretStoreAnswer>) => withinLimit(clock, Promise.resolve().then(call));
  const dropPlain = (key: TokenKey) => {
    try {
      local.removeItem(key);
    } catch {
      // nothing was kept there to drop
    }
  };
  const readPlain = (): Partial<Record<TokenKey, string | null>> =>
    Object.fromEntries(KEYS.map((key) => [key, local.getItem(key)]));

  async function migrate(plain: Partial<Record<TokenKey, string | null>>) {
    for (const key of KEYS) {
      const token = plain[key];
      if (!token) continue;
      try {
        if ((await ask(() => secrets.write(key, token))).keyring) dropPlain(key);
      } catch {
        // The plain copy stays for the next start to try again.
      }
    }
  }

  return {
    async read() {
      try {
        const answer = await ask(() => secrets.read());
        if (!answer.keyring) return asStored(readPlain());
        const plain = readPlain();
        await migrate(plain);
        // A plain copy is the newer: it was written while no keyring answered.
        return asStored({ ...answer.tokens, ...Object.fromEntries(Object.entries(plain).filter(([, v]) => v)) });
      } catch {
        throw new Error(TOKENS_UNREADABLE);
      }
    },

    async write(key, token) {
      let answer: SecretStoreAnswer;
      try {
        answer = await ask(() => secrets.write(key, token));
      } catch {
        throw new Error(TOKENS_NOT_KEPT);
      }
      if (answer.keyring) {
        // A stale plain copy would otherwise migrate over this one at the next start.
        dropPlain(key);
        return;
      }
      // Local storage reaches the disk later, in another process, and its
      // failure never reaches the page: the shell's check of the folder says
      // whether it can.
      if (!answer.dataFolderWritable) throw new Error(TOKENS_NOT_KEPT);
      try {
        local.setItem(key, token);
      } catch {
        throw new Error(TOKENS_NOT_KEPT);
      }
    },

    async remove(keys) {
      let answer: SecretStoreAnswer | null = null;
      try {
        answer = await ask(() => secrets.remove(keys));
      } catch {
        // said below, once the plain copies are gone too
      }
      for (const key of keys) dropPlain(key);
      if (answer === null || (!answer.keyring && !answer.dataFolderWritable)) throw new Error(SIGN_OUT_NOT_KEPT);
    },
  };
}
