import type { Actions } from "./actions";
import type { AppState } from "../session/state";
import { accountLabel } from "./display";

/** The question about a browser sign-in this window did not start; nothing unless one is loaded. */
export function signInQuestion(state: AppState, actions: Actions) {
  const question = state.signInQuestion;
  if (question === null) return null;
  return (
    <div className="sign-in-question" role="alert">
      <div>
        <strong>{`要以 ${accountLabel(question.profile)} 登录吗？`}</strong>
        {state.profile && <span>{`这会替换当前登录的 ${accountLabel(state.profile)}。`}</span>}
      </div>
      <button onClick={() => actions.confirmSignIn()}>确认登录</button>
      <button className="sign-in-cancel" onClick={() => actions.cancelSignIn()}>
        取消
      </button>
    </div>
  );
}
