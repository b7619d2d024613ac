import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { SCREEN } from "./harness/desktop";
import { ORIGIN, useKova } from "./harness/kova";

const kova = useKova();
const APP_ID = "com.tqharbor.desktop";

/** The page's own size: what the interface lays itself out in. */
function pageSize(): Promise<{ width: number; height: number }> {
  return kova.driver.executeScript("return { width: window.innerWidth, height: window.innerHeight }");
}

describe("the main window", () => {
  it("shows the interface document in a centred window titled Kova whose page is 1280 × 820", async () => {
    await kova.start();
    expect(await kova.title()).toBe("TQ 青柚星图");
    await kova.waitFor(
      () => kova.driver.executeScript<boolean>("return document.querySelector('#root').childElementCount > 0"),
      {
        message: "#root never mounted",
      },
    );
    expect(await pageSize()).toEqual({ width: 1280, height: 820 });

    const windows = await kova.windows();
    expect(windows).toHaveLength(1);
    const [window] = windows;
    expect(window.name).toBe("Kova");
    // the window adds its menu bar above the page, nothing beside it
    expect(window.width).toBe(1280);
    expect(window.height).toBeGreaterThan(820);
    expect(window.x).toBe(Math.floor((SCREEN.width - window.width) / 2));
    expect(window.y).toBe(Math.floor((SCREEN.height - window.height) / 2));
  });

  it("keeps the page at least 1040 × 700 however small the window is made", async () => {
    await kova.start();
    const [window] = await kova.windows();
    await kova.x("xdotool", ["windowsize", "--sync", window.id, "300", "200"]);
    await kova.waitFor(async () => (await pageSize()).width < 1280, { message: "the window never shrank" });
    expect(await pageSize()).toEqual({ width: 1040, height: 700 });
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
