// What the display shows of the client: its windows as the X server lists
// them, and screenshots of its window.
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { PNG } from "pngjs";
import type { Desktop } from "./desktop";
import { keepOutput } from "./leaks";
import { bounded, STEP_MS } from "./wait";

export interface X11Window {
  id: string;
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

/** What the window shows, read from one capture: its size and the colour at a point ("#rrggbb"). */
export interface Frame {
  width: number;
  height: number;
  colour(x: number, y: number): string;
}

export class Screen {
  /** `pid` answers the running client's process id. */
  constructor(
    private readonly desktop: () => Desktop,
    private readonly pid: () => number,
  ) {}

  /** The client's mapped top-level windows, as the X server sees them (their titles kept for the leak check). */
  async windows(): Promise<X11Window[]> {
    const windows = await this.list();
    keepOutput("window-titles", windows.map((w) => w.name).join("\n"));
    return windows;
  }

  private async list(): Promise<X11Window[]> {
    const desktop = this.desktop();
    if (desktop.kind !== "x11") throw new Error("windows(): only an X server lists windows to its clients");
    let ids: string[];
    try {
      const found = await desktop.x("xdotool", ["search", "--onlyvisible", "--pid", String(this.pid())]);
      ids = found.split("\n").filter(Boolean);
    } catch {
      return []; // xdotool exits 1 when nothing matches
    }
    const windows: X11Window[] = [];
    for (const id of ids) {
      const name = (await desktop.x("xdotool", ["getwindowname", id])).replace(/\n$/, "");
      const shell = await desktop.x("xdotool", ["getwindowgeometry", "--shell", id]);
      const g = Object.fromEntries(
        shell
          .split("\n")
          .filter(Boolean)
          .map((line) => line.split("=")),
      );
      windows.push({ id, name, x: Number(g.X), y: Number(g.Y), width: Number(g.WIDTH), height: Number(g.HEIGHT) });
    }
    return windows;
  }

  /**
   * Saves a PNG of the client's window, menu bar included. Taken from the X
   * server: the driver's own screenshot never answers on some pages (the
   * workspace view), though they are drawn. A Wayland client cannot see its
   * own window on screen: there, the compositor's view of the whole screen.
   */
  async capture(path: string): Promise<void> {
    const desktop = this.desktop();
    if (desktop.kind === "wayland") {
      await bounded("screenshot", STEP_MS, desktop.screenshot(path));
      return;
    }
    const [window] = await this.list();
    if (!window) throw new Error("screenshot: the client has no window");
    await bounded("screenshot", STEP_MS, desktop.x("import", ["-window", window.id, path]));
  }

  /**
   * One capture of the window, to read its colours: what the window shows
   * whoever draws it (the interface, the shell's own page) and whether or
   * not a WebDriver session exists. Coordinates are the window's, its menu
   * bar included (on Wayland, the screen's).
   */
  async frame(): Promise<Frame> {
    const dir = mkdtempSync(join(tmpdir(), "kova-frame-"));
    try {
      const path = join(dir, "frame.png");
      await this.capture(path);
      const png = PNG.sync.read(readFileSync(path));
      const colour = (x: number, y: number) => {
        const at = (Math.round(y) * png.width + Math.round(x)) * 4;
        const hex = (i: number) => png.data[at + i].toString(16).padStart(2, "0");
        return `#${hex(0)}${hex(1)}${hex(2)}`;
      };
      return { width: png.width, height: png.height, colour };
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  }
}
