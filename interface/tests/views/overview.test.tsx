import { describe, expect, it } from "vitest";
import { fullProfile, state } from "./fixtures";
import { nodes, show } from "./render";

describe("overview page", () => {
  it("heading, hero panel, the three fixed service cards and the info strip", () => {
    const { $, $$ } = show(state({ profile: fullProfile, helloMessage: "你好，林晓" }));
    expect(nodes($(".page-heading"))).toEqual(["div", "span.environment-badge"]);
    expect(nodes($(".page-heading > div"))).toEqual(["p.page-kicker", "h1", "p"]);
    expect($(".page-heading > div")!.textContent).toBe("KOVA WORKSPACE总览欢迎回到 Kova 工作台");
    expect(nodes($("div.hero-panel"))).toEqual(["div.hero-copy", "div.hero-visual"]);
    expect(nodes($("div.hero-copy"))).toEqual(["span.connected-label", "h2", "p"]);
    expect(nodes($("span.connected-label"))).toEqual(["i", '" 框架已连接"']);
    expect($("div.hero-copy h2")!.textContent).toBe("你好，林晓");
    expect($("div.hero-copy p")!.textContent).toBe("桌面端、认证、权限校验、业务 API 与 MySQL 已完整跑通。");
    expect(nodes($("div.hero-visual"))).toEqual(["span", "small"]);
    expect($("div.hero-visual")!.textContent).toBe("KREADY");
    expect($$("div.service-grid > article").map((card) => nodes(card))).toEqual(
      Array(3).fill(["span.service-icon", "div", "i.ok-dot"]),
    );
    expect($$("div.service-grid > article").map((card) => card.textContent)).toEqual([
      "ID身份认证已连接",
      "API业务接口运行正常",
      "DB数据存储MySQL",
    ]);
    expect($$("div.info-strip > div").map((cell) => nodes(cell))).toEqual(Array(3).fill(["span", "strong"]));
    expect($$("div.info-strip > div").map((cell) => [...cell.children].map((c) => c.textContent))).toEqual([
      ["账号", fullProfile.email],
      ["内部用户 ID", "10422"],
      ["版本", "Kova Desktop MVP 0.9.1"],
    ]);
  });

  it("an empty hello message leaves the heading empty", () => {
    const { $ } = show(state({ profile: fullProfile }));
    expect($("div.hero-copy h2")!.textContent).toBe("");
  });

  it("has no error line", () => {
    const { $, queryByText } = show(state({ profile: fullProfile, errorMessage: "无法打开下载页面，请稍后重试" }));
    expect($(".error-message")).toBeNull();
    expect(queryByText("无法打开下载页面，请稍后重试")).toBeNull();
  });

  it.each(["overview", "account"] as const)(
    "a sign-in that could not be kept is said on the %s page, above it",
    (page) => {
      const warning = "无法保存登录状态，下次启动需要重新登录。";
      const { $ } = show(state({ profile: fullProfile, page, storageWarning: warning }));
      expect($(".main-content > .storage-warning[role=alert]")!.textContent).toBe(warning);
    },
  );
});
