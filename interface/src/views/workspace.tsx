import type { UserProfile } from "../service/records";
import type { Actions } from "./actions";
import type { AppState } from "../session/state";
import { accountPage } from "./account";
import { accountLabel, avatarLetter, environmentText, present, type ViewEnv } from "./display";
import { brandBlock } from "./frame";
import { overviewPage } from "./overview";
import { updateNotice } from "./updateNotice";

/** What focus can be handed to here, as the markup below renders it (keyboard.ts reads it). */
export const workspaceSelectors = {
  /** The page shown: its sidebar entry. */
  activePage: ".nav-item.active",
} as const;

/** Shown while signed in: the sidebar and the overview or account page. */
export function workspaceView(state: AppState, profile: UserProfile, actions: Actions, env: ViewEnv) {
  return (
    <main className="desktop-shell">
      <header className="app-header">
        {brandBlock()}
        <div className="header-actions">
          <span className="header-status">
            <i></i> {environmentText(env, "workspaceStatus")}
          </span>
          <button className="header-button" onClick={() => actions.signOut()}>
            退出登录
          </button>
        </div>
      </header>
      <div className="workspace">
        <aside className="sidebar">
          <nav>
            <p className="nav-label">工作台</p>
            <button
              className={state.page === "overview" ? "nav-item active" : "nav-item"}
              onClick={() => actions.setPage("overview")}
            >
              <span className="nav-icon" aria-hidden="true">
                ⌂
              </span>
              总览
            </button>
            <p className="nav-label secondary">账户</p>
            <button
              className={state.page === "account" ? "nav-item active" : "nav-item"}
              onClick={() => actions.setPage("account")}
            >
              <span className="nav-icon" aria-hidden="true">
                ◎
              </span>
              账户中心
            </button>
            <div className="account-summary">
              <span className="account-avatar">{avatarLetter(profile.name, profile.email)}</span>
              <div>
                <strong>{present(profile.name) ? profile.name : "TQ 用户"}</strong>
                <small>{accountLabel(profile)}</small>
              </div>
            </div>
          </nav>
          <div className="sidebar-footer">
            <i className="status-dot"></i>
            <span>系统运行正常</span>
          </div>
        </aside>
        <section className="main-content">
          {updateNotice(state, actions)}
          {present(state.storageWarning) && (
            <div className="error-message storage-warning" role="alert">
              {state.storageWarning}
            </div>
          )}
          {state.page === "overview" ? overviewPage(state, profile, env) : accountPage(state, profile, actions)}
        </section>
      </div>
    </main>
  );
}
