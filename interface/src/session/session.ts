// Turning a token into a loaded profile, and signing out. These operations
// raise errors carrying a message text; they never write errorMessage.
import { describeFailure, refusesToken, SessionInvalidError } from "../service/failures";
import { asRecord, readJson, readProfile, textOf, tokenOf } from "../service/replies";
import { requestAccessToken, requestGreeting, requestProfile } from "../service/requests";
import type { UserProfile } from "../service/records";
import type { Ports, Store } from "./ports";
import { ACCESS_TOKEN_KEY, SESSION_TOKEN_KEY, SIGN_OUT_NOT_KEPT, TOKENS_NOT_KEPT } from "./storedTokens";

export const SESSION_EXPIRED = "登录状态已失效，请重新登录";
export const NO_ACCESS_TOKEN = "认证服务没有返回访问令牌";

/** Exchange a session token for an access token. Changes no state. */
export async function fetchAccessToken(ports: Pick<Ports, "fetch">, sessionToken: string): Promise<string> {
  const response = await requestAccessToken(ports.fetch, sessionToken);
  if (refusesToken(response)) throw new SessionInvalidError(await describeFailure(response));
  if (!response.ok) throw new Error(await describeFailure(response));
  const token = tokenOf(asRecord(await readJson(response)).token);
  if (token === null) throw new Error(NO_ACCESS_TOKEN);
  return token;
}

/** A profile and its greeting, read with a token that the service accepted. */
export interface LoadedProfile {
  profile: UserProfile;
  helloMessage: string;
}

/**
 * The greeting, then the profile (never overlapping), checked; the profile is
 * read, the greeting's body is left for the caller.
 */
async function profileReplies(send: typeof fetch, accessToken: string) {
  const greeting = await requestGreeting(send, accessToken);
  const profile = await requestProfile(send, accessToken);
  if (refusesToken(greeting) || refusesToken(profile)) throw new SessionInvalidError(SESSION_EXPIRED);
  if (!profile.ok) throw new Error(await describeFailure(profile));
  if (!greeting.ok) throw new Error(await describeFailure(greeting));
  return { profile: await readProfile(profile), greeting };
}

const greetingText = async (greeting: Response) => textOf(asRecord(await readJson(greeting)).message);

/**
 * Load the greeting, then the profile, and set profile, helloMessage and
 * currentToken. A failure before the greeting body is parsed changes no
 * state; a greeting body that cannot be parsed leaves profile replaced.
 */
export async function loadProfile(ports: Pick<Ports, "fetch" | "store">, accessToken: string): Promise<void> {
  const { profile, greeting } = await profileReplies(ports.fetch, accessToken);
  ports.store.set({ profile });
  const helloMessage = await greetingText(greeting);
  ports.store.set({ helloMessage, currentToken: accessToken });
}

/** What loadProfile would set, read the same way, with no state changed. */
export async function previewProfile(ports: Pick<Ports, "fetch">, accessToken: string): Promise<LoadedProfile> {
  const { profile, greeting } = await profileReplies(ports.fetch, accessToken);
  return { profile, helloMessage: await greetingText(greeting) };
}

/**
 * Access token, then profile; currentToken ends as the session token. On
 * failure currentToken keeps its earlier value. Stores nothing: the caller
 * stores the session token after this has succeeded.
 */
export async function establishSession(ports: Pick<Ports, "fetch" | "store">, sessionToken: string): Promise<void> {
  const accessToken = await fetchAccessToken(ports, sessionToken);
  await loadProfile(ports, accessToken);
  ports.store.set({ currentToken: sessionToken });
}

/**
 * What a sign-in holds, which says how its session comes up and under which
 * key its token is kept: a session token (e-mail code, Telegram, wallet, a
 * binding), exchanged and loaded; the browser's access token, loaded; or that
 * access token with the profile a question already loaded with it.
 */
export type SignIn = { sessionToken: string } | { accessToken: string } | LoadedSignIn;
export type LoadedSignIn = { accessToken: string; loaded: LoadedProfile };

/**
 * Every sign-in ends here, in this order: the session is up, the account
 * changed, and only then the token is stored, so a failed load stores
 * nothing. A profile already loaded is applied at once, with no second load.
 * Fails as the load fails; the caller shows the text. A token the store
 * could not keep leaves the sign-in standing for this run, and says so.
 */
export async function finishSignIn(ports: Pick<Ports, "store" | "storage">, signIn: LoadedSignIn): Promise<void>;
export async function finishSignIn(
  ports: Pick<Ports, "fetch" | "store" | "storage">,
  signIn: Exclude<SignIn, LoadedSignIn>,
): Promise<void>;
export async function finishSignIn(
  ports: Pick<Ports, "store" | "storage"> & Partial<Pick<Ports, "fetch">>,
  signIn: SignIn,
): Promise<void> {
  const { store, storage } = ports;
  // A browser sign-in started while this one loads is newer than it.
  const startedBefore = store.members.googleAttempt;
  if ("loaded" in signIn) {
    const { profile, helloMessage } = signIn.loaded;
    store.set({ profile, helloMessage, currentToken: signIn.accessToken });
  } else {
    // The overloads give a token to load only with ports that send.
    const sending = ports as Pick<Ports, "fetch" | "store">;
    if ("sessionToken" in signIn) await establishSession(sending, signIn.sessionToken);
    else await loadProfile(sending, signIn.accessToken);
  }
  accountChanged(store, startedBefore);
  let storageWarning = "";
  try {
    if ("sessionToken" in signIn) await storage.write(SESSION_TOKEN_KEY, signIn.sessionToken);
    else await storage.write(ACCESS_TOKEN_KEY, signIn.accessToken);
  } catch {
    storageWarning = TOKENS_NOT_KEPT;
  }
  if (store.get().storageWarning !== storageWarning) store.set({ storageWarning });
}

/**
 * Forget both stored tokens and the signed-in fields. Sends nothing; every
 * other field (the e-mail code step, waits, status lines, release) and every
 * attempt counter stays as it is, so running waits and timers go on. The
 * user is signed out at once; a store that could not forget the tokens is
 * said once it has answered, unless a sign-in has come since.
 */
export async function signOut(ports: Pick<Ports, "store" | "storage">): Promise<void> {
  const { store } = ports;
  const forgotten = ports.storage.remove([SESSION_TOKEN_KEY, ACCESS_TOKEN_KEY]);
  accountChanged(store);
  store.set({
    profile: null,
    currentToken: "",
    helloMessage: "",
    emailInput: "",
    errorMessage: "",
    bindNotice: "",
    page: "overview",
    storageWarning: "",
  });
  try {
    await forgotten;
  } catch {
    if (store.get().profile === null) store.set({ errorMessage: SIGN_OUT_NOT_KEPT });
  }
}

/**
 * Drops the question about an unsolicited browser sign-in, and the load of
 * one under way: the user has started something else with the account.
 */
export function closeSignInQuestion(store: Store): void {
  store.members.signInQuestionNumber += 1;
  if (store.get().signInQuestion !== null) store.set({ signInQuestion: null });
}

/**
 * A sign-in, binding or sign-out happened: a browser sign-in started before it
 * began (numbered up to `startedBefore`) no longer answers this window's wish,
 * so its callback asks first. One started since is newer and keeps its own.
 */
export function accountChanged(store: Store, startedBefore = store.members.googleAttempt): void {
  if (store.members.googleOpenedAttempt <= startedBefore) store.members.googleOpenedAttempt = 0;
  closeSignInQuestion(store);
}
