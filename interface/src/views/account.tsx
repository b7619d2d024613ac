import type { LegacyAccount, UserProfile } from "../service/records";
import type { Actions } from "./actions";
import type { AppState } from "../session/state";
import { avatarLetter, formatDate, formatNumber, planOf, present, shortenAddress, walletOf } from "./display";

// The wait rows below the identity list, Telegram's first, each shown only
// while its wait has a link; both rows have one class, so a row is told by
// where it stands.
const showsTelegramWait = (state: AppState) => state.telegramWaiting && present(state.telegramLink);
const showsWalletWait = (state: AppState) => state.walletWaiting && present(state.walletLink);
const telegramWaitRow = (state: AppState) =>
  showsTelegramWait(state) ? ".identity-list + .account-telegram-actions" : null;
const walletWaitRow = (state: AppState) =>
  showsWalletWait(state) ? `${telegramWaitRow(state) ?? ".identity-list"} + .account-telegram-actions` : null;
const inRow = (row: (state: AppState) => string | null, control: string) => (state: AppState) => {
  const selector = row(state);
  return selector && `${selector} ${control}`;
};

/**
 * The controls of this page that focus can be handed to, as the markup below
 * renders them (keyboard.ts reads them). The identity rows carry no class of
 * their own: each is told by its logo. A wait row's controls depend on what
 * the state shows, and are null while the row is not shown.
 */
export const accountSelectors = {
  bindTelegram: ".identity-list article:has(.identity-logo.telegram) .identity-action",
  bindWallet: ".identity-list article:has(.identity-logo.wallet) .identity-action",
  /** Reopen, then cancel. */
  telegramWaitButtons: inRow(telegramWaitRow, "button"),
  telegramWaitCancel: inRow(telegramWaitRow, "button:last-child"),
  walletWaitButtons: inRow(walletWaitRow, "button"),
  walletWaitCancel: inRow(walletWaitRow, "button:last-child"),
} as const;

/** The workspace's account page: sign-in identities, plan, the legacy TQ account. */
export function accountPage(state: AppState, profile: UserProfile, actions: Actions) {
  return (
    <>
      <div className="page-heading">
        <div>
          <p className="page-kicker">ACCOUNT</p>
          <h1>账户中心</h1>
          <p>查看你的登录身份与原有账户</p>
        </div>
        <span className="environment-badge">统一账户</span>
      </div>
      <div className="account-page-grid">
        {identityPanel(state, profile, actions)}
        {legacyPanel(profile)}
      </div>
    </>
  );
}

function identityPanel(state: AppState, profile: UserProfile, actions: Actions) {
  const wallet = walletOf(profile);
  const linked = <b className="linked">已绑定</b>;
  return (
    <section className="account-panel identity-panel">
      <div className="panel-title">
        <div>
          <small>LOGIN IDENTITIES</small>
          <h2>登录身份</h2>
        </div>
        <span>安全连接</span>
      </div>
      <div className="identity-list">
        <article>
          <span className="identity-logo email">@</span>
          <div>
            <strong>邮箱</strong>
            <small>{present(profile.email) ? profile.email : "尚未绑定"}</small>
          </div>
          {present(profile.email) ? linked : <b className="pending">未绑定</b>}
        </article>
        <article>
          <span className="identity-logo telegram">✈</span>
          <div>
            <strong>Telegram</strong>
            <small>{present(profile.telegramId) ? `ID ${profile.telegramId}` : "尚未绑定"}</small>
          </div>
          {present(profile.telegramId) ? (
            linked
          ) : (
            <button className="identity-action" disabled={state.binding} onClick={() => actions.bindTelegram()}>
              绑定
            </button>
          )}
        </article>
        <article>
          <span className="identity-logo wallet">◇</span>
          <div>
            <strong>EVM 钱包</strong>
            <small>
              {present(wallet.value) ? `${shortenAddress(wallet.value)} · Chain ${wallet.chainId ?? ""}` : "尚未绑定"}
            </small>
          </div>
          {present(wallet.linked) ? (
            linked
          ) : (
            <button
              className="identity-action"
              disabled={state.binding || state.walletWaiting}
              onClick={() => actions.bindWallet()}
            >
              绑定
            </button>
          )}
        </article>
      </div>
      {showsTelegramWait(state) && (
        <div className="account-telegram-actions">
          <p role="status">{state.telegramStatus}</p>
          <button onClick={() => actions.reopen(state.telegramLink)}>重新打开 Telegram</button>
          <button onClick={() => actions.cancelTelegramWait()}>取消</button>
        </div>
      )}
      {showsWalletWait(state) && (
        <div className="account-telegram-actions">
          <p role="status">{state.walletStatus}</p>
          <button onClick={() => actions.reopen(state.walletLink)}>重新打开钱包页面</button>
          <button onClick={() => actions.cancelWalletWait()}>取消</button>
        </div>
      )}
      {present(state.errorMessage) && (
        <div className="error-message account-error" role="alert">
          {state.errorMessage}
        </div>
      )}
      {present(state.bindNotice) && (
        <div className="binding-success" role="status">
          {state.bindNotice}
        </div>
      )}
    </section>
  );
}

function legacyPanel(profile: UserProfile) {
  const plan = planOf(profile.access);
  const legacy = profile.legacyAccount;
  return (
    <section className="account-panel legacy-panel">
      <div className="panel-title">
        <div>
          <small>PLAN &amp; USAGE</small>
          <h2>套餐与额度</h2>
        </div>
        <span>{plan.badge}</span>
      </div>
      <div className="access-summary">
        <div>
          <span>当前套餐</span>
          <strong>{plan.name}</strong>
        </div>
        <div>
          <span>使用状态</span>
          <strong>{plan.usage}</strong>
        </div>
      </div>
      <p className="access-note">具体业务功能上线后，这里会按功能显示对应的使用额度。</p>
      <div className="legacy-section-title">
        <div>
          <small>TQ ACCOUNT</small>
          <h2>原有账户</h2>
        </div>
        {present(legacy) ? (
          <span className="linked-badge">已自动关联</span>
        ) : (
          <span className="pending-badge">尚未关联</span>
        )}
      </div>
      {present(legacy) ? legacyAccountBlocks(legacy) : emptyAccount()}
    </section>
  );
}

function legacyAccountBlocks(legacy: LegacyAccount) {
  return (
    <>
      <div className="legacy-user">
        <span>{avatarLetter(legacy.fullName, legacy.username)}</span>
        <div>
          <strong>
            {present(legacy.fullName) ? legacy.fullName : present(legacy.username) ? legacy.username : "TQ 用户"}
          </strong>
          <small>{present(legacy.username) ? `@${legacy.username}` : `旧用户 #${legacy.id}`}</small>
        </div>
      </div>
      <div className="legacy-stats">
        <div>
          <span>积分余额</span>
          <strong>{formatNumber(legacy.pointsBalance)}</strong>
        </div>
        <div>
          <span>VIP 到期</span>
          <strong>{formatDate(legacy.vipUntil)}</strong>
        </div>
        <div>
          <span>账户状态</span>
          <strong>{legacy.status}</strong>
        </div>
      </div>
      <p className="account-note">会员、积分和历史数据继续读取原有账户，不会被新登录系统覆盖。</p>
    </>
  );
}

function emptyAccount() {
  return (
    <div className="empty-account">
      <span>◎</span>
      <h3>暂未找到原有账户</h3>
      <p>通过已登记的 Telegram 账号登录后会自动关联。</p>
    </div>
  );
}
