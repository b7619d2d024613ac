import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { Actions } from "./actions";
import type { AppState, SignInQuestion } from "../session/state";
import type { UserProfile } from "../service/records";
import { identityInFull, looksLikeOther, nameParts, namesOf, unusualCharacters } from "./display";

/** How long the question must stand still, in front of the user, before it can be confirmed. */
export const QUESTION_SETTLE_MS = 1000;

export const LOADING_ACCOUNT = "正在加载账号信息…";
export const LOOKS_LIKE_CURRENT = "注意：该账号与当前登录的账号看起来相同，但不是同一个账号。";

/** The shell's word that the window is wholly covered (true) or seen again (false). */
export const WINDOW_OBSCURED_EVENT = "kova-window-obscured";

/**
 * The shell's last word, heard from start-up on: it speaks only when the
 * window's cover changes, so a question that opens over a covered window
 * must know what was said before it.
 */
let windowObscured = false;
if (typeof window !== "undefined") {
  window.addEventListener(
    WINDOW_OBSCURED_EVENT,
    (event) => {
      const covered = (event as CustomEvent<unknown>).detail;
      if (typeof covered === "boolean") windowObscured = covered;
    },
    true,
  );
}

/**
 * The question about a browser sign-in this window did not start: a modal
 * dialog in the middle of the window, where no control of the view was, so a
 * click meant for the page cannot answer it. It stands from the moment the
 * callback arrives, while the account loads, until it is answered: one dialog
 * for every question object in between, so the page never takes a click.
 */
export function signInQuestion(state: AppState, actions: Actions) {
  if (state.signInQuestion === null) return null;
  return (
    <QuestionDialog key="sign-in-question" question={state.signInQuestion} current={state.profile} actions={actions} />
  );
}

/** Keys as held down: the physical key where the engine names it. */
const keyOf = (event: KeyboardEvent) => event.code || event.key;

/**
 * What starts, restarts and holds the question's second. It runs while the
 * window is visible, has focus, is not covered (as the shell says) and no key
 * is down; each of these coming back, each key pressed or released, and each
 * newer question start it again. So typing that began elsewhere never runs
 * into the dialog: only a pause, then a deliberate key or click answers it.
 * The one key that is let through is Enter or Space on a usable 确认登录,
 * pressed once after the pause: it is the answer.
 */
class Settling {
  /** The question that has stood still, read when an answer comes. */
  settled: SignInQuestion | null = null;
  private question: SignInQuestion | null = null;
  private timer: number | undefined;
  private readonly held = new Set<string>();
  private answering: string | null = null;
  private obscured = windowObscured;

  constructor(private readonly changed: (settled: SignInQuestion | null) => void) {}

  ask(question: SignInQuestion) {
    this.question = question;
    this.restart();
  }

  accepts(question: SignInQuestion): boolean {
    return question.profile !== null && this.settled === question;
  }

  private hold() {
    window.clearTimeout(this.timer);
    this.timer = undefined;
    this.settled = null;
    this.changed(null);
  }

  private restart() {
    this.hold();
    const seen = document.visibilityState === "visible" && document.hasFocus() && !this.obscured;
    if (!seen || this.held.size > 0 || this.question === null) return;
    const question = this.question;
    this.timer = window.setTimeout(() => {
      this.settled = question;
      this.changed(question);
    }, QUESTION_SETTLE_MS);
  }

  /** Whether the key is the answer: Enter or Space, pressed anew, on 确认登录 once it takes one. */
  private answers(event: KeyboardEvent, confirm: Element | null) {
    const press = event.key === "Enter" || event.key === " ";
    const onConfirm = confirm !== null && event.target === confirm && document.activeElement === confirm;
    return press && !event.repeat && onConfirm && this.held.size === 0 && this.settled === this.question;
  }

  /** Subscribes to what moves the second; `dialog` gives the dialog and its 确认登录. */
  listen(dialog: () => HTMLDialogElement | null): () => void {
    const onKeyDown = (event: KeyboardEvent) => {
      const element = dialog();
      if (event.key === "Tab" && element) keepTabInside(event, element);
      if (this.answers(event, element?.querySelector(".sign-in-confirm") ?? null)) {
        this.answering = keyOf(event);
        return;
      }
      this.held.add(keyOf(event));
      this.hold();
    };
    const onKeyUp = (event: KeyboardEvent) => {
      const key = keyOf(event);
      if (key === this.answering) {
        this.answering = null;
        return;
      }
      this.held.delete(key);
      this.restart();
    };
    const onFocus = () => this.restart();
    // Keys released in another window never come back up here.
    const onBlur = () => {
      this.held.clear();
      this.answering = null;
      this.hold();
    };
    const onVisibility = () => (document.visibilityState === "visible" ? this.restart() : this.hold());
    const onObscured = (event: Event) => {
      const covered = (event as CustomEvent<unknown>).detail;
      if (typeof covered !== "boolean") return;
      this.obscured = covered;
      if (covered) this.hold();
      else this.restart();
    };
    // Capture on the window: every key, wherever focus is, before anything else sees it.
    window.addEventListener("keydown", onKeyDown, true);
    window.addEventListener("keyup", onKeyUp, true);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    window.addEventListener(WINDOW_OBSCURED_EVENT, onObscured);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.clearTimeout(this.timer);
      window.removeEventListener("keydown", onKeyDown, true);
      window.removeEventListener("keyup", onKeyUp, true);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener(WINDOW_OBSCURED_EVENT, onObscured);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }
}

/**
 * Tab and Shift+Tab go round the dialog's usable controls, or stay on the
 * dialog while it has none. Done before the key restarts the second, so that
 * Tab still reaches 确认登录 once it is usable, and focus stays on it (then
 * refusing) while the second runs again.
 */
function keepTabInside(event: KeyboardEvent, dialog: HTMLDialogElement) {
  event.preventDefault();
  const controls = [...dialog.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
  if (controls.length === 0) {
    dialog.focus();
    return;
  }
  const at = controls.indexOf(document.activeElement as HTMLButtonElement);
  const next = (at + (event.shiftKey ? -1 : 1) + controls.length) % controls.length;
  controls[at === -1 ? 0 : next].focus();
}

/** A name from the service, isolated from the sentence around it, with what must be looked at marked. */
function Name({ text }: { text: string }) {
  return (
    <bdi dir="ltr" className="question-name">
      {nameParts(text).map((part, index) =>
        part.kind === "plain" ? (
          part.text
        ) : (
          <mark key={index} className={part.kind === "hidden" ? "hidden-character" : "unusual-character"}>
            {part.text}
          </mark>
        ),
      )}
    </bdi>
  );
}

function AccountName({ profile }: { profile: UserProfile }) {
  const identity = identityInFull(profile);
  if (identity === null) return "TQ 用户";
  return (
    <>
      {identity.prefix}
      <Name text={identity.value} />
    </>
  );
}

/** "注意：该账号名称包含非英文字符：а (U+0430)、⟨U+200B⟩，请仔细核对。", or nothing when every character is plain. */
function CarefulReading({ profile }: { profile: UserProfile }) {
  const listed = unusualCharacters(...namesOf(profile));
  if (listed.length === 0) return null;
  return (
    <span className="sign-in-question-warning">
      注意：该账号名称包含非英文字符：
      {listed.map((character, index) => (
        <span key={character.code} className="listed-character">
          {index > 0 && "、"}
          <bdi dir="ltr">
            <mark className={character.hidden ? "hidden-character" : "unusual-character"}>{character.shown}</mark>
          </bdi>
          {!character.hidden && ` (${character.code})`}
        </span>
      ))}
      ，请仔细核对。
    </span>
  );
}

/** An account's internal id and, when it needs one, the warning about its characters. */
function accountLines(profile: UserProfile) {
  return (
    <>
      <span>
        内部用户 ID <Name text={String(profile.id)} />
      </span>
      <CarefulReading profile={profile} />
    </>
  );
}

/**
 * Whether the asked account is another than the signed-in one that reads like
 * it: the same confusable skeleton (found by the flow, through the shell), or
 * the same text once what cannot be seen is out (found here, should the shell
 * not have answered).
 */
function looksLikeCurrent(question: SignInQuestion, asked: UserProfile, current: UserProfile) {
  if (String(asked.id) === String(current.id)) return false;
  return question.looksLikeCurrent || looksLikeOther(asked, current);
}

/** The question as the markup below renders it (keyboard.ts reads it). */
export const signInQuestionSelectors = { dialog: "dialog.sign-in-question" } as const;

function QuestionDialog({
  question,
  current,
  actions,
}: {
  question: SignInQuestion;
  current: UserProfile | null;
  actions: Actions;
}) {
  const dialog = useRef<HTMLDialogElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  // Which question has stood still: a newer one is unsettled from its first render.
  const [settledQuestion, setSettledQuestion] = useState<SignInQuestion | null>(null);
  const [settling] = useState(() => new Settling(setSettledQuestion));
  const [confirmFocused, setConfirmFocused] = useState(false);
  const settled = settledQuestion === question;
  const asked = question.profile;
  const loading = asked === null;

  useLayoutEffect(() => {
    const element = dialog.current!;
    // Modal: the page beneath is dimmed, inert, and takes no click.
    element.showModal();
    return () => element.close();
  }, []);

  useEffect(() => settling.listen(() => dialog.current), [settling]);
  useEffect(() => settling.ask(question), [settling, question]);

  // Focus on 取消; on the dialog itself while the account loads and no button is usable.
  useLayoutEffect(() => {
    const element = dialog.current!;
    const active = document.activeElement;
    const focusInside = active !== null && active !== element && element.contains(active);
    if (loading && !(focusInside && !(active as HTMLButtonElement).disabled)) element.focus();
    if (!loading && !focusInside) cancel.current!.focus();
  }, [loading]);

  return (
    <dialog
      ref={dialog}
      className="sign-in-question"
      role="alertdialog"
      aria-labelledby="sign-in-question-title"
      aria-busy={loading}
      tabIndex={-1}
      // Escape reaches the dialog as a cancel request; it alone answers it.
      onCancel={(event) => {
        event.preventDefault();
        actions.cancelSignIn();
      }}
    >
      <div className="sign-in-question-account">
        {asked === null ? (
          <strong id="sign-in-question-title">{LOADING_ACCOUNT}</strong>
        ) : (
          <>
            <strong id="sign-in-question-title">
              要以 <AccountName profile={asked} /> 登录吗？
            </strong>
            {accountLines(asked)}
            {current && looksLikeCurrent(question, asked, current) && (
              <span className="sign-in-question-warning">{LOOKS_LIKE_CURRENT}</span>
            )}
          </>
        )}
      </div>
      {current && (
        <div className="sign-in-question-account">
          <span>
            这会替换当前登录的 <AccountName profile={current} />。
          </span>
          {accountLines(current)}
        </div>
      )}
      <div className="sign-in-question-actions">
        <button ref={cancel} className="sign-in-cancel" disabled={loading} onClick={() => actions.cancelSignIn()}>
          取消
        </button>
        <button
          className="sign-in-confirm"
          // Unsettled it takes no answer; it stays focusable only while it has focus, so a
          // keyboard user who reached it can wait out the second there.
          disabled={loading || (!settled && !confirmFocused)}
          aria-disabled={!settled || undefined}
          onFocus={() => setConfirmFocused(true)}
          onBlur={() => setConfirmFocused(false)}
          onClick={() => {
            if (settling.accepts(question)) actions.confirmSignIn(question);
          }}
        >
          确认登录
        </button>
      </div>
    </dialog>
  );
}
