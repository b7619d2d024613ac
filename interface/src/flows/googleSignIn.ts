// Signing in with Google in the system browser: the start page and the wait
// for its callback. The service's start page runs the authorisation and ends
// on a kova: address that carries the start's state back; the shell hands it
// over and deepLinks.ts reads it.
import { AUTH_BASE } from "../config";
import type { Ports } from "../session/ports";
import { closeSignInQuestion } from "../session/session";

export const GOOGLE_START_PAGE = `${AUTH_BASE}/api/auth/desktop-google-start`;
export const GOOGLE_WAIT_MS = 120_000;

export const GOOGLE_OPENED = "已打开 Google 登录页面，完成授权后会自动返回 Kova。";
export const GOOGLE_TIMED_OUT = "Google 登录等待超时，请重新尝试";
export const GOOGLE_OPEN_FAILED = "无法打开 Google 登录页面";
export const GOOGLE_NOT_LINKED = "这个 Google 账号与已有账户冲突，请先使用邮箱验证码登录一次后重试";
export const GOOGLE_NOT_COMPLETED = "Google 登录没有完成，请重新尝试";
export const GOOGLE_NO_TOKEN = "Google 登录没有返回令牌";
export const GOOGLE_BAD_CALLBACK = "Google 登录回调无效";
export const GOOGLE_FAILED = "Google 登录失败";

/**
 * A fresh state for one start: 256 random bits as URL-safe text. The service
 * hands it back on the callback, which proves the callback answers this
 * start and not a sign-in another page began.
 */
function newGoogleState(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(32));
  return btoa(String.fromCharCode(...bytes))
    .replace(/\+/g, "-")
    .replace(/\//g, "_")
    .replace(/=+$/, "");
}

/** The start page's address for one start. */
const googleStartAddress = (state: string) => `${GOOGLE_START_PAGE}?state=${encodeURIComponent(state)}`;

/**
 * The Google button: opens the start page with a fresh state and waits up to
 * 120 seconds for the callback. The timer is never cancelled; any newer
 * attempt disarms it.
 */
export async function startGoogleSignIn(ports: Pick<Ports, "store" | "shell" | "clock">): Promise<void> {
  const { store } = ports;
  closeSignInQuestion(store);
  const attempt = ++store.members.googleAttempt;
  const state = newGoogleState();
  store.members.googleStart = { attempt, state };
  store.set({ googleWaiting: true, errorMessage: "" });
  try {
    await ports.shell.openUrl(googleStartAddress(state));
  } catch {
    store.set({ googleWaiting: false, errorMessage: GOOGLE_OPEN_FAILED });
    return;
  }
  // From now on a callback may answer this start without asking.
  store.members.googleOpenedAttempt = attempt;
  store.set({ noticeMessage: GOOGLE_OPENED });
  ports.clock.setTimeout(() => {
    if (store.members.googleAttempt !== attempt) return;
    // A callback after this is an earlier attempt's: it asks.
    store.members.googleAttempt += 1;
    store.set({ googleWaiting: false, errorMessage: GOOGLE_TIMED_OUT });
  }, GOOGLE_WAIT_MS);
}
