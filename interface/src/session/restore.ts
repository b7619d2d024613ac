import { SessionInvalidError } from "../service/failures";
import type { Ports } from "./ports";
import { establishSession, loadProfile } from "./session";
import { ACCESS_TOKEN_KEY, readStoredTokens, SESSION_TOKEN_KEY } from "./storedTokens";

export const RESTORE_UNREACHABLE = "暂时无法连接云端服务，已保留登录状态，请稍后重新打开应用";

/**
 * The start-up restore: runs once per window (restoreStarted guards a second
 * mount). A stored access token wins over a stored session token, which is
 * then not tried. Writes nothing to storage on success: the token used is
 * already stored. Sets restoring to false last, in every case.
 */
export async function restoreSession(ports: Pick<Ports, "fetch" | "store" | "storage">): Promise<void> {
  const { store, storage } = ports;
  if (store.members.restoreStarted) return;
  store.members.restoreStarted = true;
  let tried: { key: typeof ACCESS_TOKEN_KEY | typeof SESSION_TOKEN_KEY; token: string } | null = null;
  try {
    // Both keys are read before any request goes out.
    const { accessToken, sessionToken } = readStoredTokens(storage);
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
      if (storage.getItem(tried.key) === tried.token) storage.removeItem(tried.key);
    } else {
      store.set({ errorMessage: RESTORE_UNREACHABLE });
    }
  } finally {
    store.set({ restoring: false });
  }
}
