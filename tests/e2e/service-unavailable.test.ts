// A service that cannot be reached, or that stops answering, is said in the
// interface's language and never holds the window for good.
import { describe, expect, it } from "vitest";
import { useDevService } from "./harness/devservice";
import { submitEmailCode } from "./harness/flows";
import { useKova } from "./harness/kova";
import { trace, waitFor } from "./harness/wait";

const service = useDevService();
const kova = useKova();

const EMAIL = "grace.hopper@example.com";
const UNAVAILABLE = "服务暂时不可用，请检查网络或后端服务状态";
const RESTORE_UNREACHABLE = "暂时无法连接云端服务，已保留登录状态，请稍后重新打开应用";
const SESSION_KEY = "tq.session-token";
/** The interface's time limit for one request. */
const REQUEST_LIMIT_MS = 20_000;

const errorLine = () => kova.page.text(".error-message");

describe("a service out of reach", () => {
  it("with the service down, asking for a code says so in Chinese", async () => {
    await service.stop();
    try {
      await kova.client.start();
      await kova.page.type("form input[type=email]", EMAIL);
      await kova.page.click("button.primary-button");
      await waitFor(async () => (await errorLine()) === UNAVAILABLE, { message: "no unavailable text" });
      expect(await kova.page.text("button.primary-button")).toBe("发送验证码");
      await kova.screenshot("unavailable-send-code");
    } finally {
      await service.start();
    }
  });

  it("a stopped service holds the restore only until the time limit, and the sign-in stays for the next start", async () => {
    await kova.client.start();
    await submitEmailCode(kova, service, EMAIL);
    await kova.page.find("button.header-button", 15_000);
    const token = (await kova.storage.read())[SESSION_KEY];
    expect(token).toBeTruthy();

    service.pause();
    try {
      await kova.client.restart();
      const loaded = Date.now();
      await kova.page.find(".session-restore");
      await kova.page.find("form input[type=email]", REQUEST_LIMIT_MS + 15_000);
      const restoreMs = Date.now() - loaded;
      trace("restore ended after", loaded);
      // The restore's request went out after the document loaded.
      expect(restoreMs).toBeGreaterThanOrEqual(REQUEST_LIMIT_MS - 1000);
      expect(await errorLine()).toBe(RESTORE_UNREACHABLE);
      expect((await kova.storage.read())[SESSION_KEY]).toBe(token);
      await kova.screenshot("unavailable-restore-ended");
    } finally {
      service.resume();
    }

    // The service answers again: the next start is signed in.
    await kova.client.restart();
    await kova.page.find("button.header-button", 15_000);
  }, 120_000);
});
