import { render, waitFor } from "@testing-library/react";
import { http, HttpResponse } from "msw";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import App from "../../src/App";
import { API_BASE, AUTH_BASE } from "../../src/config";
import { server, useNetwork } from "../support/network";
import { installQuietShell } from "../support/shell";

useNetwork();
beforeEach(installQuietShell);
afterEach(() => window.localStorage.clear());

describe("App at start", () => {
  it("restores once under StrictMode's double effect, from the window's storage", async () => {
    window.localStorage.setItem("tq.session-token", "s-1");
    const sent: string[] = [];
    server.use(
      http.get(`${AUTH_BASE}/api/auth/token`, ({ request }) => {
        sent.push(`token ${request.headers.get("authorization")}`);
        return HttpResponse.json({ token: "a-1" });
      }),
      http.get(`${API_BASE}/v1/hello`, () => {
        sent.push("hello");
        return HttpResponse.json({ message: "你好" });
      }),
      http.get(`${API_BASE}/v1/me`, () => {
        sent.push("me");
        return HttpResponse.json({ id: 1, name: "Ada" });
      }),
      // Other start-up tasks (the update check) may ask too; they are not counted here.
      http.get(`${API_BASE}/v1/client/releases/latest`, () =>
        HttpResponse.json({ updateAvailable: false, latestVersion: "0.9.1", mandatory: false }),
      ),
    );
    render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await waitFor(() => expect(sent).toContain("me"));
    await new Promise((resolve) => setTimeout(resolve, 50));
    expect(sent).toEqual(["token Bearer s-1", "hello", "me"]);
    expect(window.localStorage.getItem("tq.session-token")).toBe("s-1");
  });
});
