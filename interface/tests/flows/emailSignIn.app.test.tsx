import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { http, HttpResponse } from "msw";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../src/App";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { server, useNetwork } from "../support/network";
import { installQuietShell } from "../support/shell";

useNetwork();
beforeEach(installQuietShell);
afterEach(() => {
  vi.useRealTimers();
  cleanup();
  window.localStorage.clear();
});

describe("signing in with an e-mail code in App", () => {
  it("Return requests a code, the form turns to its code step, the code signs in", async () => {
    const sent: string[] = [];
    server.use(
      http.post(`${AUTH_BASE}/api/auth/email-otp/send-verification-otp`, async ({ request }) => {
        sent.push(`send ${await request.text()}`);
        return HttpResponse.json({ status: true });
      }),
      http.post(`${AUTH_BASE}/api/auth/sign-in/email-otp`, async ({ request }) => {
        sent.push(`sign-in ${await request.text()}`);
        return HttpResponse.json({ token: "s-1" }, { headers: { "set-auth-token": "s-1" } });
      }),
      http.get(`${AUTH_BASE}/api/auth/token`, () => HttpResponse.json({ token: "a-1" })),
      http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "欢迎回来" })),
      http.get(`${API_BASE}/v1/me`, () => HttpResponse.json({ id: 1, email: "ada@example.com" })),
      http.get(`${API_BASE}/v1/client/releases/latest`, () => HttpResponse.json({ updateAvailable: false })),
    );
    const user = userEvent.setup();
    const { container } = render(<App />);
    const email = await screen.findByRole("textbox");
    await user.type(email, "ada@example.com{Enter}");

    const code = await screen.findByPlaceholderText("输入 6 位验证码");
    expect(container.querySelector(".success-message")).toHaveTextContent(
      "验证码已发送，请检查邮箱。验证码 5 分钟内有效。",
    );
    expect(container.querySelector("button.text-button")).toHaveTextContent(/^\d+ 秒后可重新发送$/);
    expect(container.querySelector("button.text-button")).toBeDisabled();
    expect(container.querySelector("button.primary-button")).toHaveTextContent("确认登录");

    await user.type(code, "12-34 56 78");
    expect(code).toHaveValue("123456");
    await user.click(container.querySelector("button.primary-button")!);

    await waitFor(() => expect(container.querySelector("section.main-content h1")).toHaveTextContent("总览"));
    expect(sent).toEqual([
      'send {"email":"ada@example.com","type":"sign-in"}',
      'sign-in {"email":"ada@example.com","otp":"123456","name":"ada"}',
    ]);
    expect(window.localStorage.getItem("tq.session-token")).toBe("s-1");
  });

  it("the resend countdown runs from 60 down to 0, one step a second, then offers a resend", async () => {
    server.use(
      http.post(`${AUTH_BASE}/api/auth/email-otp/send-verification-otp`, () => HttpResponse.json({ status: true })),
      http.get(`${API_BASE}/v1/client/releases/latest`, () => HttpResponse.json({ updateAvailable: false })),
    );
    // Only the countdown's timers are faked; the network still answers on its own.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const settle = () => act(() => new Promise<void>((resolve) => setImmediate(resolve)));
    const { container } = render(<App />);
    await settle();
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "ada@example.com" } });
    fireEvent.submit(container.querySelector("form")!);
    const resend = () => container.querySelector("button.text-button");
    for (let tries = 0; tries < 100 && !resend(); tries++) await settle();

    for (let seconds = 60; seconds > 0; seconds--) {
      expect(resend()).toHaveTextContent(`${seconds} 秒后可重新发送`);
      expect(resend()).toBeDisabled();
      act(() => vi.advanceTimersByTime(1000));
    }
    expect(resend()).toHaveTextContent("重新发送验证码");
    expect(resend()).toBeEnabled();
    act(() => vi.advanceTimersByTime(5000));
    expect(resend()).toHaveTextContent("重新发送验证码");
  });
});
