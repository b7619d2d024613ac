import { cleanup, render, waitFor } from "@testing-library/react";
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

describe("the deep-link subscription in App", () => {
  it("a callback held at start signs in beside the restore, with no click; the subscription ends with App", async () => {
    window.localStorage.setItem("tq.session-token", "s-old");
    let releaseRestore: () => void = () => {};
    const restoreHeld = new Promise<void>((resolve) => (releaseRestore = resolve));
    server.use(
      // the restore's token exchange waits until the callback has signed in
      http.get(`${AUTH_BASE}/api/auth/token`, async () => {
        await restoreHeld;
        return HttpResponse.json({ message: "revoked" }, { status: 401 });
      }),
      http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
      http.get(`${API_BASE}/v1/me`, ({ request }) =>
        request.headers.get("authorization") === "Bearer g-1"
          ? HttpResponse.json({ id: 3, email: "gina@example.com", identities: { wallet: { linked: false } } })
          : HttpResponse.json({ message: "no" }, { status: 401 }),
      ),
      http.get(`${API_BASE}/v1/client/releases/latest`, () => HttpResponse.json({ updateAvailable: false })),
    );
    const calls = installShell(["kova://oauth-callback?token=g-1"]);
    const { container, unmount } = render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await waitFor(() => expect(window.localStorage.getItem("kova.google-access-token")).toBe("g-1"));
    // the restoring view stays until the restore ends
    expect(container.querySelector(".account-summary")).toBeNull();
    releaseRestore();
    await waitFor(() => expect(container.querySelector(".account-summary")).toHaveTextContent("gina@example.com"));

    const subscription = calls.filter((call) => !call.startsWith("open-address"));
    expect(subscription.at(-2)).toBe("deep-link:get-current");
    expect(subscription.at(-1)).toBe(
      `event:listen {"event":"deep-link://new-url","target":{"kind":"Any"},"handler":7}`,
    );
    unmount();
    await waitFor(() => expect(calls.at(-1)).toBe(`event:unlisten {"event":"deep-link://new-url","listener":1}`));
    expect(calls.at(-2)).toBe("remove deep-link://new-url 1");
  });
});
