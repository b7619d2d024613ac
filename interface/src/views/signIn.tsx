import type { Actions } from "./actions";
import type { AppState } from "../session/state";
import { environmentText, present, type ViewEnv } from "./display";
import { brandBlock } from "./frame";
import { updateNotice } from "./updateNotice";

/**
 * The controls and lines of this view that focus can be handed to, as the
 * markup below renders them (keyboard.ts reads them). The Telegram and wallet
 * waits share their row's class and differ by the section they sit in.
 */
export const signInSelectors = {
  telegram: ".telegram-button",
  /** The Telegram wait's reopen and cancel buttons; the cancel comes last. */
  telegramWaitButtons: ".recommended-login .telegram-actions button",
  telegramWaitCancel: ".recommended-login .telegram-actions button:last-child",
  telegramStatus: ".recommended-login > p[role=status]",
  google: ".google-button",
  email: "input[type=email]",
  code: "input[autocomplete=one-time-code]",
  /** Sends the code, or signs in with it once it was sent. */
  submit: "form .primary-button",
  resend: "form .text-button",
  notice: ".success-message",
  error: ".error-message",
  wallet: ".wallet-button",
  walletWaitButtons: ".social-login .telegram-actions button",
  walletWaitCancel: ".social-login .telegram-actions button:last-child",
  walletStatus: ".social-login > p[role=status]",
} as const;

/** Shown when nobody is signed in: the four ways in. */
export function signInView(state: AppState, actions: Actions, env: ViewEnv) {
  return (
    <main className="desktop-shell">
      <header className="app-header">
        {brandBlock()}
        <span className="header-status">
          <i></i> {environmentText(env, "signInStatus")}
        </span>
      </header>
      <div className="workspace">
        <aside className="sidebar auth-sidebar">
          <nav>
            <p className="nav-label">开始使用</p>
            <button className="nav-item active">
              <span className="nav-icon" aria-hidden="true">
                →
              </span>
              账号登录
            </button>
            <div className="sidebar-note">
              <strong>你的平台，你的数据</strong>
              <p>账号与业务数据保存在自己的 MySQL 中。</p>
            </div>
          </nav>
          <div className="sidebar-footer">
            <i className="status-dot"></i>
            <span>服务已就绪</span>
          </div>
        </aside>
        <section className="main-content auth-content">
          <div className="page-heading">
            <div>
              <p className="page-kicker">YOUR CRYPTO WORKSPACE</p>
              <h1>开始使用 Kova</h1>
              <p>一个入口，连接你的 Crypto 工作流</p>
            </div>
            <span className="environment-badge">{environmentText(env, "signInBadge")}</span>
          </div>
          <div className="auth-card">
            {formSide(state, actions)}
            {messageSide()}
          </div>
          {updateNotice(state, actions)}
          <p className="privacy-note">
            {"Kova Desktop MVP "}
            {env.appVersion}
            {" · "}
            {environmentText(env, "signInFooter")}
          </p>
        </section>
      </div>
    </main>
  );
}

function formSide(state: AppState, actions: Actions) {
  const anyChallengeWaiting = state.telegramWaiting || state.walletWaiting;
  return (
    <div className="auth-form-side">
      <h2>登录即创建账号</h2>
      <p className="form-hint">第一次使用会自动创建 Kova 账号，不需要单独注册。</p>
      <section className="recommended-login">
        <div>
          <strong>Telegram</strong>
          <span>推荐</span>
        </div>
        <button
          className="telegram-button"
          type="button"
          disabled={state.telegramWaiting}
          onClick={() => actions.signInWithTelegram()}
        >
          <b aria-hidden="true">✈</b>
          {state.telegramWaiting ? "等待 Telegram 确认…" : "使用 Telegram 继续"}
        </button>
        <small>适合 Crypto 用户，确认一次即可登录。</small>
        {present(state.telegramStatus) && (
          <p role="status" tabIndex={-1}>
            {state.telegramStatus}
          </p>
        )}
        {state.telegramWaiting && present(state.telegramLink) && (
          <div className="telegram-actions">
            <button type="button" onClick={() => actions.reopen(state.telegramLink)}>
              重新打开 Telegram
            </button>
            <button type="button" onClick={() => actions.cancelTelegramWait()}>
              取消等待
            </button>
          </div>
        )}
      </section>
      <div className="login-divider">
        <span>其他登录方式</span>
      </div>
      <button
        className="google-button"
        type="button"
        disabled={state.googleWaiting || anyChallengeWaiting}
        onClick={() => actions.startGoogleSignIn()}
      >
        <b aria-hidden="true">G</b>
        {state.googleWaiting ? "等待 Google 授权…" : "使用 Google 继续"}
      </button>
      <div className="email-login-label">
        <strong>使用邮箱验证码</strong>
        <small>新邮箱会自动创建账号</small>
      </div>
      {emailForm(state, actions)}
      <div className="social-login">
        <button
          className="wallet-button"
          type="button"
          disabled={anyChallengeWaiting}
          onClick={() => actions.signInWithWallet()}
        >
          <b aria-hidden="true">◇</b>
          {state.walletWaiting ? "等待钱包签名…" : "使用 EVM 钱包继续"}
        </button>
        {present(state.walletStatus) && (
          <p role="status" tabIndex={-1}>
            {state.walletStatus}
          </p>
        )}
        {state.walletWaiting && present(state.walletLink) && (
          <div className="telegram-actions">
            <button type="button" onClick={() => actions.reopen(state.walletLink)}>
              重新打开钱包页面
            </button>
            <button type="button" onClick={() => actions.cancelWalletWait()}>
              取消等待
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

function emailForm(state: AppState, actions: Actions) {
  const primaryText = state.emailBusy ? "正在处理…" : state.codeSent ? "确认登录" : "发送验证码";
  return (
    <form onSubmit={(event) => actions.submitEmailForm(event)}>
      <label>
        邮箱
        <input
          type="email"
          value={state.emailInput}
          required
          placeholder="name@example.com"
          onChange={(event) => actions.setEmailInput(event.target.value)}
        />
      </label>
      {state.codeSent && (
        <label>
          验证码
          <input
            value={state.codeInput}
            inputMode="numeric"
            autoComplete="one-time-code"
            placeholder="输入 6 位验证码"
            required
            onChange={(event) => actions.setCodeInput(event.target.value)}
          />
        </label>
      )}
      {present(state.errorMessage) && (
        <div className="error-message" role="alert" tabIndex={-1}>
          {state.errorMessage}
        </div>
      )}
      {present(state.noticeMessage) && (
        <div className="success-message" role="status" tabIndex={-1}>
          {state.noticeMessage}
        </div>
      )}
      {state.codeSent && (
        <button
          className="text-button"
          type="button"
          disabled={state.emailBusy || state.resendSeconds > 0}
          onClick={() => actions.sendEmailCode()}
        >
          {state.resendSeconds > 0 ? `${state.resendSeconds} 秒后可重新发送` : "重新发送验证码"}
        </button>
      )}
      <button className="primary-button" type="submit" disabled={state.emailBusy}>
        {primaryText}
      </button>
    </form>
  );
}

function messageSide() {
  return (
    <div className="auth-message">
      <div className="message-graphic">
        <span>K</span>
      </div>
      <h3>一个账号，连接所有入口</h3>
      <p>Telegram、邮箱、Google 与钱包最终都归属于同一个 Kova 账户。</p>
      <ul>
        <li>
          <i></i>
          {" 登录即注册"}
        </li>
        <li>
          <i></i>
          {" 无需记忆密码"}
        </li>
        <li>
          <i></i>
          {" 数据由 Kova 自主管理"}
        </li>
      </ul>
    </div>
  );
}
