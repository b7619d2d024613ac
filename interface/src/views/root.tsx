import { APP_VERSION, isProduction } from "../config";
import type { Actions } from "../session/actions";
import type { AppState } from "../session/state";
import type { ViewEnv } from "./display";
import { restoringView } from "./restoring";
import { signInView } from "./sign-in";
import { workspaceView } from "./workspace";

const buildEnv: ViewEnv = { isProduction, appVersion: APP_VERSION };

/** The one view that the state calls for: restoring, then workspace, else sign-in. */
export function renderApp(state: AppState, actions: Actions, env: ViewEnv = buildEnv) {
  if (state.restoring) return restoringView(env);
  if (state.profile) return workspaceView(state, state.profile, actions, env);
  return signInView(state, actions, env);
}
