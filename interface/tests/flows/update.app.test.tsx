import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { http, HttpResponse } from "msw";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import App from "../../src/App";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { release as offered } from "../views/fixtures";
import { server, useNetwork } from "../support/network";
import { installBridgeSpy, installQuietShell } from "../support/shell";

useNetwork();
beforeEach(installQuietShell);
afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__kova;
});

/** The service at start: the release reply, and a sign-in for a stored session token. */
function service(reply: () => Response): { releaseAsks: number } {
  const seen = { releaseAsks: 0 };
  server.use(
    http.get(`${API_BASE}/v1/client/releases/latest`, () => {
      seen.releaseAsks++;
      return reply();
    }),
    http.get(`${AUTH_BASE}/api/auth/token`, () => HttpResponse.json({ token: "a-1" })),
    http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
    http.get(`${API_BASE}/v1/me`, () => HttpResponse.json({ id: 1, email: "ada@example.com" })),
  );
  return seen;
}

function start() {
  return render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

/** Lets the answered check reach the screen, then answers the notice (or null). */
async function settledNotice(container: HTMLElement, seen: { releaseAsks: number }) {
  await waitFor(() => expect(seen.releaseAsks).toBe(1));
  await new Promise((resolve) => setTimeout(resolve, 50));
  return container.querySelector("aside.update-notice");
}

const buttonTexts = (notice: Element | null) => [...notice!.querySelectorAll("button")].map((b) => b.textContent);

describe("the update notice in App, from the service's reply", () => {
  it.each([
    { name: "optional, with a download address: both buttons", release: offered, buttons: ["前往更新", "稍后"] },
    {
      name: "mandatory, with a download address: no 稍后",
      release: { ...offered, mandatory: true },
      buttons: ["前往更新"],
    },
    {
      name: "mandatory, no download address: no button at all",
      release: { ...offered, mandatory: true, downloadUrl: null },
      buttons: [],
    },
    {
      name: "optional, no download address: only 稍后",
      release: { ...offered, downloadUrl: undefined },
      buttons: ["稍后"],
    },
    { name: "updateAvailable false: no notice", release: { ...offered, updateAvailable: false }, buttons: null },
  ])("$name", async ({ release, buttons }) => {
    const seen = service(() => HttpResponse.json(release));
    const { container } = start();
    await screen.findByRole("textbox");
    const notice = await settledNotice(container, seen);
    if (buttons === null) {
      expect(notice).toBeNull();
    } else {
      expect(notice).not.toBeNull();
      expect(notice!.querySelector("strong")).toHaveTextContent("发现新版本 0.10.0");
      expect(buttonTexts(notice)).toEqual(buttons);
    }
  });

  it.each([
    { name: "refused", reply: () => HttpResponse.json({ message: "Service unavailable" }, { status: 503 }) },
    { name: "unparsable", reply: () => new HttpResponse("<html>bad gateway</html>", { status: 200 }) },
    { name: "not an object", reply: () => HttpResponse.json([offered]) },
    { name: "JSON null", reply: () => HttpResponse.json(null) },
  ])("$name reply: no notice, no error line, no second ask", async ({ reply }) => {
    const seen = service(reply);
    const { container } = start();
    await screen.findByRole("textbox");
    expect(await settledNotice(container, seen)).toBeNull();
    expect(container.querySelector(".error-message")).toBeNull();
    expect(seen.releaseAsks).toBe(1);
  });
});

describe("the notice's buttons in App", () => {
  it("前往更新 hands the download address to the shell; the notice and the empty error line stay", async () => {
    service(() => HttpResponse.json(offered));
    const invoke = installBridgeSpy(async () => null);
    const { container } = start();
    await userEvent.click(await screen.findByRole("button", { name: "前往更新" }));
    await waitFor(() => expect(invoke).toHaveBeenCalledWith("open-address", "open", { url: offered.downloadUrl }));
    expect(container.querySelector("aside.update-notice")).not.toBeNull();
    expect(container.querySelector(".error-message")).toBeNull();
  });

  it("when the shell refuses the address, the sign-in view says so and keeps the notice", async () => {
    service(() => HttpResponse.json(offered));
    installBridgeSpy(() => Promise.reject("this address may not be opened"));
    const { container } = start();
    await userEvent.click(await screen.findByRole("button", { name: "前往更新" }));
    await waitFor(() =>
      expect(container.querySelector(".error-message")).toHaveTextContent("无法打开下载页面，请稍后重试"),
    );
    expect(container.querySelector("aside.update-notice")).not.toBeNull();
  });

  it("signed in at start: shown on both workspace pages and again after signing out, from one ask", async () => {
    window.localStorage.setItem("tq.session-token", "s-1");
    const seen = service(() => HttpResponse.json(offered));
    const user = userEvent.setup();
    const { container } = start();
    await screen.findByRole("button", { name: "退出登录" });
    await waitFor(() => expect(container.querySelector("section.main-content > aside.update-notice")).not.toBeNull());
    await user.click(screen.getByRole("button", { name: /账户中心/ }));
    expect(container.querySelector("section.main-content > aside.update-notice")).not.toBeNull();
    await user.click(screen.getByRole("button", { name: "退出登录" }));
    await screen.findByRole("textbox");
    expect(container.querySelector("aside.update-notice")).not.toBeNull();
    expect(seen.releaseAsks).toBe(1);
  });

  it("稍后 puts it off on every view for the rest of the run", async () => {
    window.localStorage.setItem("tq.session-token", "s-1");
    const seen = service(() => HttpResponse.json(offered));
    const user = userEvent.setup();
    const { container } = start();
    await user.click(await screen.findByRole("button", { name: "稍后" }));
    expect(container.querySelector("aside.update-notice")).toBeNull();
    await user.click(screen.getByRole("button", { name: /账户中心/ }));
    expect(container.querySelector("aside.update-notice")).toBeNull();
    await user.click(screen.getByRole("button", { name: "退出登录" }));
    await screen.findByRole("textbox");
    expect(container.querySelector("aside.update-notice")).toBeNull();
    expect(seen.releaseAsks).toBe(1);
  });
});
