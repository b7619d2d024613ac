import type { FormEvent } from "react";
import type { Page, SignInQuestion } from "../session/state";

/** What the views' controls call. App builds it; views never send requests. */
export interface Actions {
  setEmailInput(text: string): void;
  setCodeInput(text: string): void;
  /** The e-mail form's submission (Return or the primary button). */
  submitEmailForm(event: FormEvent<HTMLFormElement>): void;
  sendEmailCode(): void;
  signOut(): void;
  setPage(page: Page): void;
  signInWithTelegram(): void;
  bindTelegram(): void;
  cancelTelegramWait(): void;
  signInWithWallet(): void;
  bindWallet(): void;
  cancelWalletWait(): void;
  startGoogleSignIn(): void;
  /** Reopen buttons: the result is ignored. */
  reopen(url: string): void;
  openDownloadPage(): void;
  dismissUpdate(): void;
  /** The question about an unsolicited browser sign-in. */
  confirmSignIn(shown: SignInQuestion): void;
  cancelSignIn(): void;
}
