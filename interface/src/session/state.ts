import type { ReleaseInfo, UserProfile } from "../service/records";

export type Page = "overview" | "account";

/**
 * A browser sign-in that this window did not ask for, not applied: asked at
 * once, while the account it would sign in to loads (`profile` null), then
 * with that account; the user confirms it or drops it.
 */
export interface SignInQuestion {
  token: string;
  profile: UserProfile | null;
  helloMessage: string;
  /**
   * The account is another than the signed-in one, and its identity or id has
   * the same confusable skeleton as the signed-in one's (the shell's, set with
   * the profile); false while loading, and when the shell could not say.
   */
  looksLikeCurrent: boolean;
}

/** A browser sign-in's start: its attempt, and the state its start page's address carries. */
export interface GoogleStart {
  attempt: number;
  state: string;
}

/** Everything the views show. Each change re-renders. */
export interface AppState {
  emailInput: string;
  codeInput: string;
  codeSent: boolean;
  emailBusy: boolean;
  resendSeconds: number;
  noticeMessage: string;
  profile: UserProfile | null;
  currentToken: string;
  helloMessage: string;
  telegramWaiting: boolean;
  telegramStatus: string;
  telegramLink: string;
  walletWaiting: boolean;
  walletStatus: string;
  walletLink: string;
  googleWaiting: boolean;
  errorMessage: string;
  restoring: boolean;
  page: Page;
  binding: boolean;
  bindNotice: string;
  release: ReleaseInfo | null;
  updateDismissed: boolean;
  signInQuestion: SignInQuestion | null;
  /** Said on every workspace page while the sign-in could not be kept for the next start. */
  storageWarning: string;
}

export const initialState: AppState = {
  emailInput: "",
  codeInput: "",
  codeSent: false,
  emailBusy: false,
  resendSeconds: 0,
  noticeMessage: "",
  profile: null,
  currentToken: "",
  helloMessage: "",
  telegramWaiting: false,
  telegramStatus: "",
  telegramLink: "",
  walletWaiting: false,
  walletStatus: "",
  walletLink: "",
  googleWaiting: false,
  errorMessage: "",
  restoring: true,
  page: "overview",
  binding: false,
  bindNotice: "",
  release: null,
  updateDismissed: false,
  signInQuestion: null,
  storageWarning: "",
};

/** Plain members: changing them re-renders nothing. */
export interface Members {
  telegramAttempt: number;
  walletAttempt: number;
  /**
   * Raised by each browser sign-in start and by whatever ends its wait (its
   * callback, an error, its timer). The wait, or the load of its callback,
   * that holds the current number owns googleWaiting; older ones no longer
   * speak.
   */
  googleAttempt: number;
  /** The start-up restore once begun: it settles when the restore has ended. */
  restore: Promise<void> | null;
  /** The newest browser sign-in start; null before the first. */
  googleStart: GoogleStart | null;
  /**
   * The browser sign-in whose start page opened, while its callback may still
   * sign in silently; 0 once a sign-in, binding or sign-out that began after
   * it has happened.
   */
  googleOpenedAttempt: number;
  /** Raised by each unsolicited callback and each closing of its question: older loads are dropped. */
  signInQuestionNumber: number;
  /** Set when the update check has begun: it runs once per run. */
  updateCheckStarted: boolean;
}

export const initialMembers = (): Members => ({
  telegramAttempt: 0,
  walletAttempt: 0,
  googleAttempt: 0,
  restore: null,
  googleStart: null,
  googleOpenedAttempt: 0,
  signInQuestionNumber: 0,
  updateCheckStarted: false,
});
