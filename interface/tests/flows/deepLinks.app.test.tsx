import { cleanup, fireEvent, render, waitFor } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { StrictMode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import App from "../../src/App";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { server, useNetwork } from "../support/network";
import { installShell } from "../support/shell";

useNetwork();
afterEach(() => {
  cleanup();
  delete window.__kova;
  window.localStorage.clear();
});

const EMAILS: Record<string, string> = { "Bearer g-1": "gina@example.com", "Bearer g-2": "hugo@example.com" };

/** The profile requests: an account per known bearer, refused otherwise; records the bearers of /v1/me. */
function profiles(): string[] {
  const bearers: string[] = [];
  server.use(
    http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
    http.get(`${API_BASE}/v1/me`, ({ request }) => {
      const bearer = request.headers.get("authorization") ?? "";
      bearers.push(bearer);
      const email = EMAILS[bearer];
      return email
        ? HttpResponse.json({ id: 3, email, identities: { wallet: { linked: false } } })
        : HttpResponse.json({ message: "no" }, { status: 401 });
    }),
    http.get(`${API_BASE}/v1/client/releases/latest`, () => HttpResponse.json({ updateAvailable: false })),
  );
  return bearers;
}

function shown(container: HTMLElement, selector: string): HTMLElement {
  const element = container.querySelector<HTMLElement>(selector);
  if (!element) throw new Error(`no ${selector}`);
  return element;
}

function renderApp() {
  return render(
    <StrictMode>
      <App />
    </StrictMode>,
  );
}

describe("the deep-link subscription in App", () => {
  it("a callback held at start loads beside the restore, asks once it has ended, signs in on confirm; the subscription ends with App", async () => {
    window.localStorage.setItem("tq.session-token", "s-old");
    let releaseRestore: () => void = () => {};
    const restoreHeld = new Promise<void>((resolve) => (releaseRestore = resolve));
    const bearers = profiles();
    server.use(
      // the restore's token exchange waits until the callback's profile has loaded
      http.get(`${AUTH_BASE}/api/auth/token`, async () => {
        await restoreHeld;
        return HttpResponse.json({ message: "revoked" }, { status: 401 });
      }),
    );
    const calls = installShell(["kova://oauth-callback?token=g-1"]);
    const { container, unmount } = renderApp();
    await waitFor(() => expect(bearers).toContain("Bearer g-1"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    // the restoring view stays until the restore ends, and nothing is stored unconfirmed
    expect(container.querySelector(".session-restore")).not.toBeNull();
    expect(window.localStorage.getItem("kova.google-access-token")).toBeNull();
    releaseRestore();
    const question = await waitFor(() => shown(container, ".sign-in-question"));
    expect(question).toHaveTextContent("要以 gina@example.com 登录吗？");
    expect(question).not.toHaveTextContent("这会替换");
    // "确认登录" takes no click until the question has stood for a second
    const confirm = question.querySelector<HTMLButtonElement>("button.sign-in-confirm")!;
    expect(confirm).toBeDisabled();
    await waitFor(() => expect(confirm).toBeEnabled(), { timeout: 3000 });
    fireEvent.click(confirm);
    await waitFor(() => expect(container.querySelector(".account-summary")).toHaveTextContent("gina@example.com"));
    expect(window.localStorage.getItem("kova.google-access-token")).toBe("g-1");
    expect(bearers.filter((bearer) => bearer === "Bearer g-1")).toHaveLength(1);

    const subscription = calls.filter((call) => !call.startsWith("open-address") && !call.startsWith("stored-tokens"));
    expect(subscription.at(-2)).toBe("deep-link:get-current");
    expect(subscription.at(-1)).toBe(
      `event:listen {"event":"deep-link://new-url","target":{"kind":"Any"},"handler":7}`,
    );
    unmount();
    await waitFor(() => expect(calls.at(-1)).toBe(`event:unlisten {"event":"deep-link://new-url","listener":1}`));
    expect(calls.at(-2)).toBe("remove deep-link://new-url 1");
  });

  it("while signed in, two callbacks in one batch: one question, for the newer, naming the account it replaces; cancel keeps the sign-in", async () => {
    window.localStorage.setItem("kova.google-access-token", "g-1");
    profiles();
    installShell(["kova://oauth-callback?token=g-1", "kova://oauth-callback?token=g-2"]);
    const { container } = renderApp();
    const question = await waitFor(() => shown(container, ".sign-in-question"));
    await new Promise((resolve) => setTimeout(resolve, 20));
    expect(container.querySelectorAll(".sign-in-question")).toHaveLength(1);
    expect(question).toHaveTextContent(
      "要以 hugo@example.com 登录吗？内部用户 ID 3这会替换当前登录的 gina@example.com。内部用户 ID 3",
    );
    expect(container.querySelector(".google-button")).toBeNull(); // the workspace, not a waiting sign-in view
    fireEvent.click(question.querySelector("button.sign-in-cancel")!);
    expect(container.querySelector(".sign-in-question")).toBeNull();
    expect(container.querySelector(".account-summary")).toHaveTextContent("gina@example.com");
    expect(window.localStorage.getItem("kova.google-access-token")).toBe("g-1");
  });

  it("signed in as typed2@example.com, a callback for a Cyrillic look-alike asks the shell and says it looks the same", async () => {
    window.localStorage.setItem("kova.google-access-token", "g-1");
    server.use(
      http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
      http.get(`${API_BASE}/v1/me`, ({ request }) =>
        request.headers.get("authorization") === "Bearer g-1"
          ? HttpResponse.json({ id: 52, email: "typed2@example.com" })
          : HttpResponse.json({ id: 53, email: "typed2@exаmple.com" }),
      ),
      http.get(`${API_BASE}/v1/client/releases/latest`, () => HttpResponse.json({ updateAvailable: false })),
    );
    const calls = installShell(["kova://oauth-callback?token=g-2"], (text) => text.replaceAll("а", "a"));
    const { container } = renderApp();
    const question = await waitFor(() => shown(container, ".sign-in-question strong bdi"));
    expect(question.closest(".sign-in-question")).toHaveTextContent(
      "注意：该账号与当前登录的账号看起来相同，但不是同一个账号。",
    );
    expect(calls.filter((call) => call.startsWith("text:"))).toEqual([
      `text:skeletons {"texts":["typed2@exаmple.com","typed2@example.com","53","52"]}`,
    ]);
  });
});
