import { describe, expect, it } from "vitest";
import { installImmediate } from "../../src/shell/immediate";

type Page = Window & { setImmediate?: (task: () => void) => void };

/** A window of its own (a frame's), without Node's setImmediate. */
function page(): Page {
  const frame = document.body.appendChild(document.createElement("iframe"));
  return frame.contentWindow as Page;
}

const turn = (win: Page) => new Promise<void>((done) => win.setTimeout(done, 20));

describe("installImmediate", () => {
  it("runs each task once, later and in order, through messages the page's listeners never see", async () => {
    const win = page();
    expect(win.setImmediate).toBeUndefined();
    installImmediate(win);
    const seen: unknown[] = [];
    win.addEventListener("message", (event) => seen.push(event.data));
    const ran: number[] = [];
    win.setImmediate!(() => ran.push(1));
    win.setImmediate!(() => {
      ran.push(2);
      win.setImmediate!(() => ran.push(3)); // a task that schedules the next, as the scheduler does
    });
    expect(ran).toEqual([]);
    await turn(win);
    expect(ran).toEqual([1, 2, 3]);
    expect(seen).toEqual([]);

    // the page's own messages pass, and run no task
    win.setImmediate!(() => ran.push(4));
    win.postMessage("kova-immediate:guess", "*");
    await turn(win);
    expect(ran).toEqual([1, 2, 3, 4]);
    expect(seen).toEqual(["kova-immediate:guess"]);
  });

  it("leaves a setImmediate that is already there", () => {
    const win = page();
    const own = () => {};
    win.setImmediate = own;
    installImmediate(win);
    expect(win.setImmediate).toBe(own);
  });
});
