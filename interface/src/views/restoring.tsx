import { environmentText, type ViewEnv } from "./display";
import { brandBlock } from "./frame";

/** Shown while the stored sign-in is being restored. */
export function restoringView(env: ViewEnv) {
  return (
    <main className="desktop-shell">
      <header className="app-header">
        {brandBlock()}
        <span className="header-status">
          <i></i>
          {environmentText(env, "restoringStatus")}
        </span>
      </header>
      <section className="session-restore">
        <span className="restore-spinner"></span>
        <h1>正在恢复登录状态</h1>
        <p>正在安全连接 TQ 云端服务…</p>
      </section>
    </main>
  );
}
