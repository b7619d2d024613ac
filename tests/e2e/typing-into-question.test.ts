// A stranger's Google callback handed over while the user types in another
// program: Tabs and Returns meant for that program never answer the question
// for them, whether the window keeps out of the keyboard's way (no startup
// id) or takes it mid-word (a startup id naming a later click).
import type { ChildProcess } from "node:child_process";
import { describe, expect, it } from "vitest";
import { displayKind } from "./harness/desktop";
import { useDevService } from "./harness/devservice";
import { googleCallback } from "./harness/flows";
import { useKova } from "./harness/kova";
import { sleep } from "./harness/processes";
import { useOtherPrograms } from "./harness/x11";

const service = useDevService();
const kova = useKova();
const programs = useOtherPrograms(kova);

const exited = (child: ChildProcess) =>
  child.exitCode !== null ? Promise.resolve() : new Promise<void>((done) => child.once("exit", () => done()));

describe.skipIf(displayKind() !== "x11")("typing that runs into the question", () => {
  it.each([
    { launch: "without a startup id", takesKeyboard: false },
    { launch: "with a startup id that takes the keyboard mid-word", takesKeyboard: true },
  ])("$launch: the typed keys never confirm it", async ({ takesKeyboard }) => {
    await kova.client.start();
    const callback = await googleCallback("stranger@example.com");
    const other = await programs.window("300x120+0+0");
    await kova.desktop.x("xdotool", ["windowfocus", "--sync", other]);

    // Words typed on into the question as it appears, then the Tab and Return
    // that would move to 确认登录 and press it, about 1.3 s after the hand-over.
    const typed = [..."abcdefghijklmn", "Tab", "Return", ..."opqr"];
    const typing = programs.spawn("xdotool", ["key", "--delay", "90", ...typed]);
    await sleep(300);
    const env: Record<string, string> = takesKeyboard
      ? { DESKTOP_STARTUP_ID: `e2e-launcher_TIME${await programs.serverTime()}` }
      : {};
    await kova.client.driver.executeScript(
      `window.__e2eKeys = [];
       window.addEventListener("keydown", (event) => window.__e2eKeys.push(event.key), true);`,
    );
    const handedOver = Date.now();
    expect(await kova.client.launchAgain([callback], env)).toMatchObject({ status: 0 });
    // the question was asked: the stranger's account was loaded for it
    await service.request("GET", "/v1/me", handedOver);
    await exited(typing);
    await kova.page.settle();

    // the keys went where the window's focus said: into the question only when it took the keyboard
    const reached = await kova.client.driver.executeScript<string[]>("return window.__e2eKeys");
    expect(reached.includes("Enter")).toBe(takesKeyboard);
    // none signed the stranger in (a Return on 取消 may have answered the question)
    expect(await kova.page.findAll(".account-summary")).toHaveLength(0);
    expect((await kova.storage.read())["kova.google-access-token"]).toBeUndefined();
  });
});
