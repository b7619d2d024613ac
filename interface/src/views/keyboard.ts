// Keyboard users keep their place: when a change removes or disables the
// control that has focus, focus moves to where the flow goes on instead of
// falling to the document. And Escape ends what a visible cancel control ends.
import { useEffect, useLayoutEffect, useRef } from "react";
import type { AppState } from "../session/state";
import { accountSelectors as account } from "./account";
import type { Actions } from "./actions";
import { signInSelectors as signIn } from "./signIn";
import { signInQuestionSelectors } from "./signInQuestion";
import { workspaceSelectors } from "./workspace";

/** A control or line: a selector, or one that depends on what the state shows (null: not shown). */
type Target = string | ((state: AppState) => string | null);

interface FocusRule {
  /** The control that had focus. */
  from: Target;
  /** Narrows `from` by the state at the moment it took focus. */
  when?: (state: AppState) => boolean;
  /** Where focus goes when it is lost, the first present and enabled one. */
  to: readonly Target[];
}

const selectorOf = (target: Target, state: AppState) => (typeof target === "string" ? target : target(state));

/**
 * Each change that removes or disables the focused control, and where focus
 * goes then. Never to "账号登录" (it does nothing) or "退出登录" (one Enter
 * would sign out). A wait's status line holds focus only until its cancel
 * control appears or its start button is usable again.
 */
export const focusTable: readonly FocusRule[] = [
  // A wait starts: its cancel control, once the link is there.
  { from: signIn.telegram, to: [signIn.telegramWaitCancel, signIn.telegram, signIn.telegramStatus] },
  { from: signIn.wallet, to: [signIn.walletWaitCancel, signIn.wallet, signIn.walletStatus] },
  // A wait ends (cancel, reopen gone, approval): the button that starts it again.
  { from: signIn.telegramWaitButtons, to: [signIn.telegram, signIn.telegramStatus] },
  { from: signIn.walletWaitButtons, to: [signIn.wallet, signIn.walletStatus] },
  // The browser sign-in has no cancel: its notice or error line until the button is back.
  { from: signIn.google, to: [signIn.google, signIn.notice, signIn.error] },
  // Sending the code: the code field once it is there; the address after a failure.
  { from: signIn.submit, when: (state) => !state.codeSent, to: [signIn.code, signIn.email] },
  // A failed code: the e-mail field.
  { from: signIn.submit, when: (state) => state.codeSent, to: [signIn.email] },
  { from: signIn.resend, to: [signIn.code, signIn.email] },
  // Binding on the account page: the row's cancel control, then the bind button.
  { from: account.bindTelegram, to: [account.telegramWaitCancel, account.bindTelegram] },
  { from: account.bindWallet, to: [account.walletWaitCancel, account.bindWallet] },
  { from: account.telegramWaitButtons, to: [account.bindTelegram] },
  { from: account.walletWaitButtons, to: [account.bindWallet] },
];

/** Where focus goes in each view when nothing more particular applies. */
const viewFallback: readonly Target[] = [signIn.telegram, signIn.google, signIn.email, workspaceSelectors.activePage];

function usable(element: Element | null): element is HTMLElement {
  return element instanceof HTMLElement && !(element as HTMLButtonElement).disabled;
}

function ruleFor(element: Element, state: AppState): FocusRule | null {
  const matches = (rule: FocusRule) => {
    const from = selectorOf(rule.from, state);
    return from !== null && element.matches(from) && (rule.when?.(state) ?? true);
  };
  return focusTable.find(matches) ?? null;
}

function firstUsable(targets: readonly Target[], state: AppState): HTMLElement | null {
  for (const target of targets) {
    const selector = selectorOf(target, state);
    const element = selector ? document.querySelector(selector) : null;
    if (usable(element)) return element;
  }
  return null;
}

/**
 * Keeps focus in place across renders. Where focus was put for the user
 * (not by them) and they have not acted since, a better place that appears
 * later (a wait's cancel control) takes it over.
 */
export function useFocusKeeper(state: AppState): void {
  const latest = useRef(state);
  const keeper = useRef({
    rule: null as FocusRule | null,
    /** The control that last took focus on the page. */
    focused: null as Element | null,
    /**
     * Whether it still has it: false once the user took focus elsewhere (a
     * click on the background); true while another window or the sign-in
     * question has the keyboard, as focus comes back to it from there.
     */
    holding: false,
    /** Where focus was put for the user, until they act. */
    placed: null as HTMLElement | null,
    placing: false,
  });

  useEffect(() => {
    const noted = keeper.current;
    const inQuestion = (target: EventTarget | null) =>
      target instanceof Element && target.closest(signInQuestionSelectors.dialog) !== null;
    const onFocus = (event: FocusEvent) => {
      if (noted.placing || !(event.target instanceof Element)) return;
      // The sign-in question keeps its own focus; what the page had waits beneath it.
      if (inQuestion(event.target)) return;
      noted.focused = event.target;
      noted.holding = true;
      noted.rule = ruleFor(event.target, latest.current);
      noted.placed = null;
    };
    // Focus that left a control still there and usable was taken away from
    // it; when another window takes the keyboard, the document keeps its
    // focus on the control. Some engines say focus left as a change removes
    // the control, before it is gone: decide once the change is through (the
    // keeper below has acted on it by then).
    const onFocusOut = (event: FocusEvent) => {
      const left = event.target;
      if (!(left instanceof Element) || left !== noted.focused || inQuestion(event.relatedTarget)) return;
      queueMicrotask(() => {
        if (noted.focused !== left || !usable(left) || !left.isConnected) return;
        if (document.activeElement !== left) noted.holding = false;
      });
    };
    const onAct = () => (noted.placed = null);
    document.addEventListener("focusin", onFocus);
    document.addEventListener("focusout", onFocusOut);
    document.addEventListener("keydown", onAct, true);
    document.addEventListener("pointerdown", onAct, true);
    return () => {
      document.removeEventListener("focusin", onFocus);
      document.removeEventListener("focusout", onFocusOut);
      document.removeEventListener("keydown", onAct, true);
      document.removeEventListener("pointerdown", onAct, true);
    };
  }, []);

  useLayoutEffect(() => {
    const questionClosed = latest.current.signInQuestion !== null && state.signInQuestion === null;
    latest.current = state;
    const noted = keeper.current;
    // While the question is open, focus stays inside it.
    if (state.signInQuestion !== null) return;
    const active = document.activeElement;
    const had = noted.holding ? noted.focused : null;
    // When it closes, focus goes back to what had it beneath, or where the table puts it.
    if (questionClosed && usable(had) && had.isConnected) {
      if (active !== had) {
        noted.placing = true;
        had.focus();
        noted.placing = false;
      }
      return;
    }
    // Until a control has had focus, the document's own focus at start stays.
    if (state.restoring || had === null) return;
    // Lost only when a change removed or disabled the control that has focus:
    // focus the user took away (a click on the background) stays away.
    const lost = questionClosed || !had.isConnected || !usable(had);
    if (!lost && (active !== noted.placed || active === null)) return;
    const target = firstUsable([...(noted.rule?.to ?? []), ...viewFallback], state);
    if (target === null || target === active) return;
    noted.placing = true;
    target.focus();
    noted.placing = false;
    noted.placed = target;
    noted.focused = target;
    noted.holding = true;
  });
}

/**
 * Escape cancels the Telegram and wallet waits that are running, as their
 * cancel controls do. While the question about an unsolicited sign-in is open
 * it is the question's "取消" and nothing else: the dialog answers it.
 */
export function useEscape(state: AppState, actions: Actions): void {
  const latest = useRef(state);
  useLayoutEffect(() => {
    latest.current = state;
  });
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      const { signInQuestion, telegramWaiting, walletWaiting } = latest.current;
      if (signInQuestion !== null) return;
      if (telegramWaiting || walletWaiting) {
        if (telegramWaiting) actions.cancelTelegramWait();
        if (walletWaiting) actions.cancelWalletWait();
      } else return;
      event.preventDefault();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [actions]);
}
