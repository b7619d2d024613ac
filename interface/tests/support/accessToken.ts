// The profile requests as a browser sign-in's access token meets them.
import { http, HttpResponse } from "msw";
import { API_BASE } from "../../src/config";
import { server } from "./network";

export const PROFILE = { id: 9, email: "gina@example.com", identities: { wallet: { linked: false } } };

/** The profile requests: accepted for `token`, refused for any other bearer. Records each bearer. */
export function acceptAccessToken(token: string) {
  const bearers: string[] = [];
  const check = (request: Request, ok: () => Response) => {
    const bearer = request.headers.get("authorization") ?? "";
    bearers.push(bearer);
    return bearer === `Bearer ${token}` ? ok() : HttpResponse.json({ message: "unknown token" }, { status: 401 });
  };
  server.use(
    http.get(`${API_BASE}/v1/hello`, ({ request }) =>
      check(request, () => HttpResponse.json({ message: "你好，Gina" })),
    ),
    http.get(`${API_BASE}/v1/me`, ({ request }) => check(request, () => HttpResponse.json(PROFILE))),
  );
  return bearers;
}
