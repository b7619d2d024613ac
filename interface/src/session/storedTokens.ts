import type { KeyValueStorage } from "./ports";

/** The session token of the last sign-in by e-mail code, Telegram or wallet, or of the last binding. */
export const SESSION_TOKEN_KEY = "tq.session-token";
/** The access token of the last browser sign-in. */
export const ACCESS_TOKEN_KEY = "kova.google-access-token";

/** Both stored tokens, read access token first; "" when absent. */
export function readStoredTokens(storage: KeyValueStorage): { accessToken: string; sessionToken: string } {
  const accessToken = storage.getItem(ACCESS_TOKEN_KEY) ?? "";
  const sessionToken = storage.getItem(SESSION_TOKEN_KEY) ?? "";
  return { accessToken, sessionToken };
}

/** Only finishSignIn calls this, once the session is up with the token. */
export function storeSessionToken(storage: KeyValueStorage, token: string): void {
  storage.setItem(SESSION_TOKEN_KEY, token);
}

/** Only finishSignIn calls this, once the profile is loaded with the token. */
export function storeAccessToken(storage: KeyValueStorage, token: string): void {
  storage.setItem(ACCESS_TOKEN_KEY, token);
}

export function forgetStoredTokens(storage: KeyValueStorage): void {
  storage.removeItem(SESSION_TOKEN_KEY);
  storage.removeItem(ACCESS_TOKEN_KEY);
}
