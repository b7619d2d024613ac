// The network, faked at the fetch level with MSW: every request a test does not
// expect fails the test.
import { setupServer } from "msw/node";
import { afterAll, afterEach, beforeAll } from "vitest";

export const server = setupServer();

/** Start MSW for the file's tests; handlers are reset after each test. */
export function useNetwork(): void {
  beforeAll(() => server.listen({ onUnhandledRequest: "error" }));
  afterEach(() => server.resetHandlers());
  afterAll(() => server.close());
}

/** A request as it went out: method, address, every header (lower-case names), exact body text. */
export interface SeenRequest {
  method: string;
  url: string;
  headers: Record<string, string>;
  body: string;
  credentials: RequestCredentials;
}

export async function snapshot(request: Request): Promise<SeenRequest> {
  return {
    method: request.method,
    url: request.url,
    headers: Object.fromEntries(request.headers.entries()),
    body: await request.clone().text(),
    credentials: request.credentials,
  };
}

/** The fetch port: looked up at call time, so it is the one MSW has patched. */
export const networkFetch: typeof fetch = (input, init) => fetch(input, init);
