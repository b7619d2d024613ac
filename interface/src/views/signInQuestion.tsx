import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import type { Actions } from "./actions";
import type { AppState, SignInQuestion } from "../session/state";
import type { UserProfile } from "../service/records";
import { accountInFull, needsCarefulReading } from "./display";

/** How long the question must stand still, in front of the user, before it can be confirmed. */
export const QUESTION_SETTLE_MS = 1000;

export const CAREFUL_READING = "注意：该账号名称包含非英文字符，请仔细核对。";

/**
 * The question about a browser sign-in this window did not start: a modal
 * dialog in the middle of the window, where no control of the view was, so a
 * click meant for the page cannot answer it. Nothing unless one is loaded.
 */
export function signInQuestion(state: AppState, actions: Actions) {
  if (state.signInQuestion === null) return null;
  return <QuestionDialog question={state.signInQuestion} current={state.profile} actions={actions} />;
}

/**
 * True once `question` has been on screen for a second while the window has
 * focus. The second starts again when the window gains focus or becomes
 * visible (the click that brings the window forward must not confirm), and
 * for each newer question; a re-render of the same question keeps it.
 */
function useSettled(question: SignInQuestion): boolean {
  // Which question has stood still: a newer one is unsettled from its first render.
  const [settled, setSettled] = useState<SignInQuestion | null>(null);
  useEffect(() => {
    let timer: number | undefined;
    const hold = () => {
      window.clearTimeout(timer);
      timer = undefined;
      setSettled(null);
    };
    const start = () => {
      hold();
      if (document.visibilityState === "visible" && document.hasFocus()) {
        timer = window.setTimeout(() => setSettled(question), QUESTION_SETTLE_MS);
      }
    };
    const onVisibility = () => (document.visibilityState === "visible" ? start() : hold());
    start();
    window.addEventListener("focus", start);
    window.addEventListener("blur", hold);
    document.addEventListener("visibilitychange", onVisibility);
    return () => {
      window.clearTimeout(timer);
      window.removeEventListener("focus", start);
      window.removeEventListener("blur", hold);
      document.removeEventListener("visibilitychange", onVisibility);
    };
  }, [question]);
  return settled === question;
}

/** Tab and Shift+Tab go round the dialog's own controls. */
function keepTabInside(event: KeyboardEvent<HTMLDialogElement>) {
  if (event.key !== "Tab") return;
  const controls = [...event.currentTarget.querySelectorAll<HTMLButtonElement>("button:not(:disabled)")];
  if (controls.length === 0) return;
  const at = controls.indexOf(document.activeElement as HTMLButtonElement);
  const next = (at + (event.shiftKey ? -1 : 1) + controls.length) % controls.length;
  event.preventDefault();
  controls[at === -1 ? 0 : next].focus();
}

/** An account as the question shows it: in full, its internal id, and a warning when it needs one. */
function accountLines(profile: UserProfile) {
  return (
    <>
      <span>{`内部用户 ID ${profile.id}`}</span>
      {needsCarefulReading(profile) && <span className="sign-in-question-warning">{CAREFUL_READING}</span>}
    </>
  );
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
  const settled = useSettled(question);

  useLayoutEffect(() => {
    const element = dialog.current!;
    // Modal: the page beneath is dimmed, inert, and takes no click.
    element.showModal();
    cancel.current!.focus();
    return () => element.close();
  }, []);

  return (
    <dialog
      ref={dialog}
      className="sign-in-question"
      role="alertdialog"
      aria-labelledby="sign-in-question-title"
      // Escape reaches the dialog as a cancel request; it alone answers it.
      onCancel={(event) => {
        event.preventDefault();
        actions.cancelSignIn();
      }}
      onKeyDown={keepTabInside}
    >
      <div className="sign-in-question-account">
        <strong id="sign-in-question-title">{`要以 ${accountInFull(question.profile)} 登录吗？`}</strong>
        {accountLines(question.profile)}
      </div>
      {current && (
        <div className="sign-in-question-account">
          <span>{`这会替换当前登录的 ${accountInFull(current)}。`}</span>
          {accountLines(current)}
        </div>
      )}
      <div className="sign-in-question-actions">
        <button ref={cancel} className="sign-in-cancel" onClick={() => actions.cancelSignIn()}>
          取消
        </button>
        <button
          className="sign-in-confirm"
          disabled={!settled}
          onClick={() => {
            if (settled) actions.confirmSignIn(question);
          }}
        >
          确认登录
        </button>
      </div>
    </dialog>
  );
}
