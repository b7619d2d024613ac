// Other programs on the test's X display, and the X server's clock: what
// the tests of the window's attention set beside the client.
import type { ChildProcess } from "node:child_process";
import { afterEach } from "vitest";
import { baseEnv } from "./desktop";
import type { Kova } from "./kova";
import { endGroup, spawnGroup } from "./processes";
import { waitFor } from "./wait";

export interface OtherPrograms {
  /** Starts `program` on the desktop in its own group, ended after the test. */
  spawn(program: string, args: string[]): ChildProcess;
  /** Another program's window at `geometry` (WxH+X+Y), mapped; answers its id. */
  window(geometry: string): Promise<string>;
  /**
   * The X server's time now: the time of a property change on the root
   * window, as xev reports it. A launcher's startup id names the time of the
   * user's click in this clock.
   */
  serverTime(): Promise<number>;
}

/** Other programs for each test of the file; every one still running is ended after its test. */
export function useOtherPrograms(kova: Kova): OtherPrograms {
  const started: ChildProcess[] = [];
  afterEach(async () => {
    for (const child of started.splice(0)) if (child.exitCode === null) await endGroup(child.pid!);
  });
  const env = () => ({ ...baseEnv(), ...kova.desktop.env });
  const spawn = (program: string, args: string[]) => {
    const child = spawnGroup(program, args, { env: env(), stdio: "ignore" });
    started.push(child);
    return child;
  };
  let windows = 0;
  return {
    spawn,
    async window(geometry) {
      const title = `kova-e2e-other-window-${windows++}`;
      spawn("xmessage", ["-title", title, "-geometry", geometry, "another program"]);
      const found = await kova.desktop.x("xdotool", ["search", "--sync", "--onlyvisible", "--name", `^${title}$`]);
      return found.split("\n")[0];
    },
    async serverTime() {
      const spy = spawnGroup("stdbuf", ["-oL", "xev", "-root", "-event", "property"], {
        env: env(),
        stdio: ["ignore", "pipe", "ignore"],
      });
      let seen = "";
      spy.stdout!.on("data", (data: Buffer) => (seen += data.toString()));
      try {
        let change = 0;
        const time = await waitFor(
          async () => {
            // until xev has selected the events, a change goes unseen: change it again
            await kova.desktop.x("xprop", [
              "-root",
              "-f",
              "KOVA_E2E_CLOCK",
              "8s",
              "-set",
              "KOVA_E2E_CLOCK",
              `${change++}`,
            ]);
            return /KOVA_E2E_CLOCK\), time (\d+)/.exec(seen)?.[1];
          },
          { message: "xev never reported the property change" },
        );
        return Number(time);
      } finally {
        await endGroup(spy.pid!);
      }
    },
  };
}
