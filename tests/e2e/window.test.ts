import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { SCREEN } from "./harness/desktop";
import { ORIGIN, useKova } from "./harness/kova";

const kova = useKova();
const APP_ID = "com.tqharbor.desktop";

describe("the main window", () => {
  it("shows the interface document in a centred 1280 × 820 window titled Kova", async () => {
    await kova.start();
    expect(await kova.title()).toBe("TQ 青柚星图");
    await kova.waitFor(() => kova.driver.executeScript<boolean>("return document.querySelector('#root').childElementCount > 0"), {
      message: "#root never mounted",
    });

    const windows = await kova.windows();
    expect(windows).toHaveLength(1);
    const [window] = windows;
    expect(window.name).toBe("Kova");
    expect(window).toMatchObject({ width: 1280, height: 820 });
    expect(window.x).toBe((SCREEN.width - 1280) / 2);
    expect(window.y).toBe((SCREEN.height - 820) / 2);
    expect(await kova.driver.manage().window().getRect()).toMatchObject({ width: 1280, height: 820 });
  });

  it.each(["", "/", "/index.html", "/account"])("answers %j with the document", async (path) => {
    await kova.start();
    await kova.navigate(path);
    expect(await kova.driver.getCurrentUrl()).toBe(`${ORIGIN}${path}`);
    expect(await kova.title()).toBe("TQ 青柚星图");
  });
});

describe("local storage", () => {
  it("survives a restart with the same home and is absent with a fresh one", async () => {
    await kova.start();
    await kova.setStorageItem("e2e.kept", "from the first run");
    await kova.restart();
    expect((await kova.storage())["e2e.kept"]).toBe("from the first run");

    await kova.stop();
    await kova.start({ home: kova.newHome() });
    expect((await kova.storage())["e2e.kept"]).toBeUndefined();
  });

  it("lives under the application id whatever the binary is called", async () => {
    const renamed = kova.copyOfClient("renamed-client");
    await kova.start({ binary: renamed });
    await kova.setStorageItem("e2e.kept", "x");
    expect(await kova.stop()).toBe(0);

    expect(readdirSync(join(kova.home.XDG_DATA_HOME, APP_ID)).length).toBeGreaterThan(0);
    expect(existsSync(join(kova.home.XDG_DATA_HOME, "renamed-client"))).toBe(false);
  });
});
