import { SessionInvalidError } from "../service/failures";
import type { Ports, StoredTokens, TokenKey } from "./ports";
import { establishSession, loadProfile } from "./session";
import { ACCESS_TOKEN_KEY, SESSION_TOKEN_KEY, TOKENS_UNREADABLE } from "./storedTokens";

export const RESTORE_UNREACHABLE = "暂时无法连接云端服务，已保留登录状态，请稍后重新打开应用";

const FIELD: Record<TokenKey, keyof StoredTokens> = {
  [ACCESS_TOKEN_KEY]: "accessToken",
  [SESSION_TOKEN_KEY]: "sessionToken",
};

/**
 * The start-up restore: runs once per window (a second mount gets the first
 * one's, kept in the members, which is also what a question about another
 * sign-in waits for). A stored access token wins over a stored session token,
 * which is then not tried. Writes nothing to storage on success: the token
 * used is already stored. A store that cannot be read removes nothing and
 * says so. Sets restoring to false last, in every case; never rejects.
 */
export function restoreSession(ports: Pick<Ports, "fetch" | "store" | "storage">): Promise<void> {
  const { members } = ports.store;
  members.restore ??= restore(ports);
  return members.restore;
}

async function restore(ports: Pick<Ports, "fetch" | "store" | "storage">): Promise<void> {
  const { store, storage } = ports;
  let tried: { key: TokenKey; token: string } | null = null;
  try {
    let stored: StoredTokens;
    try {
      // Both keys are read before any request goes out.
      stored = await storage.read();
    } catch {
      store.set({ errorMessage: TOKENS_UNREADABLE });
      return;
    }
    const { accessToken, sessionToken } = stored;
    if (accessToken !== "") {
      tried = { key: ACCESS_TOKEN_KEY, token: accessToken };
      await loadProfile(ports, accessToken);
    } else if (sessionToken !== "") {
      tried = { key: SESSION_TOKEN_KEY, token: sessionToken };
      await establishSession(ports, sessionToken);
    }
  } catch (error) {
    if (error instanceof SessionInvalidError && tried !== null) {
      // Only the refused token is forgotten: a refused access token leaves the
      // session token for the next start, and a token another flow stored
      // meanwhile stays. No error line either way.
      await forgetIfStill(ports, tried.key, tried.token);
    } else {
      store.set({ errorMessage: RESTORE_UNREACHABLE });
    }
  } finally {
    store.set({ restoring: false });
  }
}

/** A store that fails here keeps the token for the next start to refuse again: nothing to say. */
async function forgetIfStill({ storage }: Pick<Ports, "storage">, key: TokenKey, token: string): Promise<void> {
  try {
    if ((await storage.read())[FIELD[key]] === token) await storage.remove([key]);
  } catch {
    // as above
  }
}
