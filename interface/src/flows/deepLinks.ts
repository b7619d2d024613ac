// The kova: addresses the shell hands over, and what each one does. The
// browser sign-in's start page ends on one: "oauth-callback" with an access
// token, or "oauth-error" with a code, each with the start's state. The access
// token is the whole sign-in: the profile is loaded with it.
import { failureText, SessionInvalidError } from "../service/failures";
import { tokenOf } from "../service/replies";
import type { Ports, Store } from "../session/ports";
import type { GoogleStart, SignInQuestion } from "../session/state";
import { closeSignInQuestion, finishSignIn, previewProfile } from "../session/session";
import {
  GOOGLE_BAD_CALLBACK,
  GOOGLE_FAILED,
  GOOGLE_NO_TOKEN,
  GOOGLE_NOT_COMPLETED,
  GOOGLE_NOT_LINKED,
} from "./googleSignIn";
import { looksLikeCurrent } from "./lookAlike";

/**
 * One address handed over by the shell. Never fails, and returns before the
 * profile load it starts has finished.
 *
 * A callback with a token signs in silently only while this window's own
 * browser sign-in waits for it and it carries that start's state: the start
 * whose page opened is the current attempt, its wait still runs, and no
 * sign-in, binding or sign-out has begun since. Any other one, one without a
 * state included, could come from any web page with someone else's token: the
 * user is asked at once while it loads. Asking leaves the wait alone, so the
 * start's own callback still signs in when it comes.
 *
 * An address that carries a state other than the waiting start's answers
 * some other sign-in: an error or a callback without a token from it changes
 * nothing. Without a state they end the wait as they always did.
 */
export function handleDeepLink(ports: Pick<Ports, "store" | "fetch" | "storage" | "shell">, address: string): void {
  const { store } = ports;
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    // The parser's own text is English and says nothing to the user.
    store.set({ errorMessage: GOOGLE_BAD_CALLBACK, googleWaiting: false });
    return;
  }
  // The parser lower-cases the scheme; a host of this scheme stays as written.
  if (url.protocol !== "kova:") return;
  // The host alone: a port written after it does not make it another host.
  if (url.hostname !== "oauth-error" && url.hostname !== "oauth-callback") return;
  const state = url.searchParams.get("state");
  const waiting = waitingStart(store);
  const ownState = waiting !== null && state === waiting.state;
  if (url.hostname === "oauth-error") {
    if (state !== null && !ownState) return;
    store.members.googleAttempt += 1;
    const code = url.searchParams.get("code");
    store.set({
      googleWaiting: false,
      errorMessage: code === "account_not_linked" ? GOOGLE_NOT_LINKED : GOOGLE_NOT_COMPLETED,
    });
    return;
  }
  // Form decoding: percent escapes decoded, "+" read as a blank. A token no
  // header can carry counts as none.
  const token = tokenOf(url.searchParams.get("token"));
  if (!token) {
    if (state !== null && !ownState) return;
    // The waiting attempt's timer stays armed.
    store.set({ errorMessage: GOOGLE_NO_TOKEN, googleWaiting: false });
    return;
  }
  const silent = ownState && store.get().googleWaiting && store.members.googleOpenedAttempt === waiting.attempt;
  if (!silent) {
    void askBeforeSignIn(ports, token);
    return;
  }
  // The wait is over; its load owns googleWaiting under a number of its own.
  const load = ++store.members.googleAttempt;
  store.set({ googleWaiting: true, errorMessage: "" });
  void signInWithAccessToken(ports, token, load);
}

/** The newest start while it is the current attempt: not yet answered, ended or timed out. */
function waitingStart(store: Store): GoogleStart | null {
  const start = store.members.googleStart;
  return start !== null && start.attempt === store.members.googleAttempt ? start : null;
}

/**
 * The start's own callback: signs in with it. Its end speaks (the failure,
 * the end of googleWaiting) only while no newer attempt owns the flag; the
 * sign-in itself leaves a start made meanwhile its own silent callback.
 */
async function signInWithAccessToken(
  ports: Pick<Ports, "store" | "fetch" | "storage">,
  token: string,
  load: number,
): Promise<void> {
  const { store } = ports;
  const owns = () => store.members.googleAttempt === load;
  try {
    await finishSignIn(ports, { accessToken: token });
  } catch (error) {
    if (owns()) store.set({ errorMessage: failureText(error, GOOGLE_FAILED) });
  } finally {
    if (owns()) store.set({ googleWaiting: false });
  }
}

/**
 * Asks at once, while loading what the token would sign in to, changing
 * nothing else; the loaded account then fills a new question, together with
 * whether it looks like the signed-in one (the shell's skeletons, compared
 * once the start-up restore has said who that is: the question waits out the
 * restoring view anyway). A newer unsolicited callback replaces the question
 * with its own, and anything the user starts with the account closes it:
 * either drops this load. A failed load closes its question, if still
 * current: a refused token says the callback was no good, not that the
 * current sign-in ended; other failures show as a browser sign-in's would.
 */
async function askBeforeSignIn(ports: Pick<Ports, "store" | "fetch" | "shell">, token: string): Promise<void> {
  const { store } = ports;
  const number = ++store.members.signInQuestionNumber;
  store.set({ signInQuestion: { token, profile: null, helloMessage: "", looksLikeCurrent: false } });
  const current = () => store.members.signInQuestionNumber === number;
  try {
    const loaded = await previewProfile(ports, token);
    if (!current()) return;
    await store.members.restore;
    const alike = await looksLikeCurrent(ports.shell, loaded.profile, store.get().profile);
    if (current()) store.set({ signInQuestion: { token, ...loaded, looksLikeCurrent: alike } });
  } catch (error) {
    if (!current()) return;
    closeSignInQuestion(store);
    const text = error instanceof SessionInvalidError ? GOOGLE_BAD_CALLBACK : failureText(error, GOOGLE_FAILED);
    store.set({ errorMessage: text });
  }
}

/**
 * The question's "确认登录": what was loaded becomes the sign-in, with no
 * second load. Only the question the user saw, and only once its account has
 * loaded: one that a newer callback has replaced in the meantime is not
 * applied. The answer also ends a browser sign-in still waiting for its
 * callback, whose timer would otherwise speak after it.
 */
export function confirmSignIn(ports: Pick<Ports, "store" | "storage">, shown: SignInQuestion): void {
  const { store } = ports;
  const question = store.get().signInQuestion;
  if (question === null || question !== shown || question.profile === null) return;
  const loaded = { profile: question.profile, helloMessage: question.helloMessage };
  if (waitingStart(store) !== null && store.get().googleWaiting) {
    store.members.googleAttempt += 1;
    store.set({ googleWaiting: false });
  }
  store.set({ errorMessage: "" });
  finishSignIn(ports, { accessToken: question.token, loaded }).catch((error: unknown) =>
    store.set({ errorMessage: failureText(error, GOOGLE_FAILED) }),
  );
}

/** The question's "取消": nothing changes, nothing is stored. */
export const cancelSignIn = (store: Store) => closeSignInQuestion(store);

/**
 * The deep-link subscription, a start-up task: the addresses the shell holds
 * first, then every later batch. Failures are dropped; when the query fails
 * nothing is subscribed. Answers the end of the subscription, for when App
 * goes away (a subscription made after that is ended as soon as it is made).
 */
export function startDeepLinkSubscription(
  ports: Pick<Ports, "store" | "fetch" | "storage" | "shell" | "deepLinks">,
): () => void {
  const links = ports.deepLinks;
  let ended = false;
  let end: (() => Promise<void>) | null = null;
  const handleAll = (addresses: readonly string[]) => {
    for (const address of addresses) handleDeepLink(ports, address);
  };
  void (async () => {
    try {
      const held = await links.launchAddresses();
      if (ended) return;
      if (held) handleAll(held);
      const unsubscribe = await links.subscribe(handleAll);
      if (ended) await unsubscribe();
      else end = unsubscribe;
    } catch {
      // a background task: no message
    }
  })();
  return () => {
    ended = true;
    end?.().catch(() => {});
    end = null;
  };
}
