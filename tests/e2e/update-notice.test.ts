import { machine } from "node:os";
import { describe, expect, it } from "vitest";
import { openedAddresses } from "./harness/browser";
import { SERVICE, useDevService } from "./harness/devservice";
import { useKova } from "./harness/kova";
import { waitFor } from "./harness/wait";

// The download address names what the client asked for, so the opened
// address proves the query the real window sent.
const service = useDevService({
  release: {
    latestVersion: "0.9.2",
    notes: "修复了登录状态恢复的问题。",
    downloadUrl: "https://github.com/tqharbor/kova-desktop/releases/latest?asset={platform}-{arch}",
    mandatory: false,
  },
});
const kova = useKova();
const NOTICE = "aside.update-notice";
const DOWNLOAD_PAGE = `https://github.com/tqharbor/kova-desktop/releases/latest?asset=linux-${machine()}`;

/** A session token of the service, as a finished e-mail sign-in leaves it. */
async function sessionToken(email: string): Promise<string> {
  const post = (path: string, body: unknown) =>
    fetch(`${SERVICE}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
    });
  await post("/api/auth/email-otp/send-verification-otp", { email, type: "sign-in" });
  const otp = await service.latestCode(email);
  const reply = await post("/api/auth/sign-in/email-otp", { email, otp, name: "ada" });
  return ((await reply.json()) as { token: string }).token;
}

const noticeGone = () =>
  waitFor(async () => (await kova.page.findAll(NOTICE)).length === 0, { message: "the notice is still shown" });

describe("the update notice", () => {
  it("shows in the sign-in view, and 前往更新 hands the download page to the opener", async () => {
    await kova.client.start();
    await kova.page.find("form input[type=email]");
    expect(await kova.page.text(`${NOTICE} strong`)).toBe("发现新版本 0.9.2");
    expect(await kova.page.text(`${NOTICE} span`)).toBe("修复了登录状态恢复的问题。");
    // It sits under the sign-in card, below the fold of the default window.
    await kova.client.driver.executeScript(
      "document.querySelector(arguments[0]).scrollIntoView({ block: 'end' })",
      NOTICE,
    );
    await kova.screenshot("update-1-sign-in");

    await kova.page.click(`${NOTICE} button:not(.update-later)`);
    await waitFor(async () => openedAddresses(kova.client.home).length > 0, { message: "nothing reached the opener" });
    expect(openedAddresses(kova.client.home)).toEqual([DOWNLOAD_PAGE]);
    expect(await kova.page.findAll(".error-message")).toHaveLength(0);
    expect(await kova.page.findAll(NOTICE)).toHaveLength(1);
  });

  it("shows in the workspace; 稍后 hides it on every view until the next start", async () => {
    await kova.client.start();
    await kova.storage.set("tq.session-token", await sessionToken("ada@example.com"));
    await kova.client.restart();
    await kova.page.find("button.header-button", 15_000);
    await kova.page.find(`section.main-content > ${NOTICE}`);
    await kova.screenshot("update-2-overview");
    await kova.page.click("aside.sidebar button.nav-item:nth-of-type(2)");
    await kova.page.find(".identity-list");
    expect(await kova.page.findAll(`section.main-content > ${NOTICE}`)).toHaveLength(1);

    await kova.page.click(`${NOTICE} button.update-later`);
    await noticeGone();
    await kova.screenshot("update-3-account-put-off");
    await kova.page.click("aside.sidebar button.nav-item:nth-of-type(1)");
    await kova.page.find(".hero-panel");
    expect(await kova.page.findAll(NOTICE)).toHaveLength(0);
    await kova.page.click("button.header-button");
    await kova.page.find("form input[type=email]");
    expect(await kova.page.findAll(NOTICE)).toHaveLength(0);
    await kova.screenshot("update-4-sign-in-put-off");

    await kova.client.restart();
    await kova.page.find("form input[type=email]");
    await kova.page.find(NOTICE);
    expect(openedAddresses(kova.client.home)).toEqual([]);
  });
});
