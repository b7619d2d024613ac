import { afterEach, describe, expect, it, vi } from "vitest";
import { openAddress, type ShellBridge } from "../../src/shell/bridge";

function installBridge(invoke: ShellBridge["invoke"]): ReturnType<typeof vi.fn> {
  const spy = vi.fn(invoke);
  window.__kova = {
    invoke: spy,
    registerCallback: () => 1,
    unregisterCallback: () => {},
    events: { remove: () => {} },
  };
  return spy;
}

afterEach(() => {
  delete window.__kova;
});

describe("openAddress", () => {
  it("calls the open-address operation with the address alone and resolves when the shell does", async () => {
    const invoke = installBridge(async () => null);
    await expect(openAddress("https://t.me/kova_bot?start=1")).resolves.toBeUndefined();
    expect(invoke).toHaveBeenCalledWith("open-address", "open", { url: "https://t.me/kova_bot?start=1" });
  });

  it("rejects when the shell refuses the address", async () => {
    installBridge(() => Promise.reject("this address may not be opened: https://example.com/"));
    await expect(openAddress("https://example.com/")).rejects.toBe(
      "this address may not be opened: https://example.com/",
    );
  });

  it("rejects, without throwing, when there is no bridge", async () => {
    const pending = openAddress("https://t.me/");
    await expect(pending).rejects.toThrow("the shell bridge is not available");
  });
});
