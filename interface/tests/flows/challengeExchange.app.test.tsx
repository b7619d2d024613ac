import { cleanup, render, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { http, HttpResponse } from "msw";
import { afterEach, describe, expect, it } from "vitest";
import App from "../../src/App";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { NO_KEYRING } from "../support/shell";
import type { ShellBridge } from "../../src/shell/shellOperations";
import { server, useNetwork } from "../support/network";

useNetwork();
afterEach(() => {
  cleanup();
  window.localStorage.clear();
  delete window.__kova;
});

const LINK = "https://t.me/kova_bot?start=chl-1";

/** A bridge whose open-address operation answers from `opens` in turn (true: handed over). */
function bridge(opens: boolean[]) {
  const calls: unknown[][] = [];
  window.__kova = {
    invoke: async (...call: unknown[]) => {
      calls.push(call);
      if (call[1] === "open" && opens.shift() === false) throw "not allowed";
      return call[0] === "stored-tokens" ? NO_KEYRING : null;
    },
    registerCallback: () => 1,
    unregisterCallback: () => {},
    events: { remove: () => {} },
  } as ShellBridge;
  return calls.filter.bind(calls, (call) => call[1] === "open");
}

describe("Telegram in App", () => {
  it("a failed opening offers reopen and cancel; reopen opens the link again; the approval signs in", async () => {
    server.use(
      http.post(`${AUTH_BASE}/api/auth/telegram/challenge`, () =>
        HttpResponse.json({ deepLink: LINK, challenge: "c", verifier: "v" }),
      ),
      http.post(`${AUTH_BASE}/api/auth/telegram/exchange`, () =>
        HttpResponse.json({ status: "approved", token: "ses-1" }),
      ),
      http.get(`${AUTH_BASE}/api/auth/token`, () => HttpResponse.json({ token: "acc-1" })),
      http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
      http.get(`${API_BASE}/v1/me`, () => HttpResponse.json({ id: 1, telegramId: 10001 })),
      http.get(`${API_BASE}/v1/client/releases/latest`, () => HttpResponse.json({ updateAvailable: false })),
    );
    const opened = bridge([false, true]);
    const user = userEvent.setup();
    const { container, findByText, getByText } = render(<App />);
    await user.click(await findByText("使用 Telegram 继续"));

    await findByText("自动打开失败，请点击下方“重新打开 Telegram”后继续");
    expect(container.querySelector("button.telegram-button")).toBeDisabled();
    expect(container.querySelector("button.wallet-button")).toBeDisabled();
    await user.click(getByText("重新打开 Telegram"));
    expect(opened()).toEqual([
      ["open-address", "open", { url: LINK }],
      ["open-address", "open", { url: LINK }],
    ]);

    await waitFor(() => expect(container.querySelector("section.main-content h1")).toHaveTextContent("总览"), {
      timeout: 5000,
    });
    expect(window.localStorage.getItem("tq.session-token")).toBe("ses-1");
  }, 10_000);

  it("cancel takes the rows away at once and the cancelled text follows", async () => {
    server.use(
      http.post(`${AUTH_BASE}/api/auth/telegram/challenge`, () =>
        HttpResponse.json({ deepLink: LINK, challenge: "c", verifier: "v" }),
      ),
      http.get(`${API_BASE}/v1/client/releases/latest`, () => HttpResponse.json({ updateAvailable: false })),
    );
    bridge([true]);
    const user = userEvent.setup();
    const { container, findByText } = render(<App />);
    await user.click(await findByText("使用 Telegram 继续"));
    await user.click(await findByText("取消等待"));
    expect(container.querySelector(".telegram-actions")).toBeNull();
    expect(container.querySelector("button.telegram-button")).toHaveTextContent("使用 Telegram 继续");
    await waitFor(() => expect(container.querySelector(".error-message")).toHaveTextContent("Telegram 登录已取消"), {
      timeout: 3000,
    });
  });
});
