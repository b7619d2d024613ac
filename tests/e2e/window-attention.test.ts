// The user's attention to the window, on an X server without a window
// manager (whose own focus rule is the only one then): a later launch hands
// its address over and takes the keyboard from the window the user types in
// only with a startup id naming a user action since; otherwise the window
// only asks for attention. And the page hears when the window is wholly
// covered by another and when it is seen again.
import { describe, expect, it } from "vitest";
import { displayKind } from "./harness/desktop";
import { useKova } from "./harness/kova";
import { sleep } from "./harness/processes";
import { waitFor } from "./harness/wait";
import { useOtherPrograms } from "./harness/x11";

const kova = useKova();
const programs = useOtherPrograms(kova);

const focusedWindow = async () => (await kova.desktop.x("xdotool", ["getwindowfocus", "-f"])).trim();

/** The launch-address query, asked as the interface asks it. */
function launchAddresses(): Promise<unknown> {
  return kova.client.driver.executeAsyncScript<unknown>(
    `const done = arguments[arguments.length - 1];
     window.__kova.invoke("deep-link", "get-current").then(done, (error) => done({ error: String(error) }));`,
  );
}

/** Whether the window's WM_HINTS carry the urgency flag (X11's "wants attention"). */
async function urgent(window: string): Promise<boolean> {
  const hints = await kova.desktop.x("xprop", ["-id", window, "-notype", "-f", "WM_HINTS", "32x", " $0", "WM_HINTS"]);
  const flags = Number.parseInt(/WM_HINTS\s+(0x[0-9a-f]+)/i.exec(hints)?.[1] ?? "0", 16);
  return (flags & (1 << 8)) !== 0; // XUrgencyHint
}

describe.skipIf(displayKind() !== "x11")("a later launch and the keyboard", () => {
  // Presented as of a click before the user's last focus change, the window
  // comes up, but the X server keeps the keyboard where it is (a window
  // manager would mark the window as wanting attention itself).
  it.each([
    { launch: "without a startup id", id: "none", takesKeyboard: false, asksAttention: true },
    {
      launch: "with a startup id of a click before the user's last focus change",
      id: "before",
      takesKeyboard: false,
      asksAttention: false,
    },
    { launch: "with a startup id of a click after it", id: "after", takesKeyboard: true, asksAttention: false },
  ] as const)("$launch: takes the keyboard: $takesKeyboard", async ({ id, takesKeyboard, asksAttention }) => {
    await kova.client.start();
    const [client] = await kova.screen.windows();
    const other = await programs.window("300x120+0+0");
    const before = await programs.serverTime();
    await sleep(50); // a later millisecond of the server's clock
    // the user types in the other window
    await kova.desktop.x("xdotool", ["windowfocus", "--sync", other]);
    expect(await focusedWindow()).toBe(other);
    const time = id === "before" ? before : id === "after" ? await programs.serverTime() : undefined;

    const address = `kova://e2e-attention/${id}`;
    const env: Record<string, string> = time === undefined ? {} : { DESKTOP_STARTUP_ID: `e2e-launcher_TIME${time}` };
    expect(await kova.client.launchAgain([address], env)).toMatchObject({ status: 0 });
    await waitFor(async () => JSON.stringify(await launchAddresses()) === JSON.stringify([address]), {
      message: "the handed-over address never reached the page",
    });
    // the hand-over is done: the window has had its chance to take the keyboard
    await kova.page.settle();

    if (takesKeyboard)
      await waitFor(async () => (await focusedWindow()) === client.id, {
        message: "the window never took the keyboard",
      });
    else expect(await focusedWindow()).toBe(other);
    expect(await urgent(client.id)).toBe(asksAttention);
    if (asksAttention) {
      // the user turns to the window: the attention asked for is had
      await kova.desktop.x("xdotool", ["windowfocus", "--sync", client.id]);
      await waitFor(async () => !(await urgent(client.id)), { message: "the urgency hint stayed on" });
    }
  });
});

describe.skipIf(displayKind() !== "x11")("the window covered", () => {
  it("tells the page when another window covers it wholly and when it is seen again, not when in part", async () => {
    await kova.client.start();
    const [client] = await kova.screen.windows();
    await kova.client.driver.executeScript(
      `window.__e2eObscured = [];
       window.addEventListener("kova-window-obscured", (event) => window.__e2eObscured.push(event.detail));`,
    );
    const told = () => kova.client.driver.executeScript<unknown[]>("return window.__e2eObscured");

    // a corner of it: still seen
    await programs.window(`400x300+${client.x}+${client.y}`);
    // all of it, the screen over
    const cover = await programs.window("1920x1080+0+0");
    await waitFor(async () => (await told()).length > 0, { message: "the page never heard of the cover" });
    expect(await told()).toEqual([true]);
    // the engine's own word stays "visible": the window is mapped
    expect(await kova.client.driver.executeScript("return document.visibilityState")).toBe("visible");

    await kova.desktop.x("xdotool", ["windowunmap", "--sync", cover]);
    await waitFor(async () => (await told()).length > 1, { message: "the page never heard it is seen again" });
    expect(await told()).toEqual([true, false]);
  });
});
