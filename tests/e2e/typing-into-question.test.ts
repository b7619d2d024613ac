// A stranger's Google callback handed over while the user types in another
// program: Tabs and Returns meant for that program never answer the question
// for them, whether the window keeps out of the keyboard's way (no startup
// id) or takes it mid-word (a startup id naming a later click).
import type { ChildProcess } from "node:child_process";
import { afterEach, describe, expect, it } from "vitest";
import { baseEnv, displayKind } from "./harness/desktop";
import { useDevService } from "./harness/devservice";
import { googleCallback } from "./harness/flows";
import { useKova } from "./harness/kova";
import { endGroup, sleep, spawnGroup } from "./harness/processes";
import { waitFor } from "./harness/wait";

const service = useDevService();
const kova = useKova();
const others: ChildProcess[] = [];

afterEach(async () => {
  for (const other of others.splice(0)) if (other.exitCode === null) await endGroup(other.pid!);
});

function spawnOnDesktop(program: string, args: string[]): ChildProcess {
  const child = spawnGroup(program, args, { env: { ...baseEnv(), ...kova.desktop.env }, stdio: "ignore" });
  others.push(child);
  return child;
}

/** The X server's time now, as a launcher's startup id names it: a property change's time on the root window. */
async function serverTime(): Promise<number> {
  const spy = spawnGroup("stdbuf", ["-oL", "xev", "-root", "-event", "property"], {
    env: { ...baseEnv(), ...kova.desktop.env },
    stdio: ["ignore", "pipe", "ignore"],
  });
  let seen = "";
  spy.stdout!.on("data", (data: Buffer) => (seen += data.toString()));
  try {
    let change = 0;
    const time = await waitFor(
      async () => {
        await kova.desktop.x("xprop", ["-root", "-f", "KOVA_E2E_CLOCK", "8s", "-set", "KOVA_E2E_CLOCK", `${change++}`]);
        return /KOVA_E2E_CLOCK\), time (\d+)/.exec(seen)?.[1];
      },
      { message: "xev never reported the property change" },
    );
    return Number(time);
  } finally {
    await endGroup(spy.pid!);
  }
}

const exited = (child: ChildProcess) =>
  child.exitCode !== null ? Promise.resolve() : new Promise<void>((done) => child.once("exit", () => done()));

describe.skipIf(displayKind() !== "x11")("typing that runs into the question", () => {
  it.each([
    { launch: "without a startup id", takesKeyboard: false },
    { launch: "with a startup id that takes the keyboard mid-word", takesKeyboard: true },
  ])("$launch: the typed keys never confirm it", async ({ takesKeyboard }) => {
    await kova.client.start();
    const callback = await googleCallback("stranger@example.com");
    const title = "kova-e2e-typing";
    spawnOnDesktop("xmessage", ["-title", title, "-geometry", "300x120+0+0", "another program"]);
    const other = (
      await kova.desktop.x("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${title}$`])
    ).split("\n")[0];
    await kova.desktop.x("xdotool", ["windowfocus", "--sync", other]);

    // Words typed on into the question as it appears, then the Tab and Return
    // that would move to 确认登录 and press it, about 1.3 s after the hand-over.
    const typed = [..."abcdefghijklmn", "Tab", "Return", ..."opqr"];
    const typing = spawnOnDesktop("xdotool", ["key", "--delay", "90", ...typed]);
    await sleep(300);
    const env: Record<string, string> = takesKeyboard
      ? { DESKTOP_STARTUP_ID: `e2e-launcher_TIME${await serverTime()}` }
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
