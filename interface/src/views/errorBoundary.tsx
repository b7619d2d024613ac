import { Component, type ReactNode } from "react";
import { brandBlock } from "./frame";

export const VIEW_FAILED = "界面无法显示当前数据，请退出登录后重试";

interface Props {
  /** A new value (another profile, or none after signing out) shows the views again. */
  resetKey: unknown;
  signOut(): void;
  render(): ReactNode;
}

interface State {
  failed: boolean;
  resetKey: unknown;
}

/** Lets the views' functions run beneath the boundary, so what they throw is caught too. */
function Rendered({ render }: Pick<Props, "render">) {
  return render();
}

/**
 * Whatever the views throw while rendering leaves a window with the error line
 * and the header's sign-out button rather than a blank one.
 */
export class ViewErrorBoundary extends Component<Props, State> {
  state: State = { failed: false, resetKey: this.props.resetKey };

  static getDerivedStateFromError(): Partial<State> {
    return { failed: true };
  }

  static getDerivedStateFromProps(props: Props, state: State): Partial<State> | null {
    return props.resetKey === state.resetKey ? null : { failed: false, resetKey: props.resetKey };
  }

  render() {
    if (!this.state.failed) return <Rendered render={this.props.render} />;
    return (
      <main className="desktop-shell">
        <header className="app-header">
          {brandBlock()}
          <div className="header-actions">
            <button className="header-button" onClick={() => this.props.signOut()}>
              退出登录
            </button>
          </div>
        </header>
        <section className="main-content">
          <div className="error-message">{VIEW_FAILED}</div>
        </section>
      </main>
    );
  }
}
