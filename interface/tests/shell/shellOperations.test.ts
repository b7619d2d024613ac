import { afterEach, describe, expect, it, vi } from "vitest";
import {
  launchAddresses,
  NEW_ADDRESSES_EVENT,
  openAddress,
  secretStore,
  skeletons,
  subscribeToAddresses,
} from "../../src/shell/shellOperations";
import { installBridgeSpy } from "../support/shell";

afterEach(() => {
  delete window.__kova;
});

describe("openAddress", () => {
  it("calls the open-address operation with the address alone and resolves when the shell does", async () => {
    const invoke = installBridgeSpy(async () => null);
    await expect(openAddress("https://t.me/kova_bot?start=1")).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("open-address", "open", { url: "https://t.me/kova_bot?start=1" });
  });

  it("rejects when the shell refuses the address", async () => {
    installBridgeSpy(() => Promise.reject("this address may not be opened: https://example.com/"));
    await expect(openAddress("https://example.com/")).rejects.toBe(
      "this address may not be opened: https://example.com/",
    );
  });

  it("rejects, without throwing, when there is no bridge", async () => {
    const pending = openAddress("https://t.me/");
    await expect(pending).rejects.toThrow("the shell bridge is not available");
  });
});

describe("the deep-link operations", () => {
  it("the launch-address query answers null or the held texts", async () => {
    const invoke = installBridgeSpy(async () => null);
    await expect(launchAddresses()).resolves.toBeNull();
    expect(invoke).toHaveBeenCalledWith("deep-link", "get-current");
    installBridgeSpy(async () => ["kova://oauth-callback?token=t", "kova://x"]);
    await expect(launchAddresses()).resolves.toEqual(["kova://oauth-callback?token=t", "kova://x"]);
  });

  it("subscribes with a kept receiver, passes on each payload, and ends page side first", async () => {
    const steps: string[] = [];
    let deliver: (value: unknown) => void = () => {};
    window.__kova = {
      invoke: vi.fn(async (service: string, operation: string, args?: Record<string, unknown>) => {
        steps.push(`${service}:${operation} ${JSON.stringify(args)}`);
        return operation === "listen" ? 4 : null;
      }),
      registerCallback: (fn, once) => {
        steps.push(`register once=${String(once ?? false)}`);
        deliver = fn;
        return 9;
      },
      unregisterCallback: () => steps.push("unregister"),
      events: { remove: (event, listener) => steps.push(`remove ${event} ${listener}`) },
    };
    const got: string[][] = [];
    const end = await subscribeToAddresses((addresses) => got.push(addresses));
    deliver({ event: NEW_ADDRESSES_EVENT, payload: ["kova://a", "kova://b"], id: 4 });
    deliver({ event: NEW_ADDRESSES_EVENT, payload: [], id: 4 });
    expect(got).toEqual([["kova://a", "kova://b"], []]);
    await end();
    expect(steps).toEqual([
      "register once=false",
      `event:listen {"event":"deep-link://new-url","target":{"kind":"Any"},"handler":9}`,
      "remove deep-link://new-url 4",
      `event:unlisten {"event":"deep-link://new-url","listener":4}`,
    ]);
  });

  it("a refused subscription forgets its receiver and rejects", async () => {
    const unregister = vi.fn();
    window.__kova = {
      invoke: () => Promise.reject("event:listen is not allowed"),
      registerCallback: () => 3,
      unregisterCallback: unregister,
      events: { remove: () => {} },
    };
    await expect(subscribeToAddresses(() => {})).rejects.toBe("event:listen is not allowed");
    expect(unregister).toHaveBeenCalledWith(3);
  });
});

describe("the stored-token operations", () => {
  /** A bridge that answers every call with `answer`, logging the calls. */
  function answering(answer: unknown): unknown[] {
    const calls: unknown[] = [];
    window.__kova = {
      invoke: async (...call) => (calls.push(call), answer),
      registerCallback: () => 1,
      unregisterCallback: () => {},
      events: { remove: () => {} },
    };
    return calls;
  }

  it.each<[string, unknown, unknown]>([
    [
      "a keyring's items",
      { keyring: true, tokens: { "tq.session-token": "s-1", "kova.google-access-token": null } },
      { keyring: true, tokens: { "tq.session-token": "s-1", "kova.google-access-token": null } },
    ],
    [
      "items of another shape count as absent",
      { keyring: true, tokens: { "tq.session-token": 5, other: "x" } },
      { keyring: true, tokens: { "tq.session-token": null, "kova.google-access-token": null } },
    ],
    ["no keyring", { keyring: false, dataFolderWritable: true }, { keyring: false, dataFolderWritable: true }],
    ["no keyring, folder unsure", { keyring: false }, { keyring: false, dataFolderWritable: false }],
  ])("read: %s", async (_, answer, read) => {
    const calls = answering(answer);
    await expect(secretStore.read()).resolves.toEqual(read);
    expect(calls).toEqual([["stored-tokens", "read"]]);
  });

  it.each([null, "yes", { keyring: "true" }, []])("an answer of another shape is a failure: %j", async (answer) => {
    answering(answer);
    await expect(secretStore.write("tq.session-token", "s-1")).rejects.toThrow("no stored-token record");
  });

  it("write and remove name their keys", async () => {
    const calls = answering({ keyring: true });
    await secretStore.write("kova.google-access-token", "g-1");
    await secretStore.remove(["tq.session-token", "kova.google-access-token"]);
    expect(calls).toEqual([
      ["stored-tokens", "write", { key: "kova.google-access-token", value: "g-1" }],
      ["stored-tokens", "remove", { keys: ["tq.session-token", "kova.google-access-token"] }],
    ]);
  });
});

describe("skeletons", () => {
  it("calls text:skeletons with the texts and answers the shell's list", async () => {
    const invoke = installBridgeSpy(async () => ["typed2@exarnple.corn", "52"]);
    await expect(skeletons(["typed2@exаmple.com", "52"])).resolves.toEqual(["typed2@exarnple.corn", "52"]);
    expect(invoke).toHaveBeenCalledWith("text", "skeletons", { texts: ["typed2@exаmple.com", "52"] });
  });

  it.each<[string, unknown]>([
    ["null", null],
    ["a text", "a"],
    ["one skeleton short", ["a"]],
    ["one too many", ["a", "b", "c"]],
    ["a number among them", ["a", 5]],
  ])("an answer of another shape is a failure: %s", async (_, answer) => {
    installBridgeSpy(async () => answer);
    await expect(skeletons(["a", "b"])).rejects.toThrow("the shell answered no list of skeletons");
  });

  it("passes the shell's refusal on", async () => {
    installBridgeSpy(() => Promise.reject("argument `texts` of text:skeletons must be a list of 1 to 8 texts"));
    await expect(skeletons([])).rejects.toBe("argument `texts` of text:skeletons must be a list of 1 to 8 texts");
  });
});
