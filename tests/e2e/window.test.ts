import { existsSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { SCREEN } from "./harness/desktop";
import { ORIGIN, useKova } from "./harness/kova";
import { waitFor } from "./harness/wait";

const kova = useKova();
const APP_ID = "com.tqharbor.desktop";

/** The page's own size: what the interface lays itself out in. */
function pageSize(): Promise<{ width: number; height: number }> {
  return kova.client.driver.executeScript("return { width: window.innerWidth, height: window.innerHeight }");
}

describe("the main window", () => {
  it("shows the interface document in a centred window titled Kova whose page is 1280 × 820", async () => {
    await kova.client.start();
    expect(await kova.page.title()).toBe("TQ 青柚星图");
    await waitFor(
      () => kova.client.driver.executeScript<boolean>("return document.querySelector('#root').childElementCount > 0"),
      {
        message: "#root never mounted",
      },
    );
    expect(await pageSize()).toEqual({ width: 1280, height: 820 });

    const windows = await kova.screen.windows();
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
    await kova.client.start();
    const [window] = await kova.screen.windows();
    await kova.desktop.x("xdotool", ["windowsize", "--sync", window.id, "300", "200"]);
    await waitFor(async () => (await pageSize()).width < 1280, { message: "the window never shrank" });
    expect(await pageSize()).toEqual({ width: 1040, height: 700 });
  });

  it.each(["", "/", "/index.html", "/account"])("answers %j with the document", async (path) => {
    await kova.client.start();
    await kova.page.navigate(path);
    expect(await kova.client.driver.getCurrentUrl()).toBe(`${ORIGIN}${path}`);
    expect(await kova.page.title()).toBe("TQ 青柚星图");
  });
});

describe("local storage", () => {
  it("survives a restart with the same home and is absent with a fresh one", async () => {
    await kova.client.start();
    await kova.storage.set("e2e.kept", "from the first run");
    await kova.client.restart();
    expect((await kova.storage.read())["e2e.kept"]).toBe("from the first run");

    await kova.client.stop();
    await kova.client.start({ home: kova.client.newHome() });
    expect((await kova.storage.read())["e2e.kept"]).toBeUndefined();
  });

  it("lives under the application id whatever the binary is called", async () => {
    const renamed = kova.client.copyOfClient("renamed-client");
    await kova.client.start({ binary: renamed });
    await kova.storage.set("e2e.kept", "x");
    expect(await kova.client.stop()).toBe(0);

    expect(readdirSync(join(kova.client.home.XDG_DATA_HOME, APP_ID)).length).toBeGreaterThan(0);
    expect(existsSync(join(kova.client.home.XDG_DATA_HOME, "renamed-client"))).toBe(false);
  });
});
