// Keyboard users keep their place: when a change removes or disables the
// control that has focus, focus moves to where the flow goes on instead of
// falling to the document. And Escape ends what a visible cancel control ends.
import { useEffect, useLayoutEffect, useRef } from "react";
import type { AppState } from "../session/state";
import type { Actions } from "./actions";

/** A place to put focus: a selector, or one that depends on what the state shows. */
type Target = string | ((state: AppState) => string | null);

interface FocusRule {
  /** The control that had focus. */
  from: string;
  /** Narrows `from` by the state at the moment it took focus. */
  when?: (state: AppState) => boolean;
  /** Where focus goes when it is lost, the first present and enabled one. */
  to: readonly Target[];
}

const EMAIL = "input[type=email]";
const CODE = "input[autocomplete=one-time-code]";
const TELEGRAM = ".telegram-button";
const TELEGRAM_CANCEL = ".recommended-login .telegram-actions button:last-child";
const TELEGRAM_STATUS = ".recommended-login > p[role=status]";
const WALLET = ".wallet-button";
const WALLET_CANCEL = ".social-login .telegram-actions button:last-child";
const WALLET_STATUS = ".social-login > p[role=status]";
const GOOGLE = ".google-button";
const ACTIVE_PAGE = ".nav-item.active";
const BIND_TELEGRAM = ".identity-list article:nth-child(2) .identity-action";
const BIND_WALLET = ".identity-list article:nth-child(3) .identity-action";

// The account page's wait rows follow the identity list, Telegram's first.
const telegramRow = (state: AppState) =>
  state.telegramWaiting && state.telegramLink !== "" ? ".identity-list + .account-telegram-actions" : null;
const walletRow = (state: AppState) =>
  state.walletWaiting && state.walletLink !== ""
    ? `.identity-list + ${telegramRow(state) ? ".account-telegram-actions + " : ""}.account-telegram-actions`
    : null;
const cancelIn = (row: (state: AppState) => string | null) => (state: AppState) => {
  const selector = row(state);
  return selector && `${selector} button:last-child`;
};

/**
 * Each change that removes or disables the focused control, and where focus
 * goes then. Never to "账号登录" (it does nothing) or "退出登录" (one Enter
 * would sign out). A wait's status line holds focus only until its cancel
 * control appears or its start button is usable again.
 */
export const focusTable: readonly FocusRule[] = [
  // A wait starts: its cancel control, once the link is there.
  { from: TELEGRAM, to: [TELEGRAM_CANCEL, TELEGRAM, TELEGRAM_STATUS] },
  { from: WALLET, to: [WALLET_CANCEL, WALLET, WALLET_STATUS] },
  // A wait ends (cancel, reopen gone, approval): the button that starts it again.
  { from: ".recommended-login .telegram-actions button", to: [TELEGRAM, TELEGRAM_STATUS] },
  { from: ".social-login .telegram-actions button", to: [WALLET, WALLET_STATUS] },
  // The browser sign-in has no cancel: its notice or error line until the button is back.
  { from: GOOGLE, to: [GOOGLE, ".success-message", ".error-message"] },
  // Sending the code: the code field once it is there; the address after a failure.
  { from: "form .primary-button", when: (state) => !state.codeSent, to: [CODE, EMAIL] },
  // A failed code: the e-mail field.
  { from: "form .primary-button", when: (state) => state.codeSent, to: [EMAIL] },
  { from: "form .text-button", to: [CODE, EMAIL] },
  // Binding on the account page: the row's cancel control, then the bind button.
  { from: BIND_TELEGRAM, to: [cancelIn(telegramRow), BIND_TELEGRAM] },
  { from: BIND_WALLET, to: [cancelIn(walletRow), BIND_WALLET] },
  { from: ".account-telegram-actions button", when: (state) => telegramRow(state) !== null, to: [BIND_TELEGRAM] },
  { from: ".account-telegram-actions button", to: [BIND_WALLET] },
];

/** Where focus goes in each view when nothing more particular applies. */
const viewFallback: readonly Target[] = [TELEGRAM, GOOGLE, EMAIL, ACTIVE_PAGE];

function usable(element: Element | null): element is HTMLElement {
  return element instanceof HTMLElement && !(element as HTMLButtonElement).disabled;
}

function ruleFor(element: Element, state: AppState): FocusRule | null {
  // The account page's wait rows: tell the variant by the row the control sits in.
  if (element.closest(".account-telegram-actions")) {
    const row = element.closest(".account-telegram-actions");
    const telegram = telegramRow(state);
    const rules = focusTable.filter((rule) => rule.from === ".account-telegram-actions button");
    return telegram && row === document.querySelector(telegram) ? rules[0] : rules[1];
  }
  return focusTable.find((rule) => element.matches(rule.from) && (rule.when?.(state) ?? true)) ?? null;
}

function firstUsable(targets: readonly Target[], state: AppState): HTMLElement | null {
  for (const target of targets) {
    const selector = typeof target === "string" ? target : target(state);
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
    /** The control that last took focus. */
    focused: null as Element | null,
    /** Where focus was put for the user, until they act. */
    placed: null as HTMLElement | null,
    placing: false,
  });

  useEffect(() => {
    const noted = keeper.current;
    const onFocus = (event: FocusEvent) => {
      if (noted.placing || !(event.target instanceof Element)) return;
      // The sign-in question keeps its own focus; what the page had waits beneath it.
      if (event.target.closest("dialog")) return;
      noted.focused = event.target;
      noted.rule = ruleFor(event.target, latest.current);
      noted.placed = null;
    };
    const onAct = () => (noted.placed = null);
    document.addEventListener("focusin", onFocus);
    document.addEventListener("keydown", onAct, true);
    document.addEventListener("pointerdown", onAct, true);
    return () => {
      document.removeEventListener("focusin", onFocus);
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
    // When it closes, focus goes back to what had it, or where the table puts it.
    if (questionClosed && usable(noted.focused) && noted.focused.isConnected) {
      if (active !== noted.focused) {
        noted.placing = true;
        noted.focused.focus();
        noted.placing = false;
      }
      return;
    }
    // Until a control has had focus, the document's own focus at start stays.
    if (state.restoring || (noted.focused === null && !questionClosed)) return;
    // Lost only when a change removed or disabled the control that had it:
    // focus the user took away (a click on the background) stays away.
    const had = noted.focused;
    const lost = questionClosed || (had !== null && (!had.isConnected || !usable(had)));
    if (!lost && (active !== noted.placed || active === null)) return;
    const target = firstUsable([...(noted.rule?.to ?? []), ...viewFallback], state);
    if (target === null || target === active) return;
    noted.placing = true;
    target.focus();
    noted.placing = false;
    noted.placed = target;
    noted.focused = target;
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
