import type { UserProfile } from "../service/records";
import type { AppState } from "../session/state";
import { accountLabel, environmentText, type ViewEnv } from "./display";

const serviceCards = [
  { icon: "ID", label: "身份认证", value: "已连接" },
  { icon: "API", label: "业务接口", value: "运行正常" },
  { icon: "DB", label: "数据存储", value: "MySQL" },
] as const;

/** The workspace's first page: fixed service cards and the account's facts. */
export function overviewPage(state: AppState, profile: UserProfile, env: ViewEnv) {
  const infoCells = [
    { label: "账号", value: accountLabel(profile) },
    { label: "内部用户 ID", value: String(profile.id) },
    { label: "版本", value: `Kova Desktop MVP ${env.appVersion}` },
  ];
  return (
    <>
      <div className="page-heading">
        <div>
          <p className="page-kicker">KOVA WORKSPACE</p>
          <h1>总览</h1>
          <p>欢迎回到 Kova 工作台</p>
        </div>
        <span className="environment-badge">{environmentText(env, "overviewBadge")}</span>
      </div>
      <div className="hero-panel">
        <div className="hero-copy">
          <span className="connected-label">
            <i></i>
            {" 框架已连接"}
          </span>
          <h2>{state.helloMessage}</h2>
          <p>桌面端、认证、权限校验、业务 API 与 MySQL 已完整跑通。</p>
        </div>
        <div className="hero-visual">
          <span>K</span>
          <small>READY</small>
        </div>
      </div>
      <div className="service-grid">
        {serviceCards.map((card) => (
          <article key={card.icon}>
            <span className="service-icon">{card.icon}</span>
            <div>
              <small>{card.label}</small>
              <strong>{card.value}</strong>
            </div>
            <i className="ok-dot"></i>
          </article>
        ))}
      </div>
      <div className="info-strip">
        {infoCells.map((cell) => (
          <div key={cell.label}>
            <span>{cell.label}</span>
            <strong>{cell.value}</strong>
          </div>
        ))}
      </div>
    </>
  );
}
