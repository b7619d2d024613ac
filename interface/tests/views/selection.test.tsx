import { describe, expect, it } from "vitest";
import { fullProfile, state } from "./fixtures";
import { nodes, show } from "./render";

describe("view selection", () => {
  it.each([
    {
      name: "restoring with a profile shows the restoring view",
      s: state({ restoring: true, profile: fullProfile }),
      view: "restoring",
    },
    { name: "restoring without a profile shows the restoring view", s: state({ restoring: true }), view: "restoring" },
    { name: "no profile shows the sign-in view", s: state(), view: "sign-in" },
    { name: "a profile shows the workspace", s: state({ profile: fullProfile }), view: "workspace" },
  ])("$name", ({ s, view }) => {
    const { $ } = show(s);
    expect(!!$("section.session-restore")).toBe(view === "restoring");
    expect(!!$("section.main-content.auth-content")).toBe(view === "sign-in");
    expect(!!$("aside.sidebar:not(.auth-sidebar)")).toBe(view === "workspace");
  });

  it("every view is one main.desktop-shell that begins with the header and its brand block", () => {
    for (const s of [state({ restoring: true }), state(), state({ profile: fullProfile })]) {
      const { container, $, unmount } = show(s);
      expect(nodes(container)).toEqual(["main.desktop-shell"]);
      expect($("main")!.firstElementChild!.matches("header.app-header")).toBe(true);
      expect(nodes($("header > div.header-brand"))).toEqual(["span.brand-mark", "span", "span.edition"]);
      expect($("div.header-brand")!.textContent).toBe("KKovaMVP");
      unmount();
    }
  });

  it("the sign-in view has no sign-out button and no header actions", () => {
    const { $, queryByText } = show(state());
    expect($("div.header-actions")).toBeNull();
    expect(queryByText("退出登录")).toBeNull();
    expect(nodes($("header.app-header"))).toEqual(["div.header-brand", "span.header-status"]);
  });

  it("the restoring view: its status, spinner and texts", () => {
    const { $ } = show(state({ restoring: true }));
    expect(nodes($("span.header-status"))).toEqual(["i", '" 正在连接"']);
    expect(nodes($("section.session-restore"))).toEqual(["span.restore-spinner", "h1", "p"]);
    expect($("span.restore-spinner")!.childNodes).toHaveLength(0);
    expect($("section.session-restore h1")!.textContent).toBe("正在恢复登录状态");
    expect($("section.session-restore p")!.textContent).toBe("正在安全连接 TQ 云端服务…");
  });

  it("the workspace: header actions, sidebar, navigation and the page's blocks directly in the content", () => {
    const { $, $$ } = show(state({ profile: fullProfile }));
    expect(nodes($("div.header-actions"))).toEqual(["span.header-status", "button.header-button"]);
    expect($("button.header-button")!.textContent).toBe("退出登录");
    expect(nodes($("aside.sidebar > nav"))).toEqual([
      "p.nav-label",
      "button.nav-item.active",
      "p.nav-label.secondary",
      "button.nav-item",
      "div.account-summary",
    ]);
    expect($$("button.nav-item").map((b) => nodes(b))).toEqual([
      ["span.nav-icon", '"总览"'],
      ["span.nav-icon", '"账户中心"'],
    ]);
    expect($$(".nav-icon").map((s) => s.textContent)).toEqual(["⌂", "◎"]);
    expect(nodes($("div.sidebar-footer"))).toEqual(["i.status-dot", "span"]);
    expect($("div.sidebar-footer")!.textContent).toBe("系统运行正常");
    expect(nodes($("section.main-content"))).toEqual([
      "div.page-heading",
      "div.hero-panel",
      "div.service-grid",
      "div.info-strip",
    ]);
  });

  it.each([
    {
      page: "overview" as const,
      active: "⌂总览",
      blocks: ["div.page-heading", "div.hero-panel", "div.service-grid", "div.info-strip"],
    },
    { page: "account" as const, active: "◎账户中心", blocks: ["div.page-heading", "div.account-page-grid"] },
  ])("page $page: its navigation item is active and its blocks are shown", ({ page, active, blocks }) => {
    const { $, $$ } = show(state({ profile: fullProfile, page }));
    expect($$("button.nav-item.active").map((b) => b.textContent)).toEqual([active]);
    expect(nodes($("section.main-content"))).toEqual(blocks);
  });
});
