import { describe, expect, it } from "vitest";
import { fullProfile, localEnv, productionEnv, state } from "./fixtures";
import { nodes, show } from "./render";

const views = {
  restoring: state({ restoring: true }),
  signIn: state(),
  overview: state({ profile: fullProfile }),
  account: state({ profile: fullProfile, page: "account" }),
};

describe("environment texts", () => {
  it.each([
    {
      env: productionEnv,
      restoring: ["i", '" 正在连接"'],
      signIn: ["i", '" "', '"正式环境"'],
      workspace: ["i", '" "', '"云端服务已连接"'],
      overviewBadge: "PRODUCTION",
      footer: ['"Kova Desktop MVP "', '"0.9.1"', '" · "', '"正式服务环境"'],
    },
    {
      env: localEnv,
      restoring: ["i", '" 正在连接"'],
      signIn: ["i", '" "', '"本地环境"'],
      workspace: ["i", '" "', '"本地服务已连接"'],
      overviewBadge: "LOCAL ENVIRONMENT",
      footer: ['"Kova Desktop MVP "', '"0.9.1"', '" · "', '"本地开发环境"'],
    },
  ])("isProduction $env.isProduction", ({ env, restoring, signIn, workspace, overviewBadge, footer }) => {
    const status = (s: keyof typeof views) => {
      const { $, unmount } = show(views[s], env);
      const result = {
        status: nodes($("span.header-status")),
        badge: $("span.environment-badge")?.textContent,
        footer: nodes($("p.privacy-note")),
      };
      unmount();
      return result;
    };
    expect(status("restoring").status).toEqual(restoring);
    expect(status("signIn")).toEqual({ status: signIn, badge: "SELF-HOSTED", footer });
    expect(status("overview")).toEqual({ status: workspace, badge: overviewBadge, footer: [] });
    expect(status("account")).toEqual({ status: workspace, badge: "统一账户", footer: [] });
  });

  it("the overview shows the version it is given", () => {
    const { $$ } = show(views.overview, { isProduction: false, appVersion: "1.2.3" });
    expect($$("div.info-strip strong")[2].textContent).toBe("Kova Desktop MVP 1.2.3");
  });
});
