import { afterEach, describe, expect, it, vi } from "vitest";
import type { KeyValueStorage, SecretStoreAnswer, SecretStorePort, TokenKey } from "../../src/session/ports";
import { STORE_TIME_LIMIT_MS, tokenStorage } from "../../src/session/storedTokens";
import { testClock } from "../support/fakes";

const SESSION: TokenKey = "tq.session-token";
const ACCESS: TokenKey = "kova.google-access-token";
const NOT_KEPT = "无法保存登录状态，下次启动需要重新登录。";
const SIGN_OUT_NOT_KEPT = "退出登录未能保存，下次启动可能仍为登录状态。";
const UNREADABLE = "无法读取系统密钥环中的登录状态，请解锁后重新打开应用。";

type Behaviour = "keyring" | "no keyring" | "no keyring, folder full" | "fails" | "never answers";

/** A shell whose secret store behaves as told, holding items in `items`; logs each call. */
function fakeSecrets(behaviour: Behaviour, items: Partial<Record<TokenKey, string>> = {}) {
  const calls: string[] = [];
  const answer = (kept: () => void): Promise<SecretStoreAnswer> => {
    switch (behaviour) {
      case "keyring":
        kept();
        return Promise.resolve({ keyring: true, tokens: { ...items } });
      case "no keyring":
        return Promise.resolve({ keyring: false, dataFolderWritable: true });
      case "no keyring, folder full":
        return Promise.resolve({ keyring: false, dataFolderWritable: false });
      case "fails":
        return Promise.reject(new Error("the collection is locked"));
      case "never answers":
        return new Promise(() => {});
    }
  };
  const port: SecretStorePort = {
    read: () => (calls.push("read"), answer(() => {})),
    write: (key, token) => (calls.push(`write ${key}`), answer(() => (items[key] = token))),
    remove: (keys) => (calls.push(`remove ${keys.join(" ")}`), answer(() => keys.forEach((key) => delete items[key]))),
  };
  return { port, calls, items };
}

function fakeLocal(start: Record<string, string> = {}): KeyValueStorage & { entries: Map<string, string> } {
  const entries = new Map(Object.entries(start));
  return {
    entries,
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => void entries.set(key, value),
    removeItem: (key) => void entries.delete(key),
  };
}

afterEach(() => vi.useRealTimers());

describe("the stored tokens over the desktop's keyring", () => {
  it("reads both from the keyring, keeping nothing in local storage", async () => {
    const secrets = fakeSecrets("keyring", { [ACCESS]: "g-1", [SESSION]: "s-1" });
    const local = fakeLocal();
    await expect(tokenStorage(secrets.port, local, testClock).read()).resolves.toEqual({
      accessToken: "g-1",
      sessionToken: "s-1",
    });
    expect(secrets.calls).toEqual(["read"]);
    expect(local.entries.size).toBe(0);
  });

  it("moves plain tokens an older version left into the keyring, dropping each only once it is kept there", async () => {
    const secrets = fakeSecrets("keyring", { [SESSION]: "s-old-in-keyring" });
    const local = fakeLocal({ [SESSION]: "s-plain", [ACCESS]: "g-plain", unrelated: "x" });
    const stored = await tokenStorage(secrets.port, local, testClock).read();
    expect(stored).toEqual({ accessToken: "g-plain", sessionToken: "s-plain" });
    expect(secrets.calls).toEqual(["read", `write ${ACCESS}`, `write ${SESSION}`]);
    expect(secrets.items).toEqual({ [ACCESS]: "g-plain", [SESSION]: "s-plain" });
    expect(Object.fromEntries(local.entries)).toEqual({ unrelated: "x" });
  });

  it("a migration the keyring refuses keeps the plain copy for the next start, and still restores with it", async () => {
    const secrets = fakeSecrets("keyring");
    const local = fakeLocal({ [SESSION]: "s-plain" });
    secrets.port.write = () => Promise.reject(new Error("locked"));
    await expect(tokenStorage(secrets.port, local, testClock).read()).resolves.toEqual({
      accessToken: "",
      sessionToken: "s-plain",
    });
    expect(local.entries.get(SESSION)).toBe("s-plain");
  });

  it("a write kept in the keyring drops a stale plain copy, which would otherwise migrate over it", async () => {
    const secrets = fakeSecrets("keyring");
    const local = fakeLocal({ [SESSION]: "s-stale" });
    await tokenStorage(secrets.port, local, testClock).write(SESSION, "s-new");
    expect(secrets.items).toEqual({ [SESSION]: "s-new" });
    expect(local.entries.has(SESSION)).toBe(false);
  });
});

describe("what each call answers", () => {
  // [store, read, write, remove, what local storage holds after write then remove]
  it.each<[Behaviour, string | null, string | null, string | null]>([
    ["keyring", null, null, null],
    ["no keyring", null, null, null],
    ["no keyring, folder full", null, NOT_KEPT, SIGN_OUT_NOT_KEPT],
    ["fails", UNREADABLE, NOT_KEPT, SIGN_OUT_NOT_KEPT],
  ])("%s: read %s, write %s, remove %s", async (behaviour, readText, writeText, removeText) => {
    const secrets = fakeSecrets(behaviour);
    const local = fakeLocal();
    const storage = tokenStorage(secrets.port, local, testClock);
    const settled = (call: Promise<unknown>) =>
      call.then(
        () => null,
        (error: Error) => error.message,
      );
    expect(await settled(storage.read())).toBe(readText);
    expect(await settled(storage.write(SESSION, "s-1"))).toBe(writeText);
    // only a desktop without a keyring, whose folder can take it, keeps a plain copy
    expect(local.entries.get(SESSION)).toBe(behaviour === "no keyring" ? "s-1" : undefined);
    expect(await settled(storage.remove([SESSION, ACCESS]))).toBe(removeText);
    expect(local.entries.size).toBe(0);
  });

  it.each<[string, (storage: ReturnType<typeof tokenStorage>) => Promise<unknown>, string]>([
    ["read", (storage) => storage.read(), UNREADABLE],
    ["write", (storage) => storage.write(ACCESS, "g-1"), NOT_KEPT],
    ["remove", (storage) => storage.remove([SESSION]), SIGN_OUT_NOT_KEPT],
  ])("a store that has not answered a %s within 60 s counts as failed", async (_, call, text) => {
    vi.useFakeTimers();
    const storage = tokenStorage(fakeSecrets("never answers").port, fakeLocal(), testClock);
    let outcome = "pending";
    void call(storage).then(
      () => (outcome = "kept"),
      (error: Error) => (outcome = error.message),
    );
    await vi.advanceTimersByTimeAsync(STORE_TIME_LIMIT_MS - 1);
    expect(outcome).toBe("pending");
    await vi.advanceTimersByTimeAsync(1);
    expect(outcome).toBe(text);
  });
});
