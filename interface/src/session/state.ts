import type { ReleaseInfo, UserProfile } from "../service/records";

export type Page = "overview" | "account";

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
};

/** Plain members: changing them re-renders nothing. */
export interface Members {
  telegramAttempt: number;
  walletAttempt: number;
  googleAttempt: number;
  restoreStarted: boolean;
  /** Set when the update check has begun: it runs once per run. */
  updateCheckStarted: boolean;
}

export const initialMembers = (): Members => ({
  telegramAttempt: 0,
  walletAttempt: 0,
  googleAttempt: 0,
  restoreStarted: false,
  updateCheckStarted: false,
});
