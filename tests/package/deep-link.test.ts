import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { useKova } from "../e2e/harness/kova";
import { waitFor } from "../e2e/harness/wait";

const root = process.env.KOVA_PACKAGE_ROOT;
if (!root) throw new Error("KOVA_PACKAGE_ROOT is not set: run tests/package/deep_link_test.sh");
const kova = useKova();

/** What a desktop with the package installed would have: its data, its program on PATH, nothing else's. */
function installedEnv(): Record<string, string> {
  const configDirs = join(kova.client.home.root, "config-dirs");
  mkdirSync(configDirs, { recursive: true });
  return {
    XDG_DATA_DIRS: `${root}/usr/share:/usr/share`,
    XDG_CONFIG_DIRS: configDirs,
    PATH: `${root}/usr/bin:${process.env.PATH ?? "/usr/bin:/bin"}`,
  };
}

describe("the installed client and kova: addresses", () => {
  it("an address opened with xdg-open reaches the running window", async () => {
    await kova.client.start({ binary: join(root, "usr", "bin", "kova"), env: installedEnv() });
    const pid = kova.client.pid();
    // no wait for the view: a batch reaches the page at any moment of its start-up
    expect((await kova.client.exec("xdg-mime", ["query", "default", "x-scheme-handler/kova"])).trim()).toBe(
      "com.tqharbor.desktop.desktop",
    );

    // the opener runs `kova kova://…`, which hands the address over and ends
    await kova.client.exec("xdg-open", ["kova://oauth-error?code=x"]);
    await waitFor(async () => (await kova.page.text(".error-message")) === "Google 登录没有完成，请重新尝试", {
      message: "the window does not show the Google sign-in failure",
    });
    // the second start ended: one client, the one the window belongs to
    expect(kova.client.processes()).toEqual([pid]);
    await kova.screenshot("deep-link-oauth-error");
  });
});
