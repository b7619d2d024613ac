import type { Actions } from "../session/actions";
import type { AppState } from "../session/state";

export function renderApp(_state: AppState, _actions: Actions) {
  return (
    <main className="desktop-shell">
      <header className="app-header">
        <div className="header-brand">
          <span className="brand-mark">K</span>
          <span>Kova</span>
          <span className="edition">MVP</span>
        </div>
        <span className="header-status">
          <i></i> 正在连接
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
