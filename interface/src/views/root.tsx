import { APP_VERSION, isProduction } from "../config";
import type { AppState } from "../session/state";
import type { Actions } from "./actions";
import type { ViewEnv } from "./display";
import { ViewErrorBoundary } from "./errorBoundary";
import { restoringView } from "./restoring";
import { signInView } from "./signIn";
import { signInQuestion } from "./signInQuestion";
import { workspaceView } from "./workspace";

const buildEnv: ViewEnv = { isProduction, appVersion: APP_VERSION };

/** The one view that the state calls for: restoring, then workspace, else sign-in. */
export function renderApp(state: AppState, actions: Actions, env: ViewEnv = buildEnv) {
  if (state.restoring) return restoringView(env);
  const view = state.profile ? workspaceView(state, state.profile, actions, env) : signInView(state, actions, env);
  // The question stands over either view, and waits out the restoring view.
  return (
    <>
      {view}
      {signInQuestion(state, actions)}
    </>
  );
}

/** The views inside the error boundary; a new profile or signing out tries them again. */
export function renderGuarded(state: AppState, actions: Actions, env: ViewEnv = buildEnv) {
  return (
    <ViewErrorBoundary
      resetKey={state.profile}
      signOut={() => actions.signOut()}
      render={() => renderApp(state, actions, env)}
    />
  );
}
