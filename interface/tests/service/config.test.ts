import { describe, expect, it } from "vitest";
import { API_BASE, APP_VERSION, AUTH_BASE, basesAreProduction, isProduction } from "../../src/config";

describe("isProduction", () => {
  it.each<[string, string, string, boolean]>([
    ["both https", "https://auth.kova.example", "https://api.kova.example", true],
    ["auth base plain http", "http://auth.kova.example", "https://api.kova.example", false],
    ["api base plain http", "https://auth.kova.example", "http://api.kova.example", false],
    ["scheme in capitals", "HTTPS://auth.kova.example", "https://api.kova.example", false],
    ["scheme in capitals on the api base", "https://auth.kova.example", "Https://api.kova.example", false],
    ["the local development service", "http://127.0.0.1:3000", "http://127.0.0.1:3000", false],
    ["empty bases", "", "", false],
  ])("%s", (_name, authBase, apiBase, expected) => {
    expect(basesAreProduction(authBase, apiBase)).toBe(expected);
  });

  it("takes the two bases from the build settings and follows them", () => {
    expect(AUTH_BASE).toBe(__KOVA_BUILD__.serviceOrigin);
    expect(API_BASE).toBe(__KOVA_BUILD__.serviceOrigin);
    expect(isProduction).toBe(basesAreProduction(AUTH_BASE, API_BASE));
  });

  it("names the client's version", () => {
    expect(APP_VERSION).toBe("0.9.1");
  });
});
