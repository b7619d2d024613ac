import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { http, HttpResponse } from "msw";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import App from "../../src/App";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { server, useNetwork } from "../support/network";
import { installQuietShell } from "../support/shell";

// Lets a test hand the views a profile exactly as the service sent it, as a
// reader that missed a field would.
const reader = vi.hoisted(() => ({ bypass: false }));
vi.mock("../../src/service/replies", async (importOriginal) => {
  const real = await importOriginal<typeof import("../../src/service/replies")>();
  return {
    ...real,
    readProfile: async (response: Response) => (reader.bypass ? response.json() : real.readProfile(response)),
  };
});

useNetwork();
beforeEach(installQuietShell);
afterEach(() => {
  cleanup();
  window.localStorage.clear();
  reader.bypass = false;
  vi.restoreAllMocks();
});

const RESTORE_FAILED = "暂时无法连接云端服务，已保留登录状态，请稍后重新打开应用";

// An optional field of the wrong type counts as absent (the workspace shows); a
// required one refuses the reply like an unparsable body (the restore's error
// line, the keys kept). `blanked`: read unchecked, the row blanked the window.
const cases = [
  { name: "name: 5", profile: { id: 1, name: 5 }, shows: "workspace", blanked: true },
  {
    name: "numeric identities.wallet.value",
    profile: { id: 1, identities: { wallet: { value: 12345, chainId: 1, linked: true } } },
    shows: "workspace",
    blanked: true,
  },
  {
    name: "object legacyAccount.status",
    profile: { id: 1, legacyAccount: { id: 2, pointsBalance: 3, status: { code: 1 } } },
    shows: "refused",
    blanked: true,
  },
  { name: "array email", profile: { id: 1, email: ["a@example.com"] }, shows: "workspace", blanked: true },
  { name: "object telegramId", profile: { id: 1, telegramId: { id: 7 } }, shows: "workspace" },
  {
    name: "text legacyAccount.pointsBalance",
    profile: { id: 1, legacyAccount: { id: 2, pointsBalance: "3", status: "ok" } },
    shows: "refused",
  },
  { name: "object id", profile: { id: { value: 1 } }, shows: "refused" },
] as const;

function serve(profile: object) {
  window.localStorage.setItem("tq.session-token", "s-1");
  server.use(
    http.get(`${AUTH_BASE}/api/auth/token`, () => HttpResponse.json({ token: "a-1" })),
    http.get(`${API_BASE}/v1/hello`, () => HttpResponse.json({ message: "你好" })),
    http.get(`${API_BASE}/v1/me`, () => HttpResponse.json(profile)),
    http.get(`${API_BASE}/v1/client/releases/latest`, () => HttpResponse.json({ updateAvailable: false })),
  );
}

describe("a profile field of the wrong type never blanks the window", () => {
  it.each(cases)("$name: the readers check it", async ({ profile, shows }) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    serve(profile);
    const { container } = render(<App />);
    await waitFor(() => expect(container.querySelector(".session-restore")).toBeNull());
    if (shows === "workspace") {
      expect(container.querySelector("section.main-content h1")).toHaveTextContent("总览");
      await userEvent.click(screen.getByText("账户中心"));
      expect(container.querySelector("section.main-content h1")).toHaveTextContent("账户中心");
    } else {
      expect(container.querySelector("form .error-message")).toHaveTextContent(RESTORE_FAILED);
      expect(window.localStorage.getItem("tq.session-token")).toBe("s-1");
    }
    expect(console.error).not.toHaveBeenCalled();
  });

  it.each(cases.filter((row) => "blanked" in row))(
    "$name: a view that still throws shows the error line and the sign-out button",
    async ({ profile }) => {
      vi.spyOn(console, "error").mockImplementation(() => {});
      reader.bypass = true;
      serve(profile);
      const user = userEvent.setup();
      const { container } = render(<App />);
      await waitFor(() => expect(container.querySelector(".session-restore")).toBeNull());
      // The account page reads every field; a row whose overview renders throws there.
      if (container.querySelector(".nav-item")) await user.click(screen.getByText("账户中心"));
      expect(container.querySelector(".error-message")).toHaveTextContent("界面无法显示当前数据，请退出登录后重试");

      await user.click(screen.getByRole("button", { name: "退出登录" }));
      expect(container.querySelector("h1")).toHaveTextContent("开始使用 Kova");
      expect(container.querySelector(".error-message")).toBeNull();
      expect(window.localStorage.getItem("tq.session-token")).toBeNull();
    },
  );
});
