// The harness's own promises: bounded waits, nothing left running, the
// recorder and launcher doing what the tests rely on.
import { execFileSync } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { SCREEN, startDesktop } from "./harness/desktop";
import { ARTIFACTS, REPO, useKova } from "./harness/kova";
import { endGroup, groupAlive, liveGroups, membersOf, spawnGroup } from "./harness/processes";
import { waitFor } from "./harness/wait";

const kova = useKova();

describe("process groups", () => {
  it("ends a group whose leader ignores SIGTERM, its children included", async () => {
    const child = spawnGroup("sh", ["-c", "trap '' TERM; sleep 300 & sleep 300 & wait"], { stdio: "ignore" });
    const pgid = child.pid!;
    await waitFor(async () => membersOf(pgid).length === 3, { message: "the group never grew to three" });
    await endGroup(pgid, 200);
    expect(groupAlive(pgid)).toBe(false);
  });

  let lastGroup = 0;
  let lastPid = 0;
  let windowSize: number[] = [];
  it("leaves the client running at the end of a test", async () => {
    await kova.client.start();
    lastGroup = kova.client.processGroup;
    lastPid = kova.client.pid();
    const [window] = await kova.screen.windows();
    windowSize = [window.width, window.height];
    expect(membersOf(lastGroup)).toContain(lastPid);
  });

  it("found nothing of the previous test's client still running, and its end state saved", () => {
    expect(lastGroup).toBeGreaterThan(0);
    expect(membersOf(lastGroup)).toEqual([]);
    expect(() => process.kill(lastPid, 0)).toThrow();
    const png = readFileSync(
      join(ARTIFACTS, "harness--process-groups-leaves-the-client-running-at-the-end-of-a-test.png"),
    );
    expect(png.subarray(1, 4).toString()).toBe("PNG");
    expect([png.readUInt32BE(16), png.readUInt32BE(20)]).toEqual(windowSize);
  });
});

describe("desktop", () => {
  it("is private: its own display, bus and directories", async () => {
    await kova.client.start();
    const environ = readFileSync(`/proc/${kova.client.pid()}/environ`, "utf8").split("\0");
    const env = Object.fromEntries(
      environ.map((line) => [line.slice(0, line.indexOf("=")), line.slice(line.indexOf("=") + 1)]),
    );
    expect(env.DISPLAY).not.toBe(process.env.DISPLAY);
    expect(env.DBUS_SESSION_BUS_ADDRESS).not.toBe(process.env.DBUS_SESSION_BUS_ADDRESS);
    expect(env.HOME).toBe(kova.client.home.HOME);
    for (const name of [
      "XDG_DATA_HOME",
      "XDG_CACHE_HOME",
      "XDG_CONFIG_HOME",
      "XDG_STATE_HOME",
      "MESA_SHADER_CACHE_DIR",
    ] as const) {
      expect(env[name]).toBe(kova.client.home[name]);
    }
    expect(statSync(env.XDG_RUNTIME_DIR).mode & 0o777).toBe(0o700);
    expect(await kova.desktop.x("xdpyinfo", [])).toContain(`dimensions:    ${SCREEN.width}x${SCREEN.height} pixels`);
  });

  it("has a bus that starts no installed service: a keyring must be started to be there", async () => {
    const names = execFileSync(
      "dbus-send",
      [
        "--session",
        "--print-reply",
        "--dest=org.freedesktop.DBus",
        "/org/freedesktop/DBus",
        "org.freedesktop.DBus.ListActivatableNames",
      ],
      { env: { PATH: process.env.PATH, ...kova.desktop.env }, encoding: "utf8" },
    );
    expect([...names.matchAll(/string "([^"]*)"/g)].map((m) => m[1])).toEqual(["org.freedesktop.DBus"]);
    expect((await kova.keyring.state()).running).toBe(false);
  });

  it("ends every process it started when it closes", async () => {
    const before = new Set(liveGroups());
    const desktop = await startDesktop();
    const groups = liveGroups().filter((pgid) => !before.has(pgid));
    // the display server and the bus
    expect(groups).toHaveLength(2);
    expect(groups.every(groupAlive)).toBe(true);
    await desktop.close();
    expect(groups.filter(groupAlive)).toEqual([]);
    expect(liveGroups()).toEqual([...before]);
  });

  it("finds, types, clicks and reads text in the client's page", async () => {
    await kova.client.start();
    await kova.client.driver.executeScript(`
      const field = Object.assign(document.createElement("input"), { id: "e2e-field", value: "old" });
      const button = Object.assign(document.createElement("button"), { id: "e2e-button", textContent: "go" });
      const out = Object.assign(document.createElement("p"), { id: "e2e-out" });
      button.onclick = () => { out.textContent = "typed: " + field.value; };
      document.body.prepend(field, button, out);
    `);
    await kova.page.type("#e2e-field", "邮箱 a@b.c");
    await kova.page.click("#e2e-button");
    expect(await kova.page.text("#e2e-out")).toBe("typed: 邮箱 a@b.c");
    await expect(kova.page.find("#e2e-missing", 300)).rejects.toThrow(/no element matches #e2e-missing/);
  });

  it("finds the client's own WebKit helpers, and a session reattached after a page's end ends with the run", async () => {
    await kova.client.start();
    const [page] = kova.client.helpers("WebKitWebProcess");
    expect(kova.client.helpers("WebKitNetworkProcess")).toHaveLength(1);
    // the kernel cuts the name; the harness reads the command line
    expect(readFileSync(`/proc/${page}/comm`, "utf8").trim()).toBe("WebKitWebProces");
    const driverGroup = kova.client.processGroup;
    const before = new Set(liveGroups());
    expect(kova.client.killHelpers("WebKitWebProcess")).toEqual([page]);
    await kova.client.reattach();
    const attached = liveGroups().filter((pgid) => !before.has(pgid));
    expect(attached).toHaveLength(1);
    expect(kova.client.helpers("WebKitWebProcess")).not.toContain(page);
    expect(await kova.client.driver.executeScript<string>("return location.origin")).toMatch(/^kovaapp:/);
    expect(await kova.client.stop()).toBe(0);
    expect([driverGroup, ...attached].filter(groupAlive)).toEqual([]);
  });

  it("reports a client that dies at start-up at once, with its status and what it wrote", async () => {
    const dying = join(kova.client.home.root, "dying-client");
    writeFileSync(dying, '#!/bin/sh\necho "no window today" >&2\nexit 101\n', { mode: 0o755 });
    const started = Date.now();
    await expect(kova.client.start({ binary: dying })).rejects.toThrow(/exited with status 101[\s\S]*no window today/);
    expect(Date.now() - started).toBeLessThan(20_000);
  });

  it("gives up a wait after its timeout, naming it and the last error", async () => {
    const started = Date.now();
    let calls = 0;
    const never = () => {
      calls++;
      return Promise.reject(new Error("still not there"));
    };
    await expect(waitFor(never, { timeout: 300, message: "the sky falls" })).rejects.toThrow(
      /the sky falls \(within 300 ms\): Error: still not there/,
    );
    expect(calls).toBeGreaterThan(1);
    expect(Date.now() - started).toBeLessThan(2000);
  });
});

describe("keyring", () => {
  let group = 0;
  it("runs in the test's home and its own group, unlocked; locks and unlocks", async () => {
    const before = new Set(liveGroups());
    await kova.keyring.start();
    [group] = liveGroups().filter((pgid) => !before.has(pgid));
    expect(membersOf(group)).toHaveLength(1);
    expect(existsSync(join(kova.client.home.XDG_DATA_HOME, "keyrings", "login.keyring"))).toBe(true);
    const collection = await kova.keyring.defaultCollection();
    expect(await kova.keyring.state()).toEqual({ running: true, default: collection, locked: false });
    expect(await kova.keyring.items()).toEqual([]);
    await kova.keyring.lock();
    expect((await kova.keyring.state()).locked).toBe(true);
    await kova.keyring.unlock();
    expect((await kova.keyring.state()).locked).toBe(false);
  });

  it("ended with the previous test, its name gone from the bus", async () => {
    expect(group).toBeGreaterThan(0);
    expect(groupAlive(group)).toBe(false);
    expect((await kova.keyring.state()).running).toBe(false);
  });
});

describe("stand-ins", () => {
  const recorder = join(REPO, "tests", "e2e", "opener-recorder.sh");
  const launcher = join(REPO, "tests", "e2e", "harness", "launch-client.sh");
  const scratch: string[] = [];
  const scratchDir = () => {
    scratch.push(mkdtempSync(join(tmpdir(), "kova-e2e-stand-in-")));
    return scratch.at(-1)!;
  };
  afterEach(() => {
    for (const dir of scratch.splice(0)) rmSync(dir, { recursive: true, force: true });
  });

  it("the opener recorder appends every address it is given, one a line", () => {
    const dir = scratchDir();
    const log = join(dir, "opened.log");
    const env = { PATH: process.env.PATH, HOME: dir, KOVA_OPENER_LOG: log };
    execFileSync(recorder, ["https://t.me/kova_bot?start=a b"], { env });
    execFileSync(recorder, ["https://github.com/x", "mailto:a@b.c"], { env });
    expect(readFileSync(log, "utf8")).toBe("https://t.me/kova_bot?start=a b\nhttps://github.com/x\nmailto:a@b.c\n");

    execFileSync(recorder, ["https://example.com/"], { env: { PATH: process.env.PATH, HOME: dir } });
    expect(readFileSync(join(dir, "kova-opened-addresses.log"), "utf8")).toBe("https://example.com/\n");
  });

  it("the launcher passes arguments through and keeps the client's pid and exit status", () => {
    const state = scratchDir();
    const env = { PATH: process.env.PATH, KOVA_E2E_STATE: state };
    expect(() =>
      execFileSync(launcher, ["sh", "-c", 'test "$1" = --automation && exit 7', "sh", "--automation"], { env }),
    ).toThrow();
    expect(readFileSync(join(state, "status"), "utf8").trim()).toBe("7");
    expect(Number(readFileSync(join(state, "pid"), "utf8"))).toBeGreaterThan(1);
  });

  it("the launcher runs the client on a data folder of its own with the room asked for, keeping its pid", () => {
    const state = scratchDir();
    const data = scratchDir();
    const folder = join(data, "com.tqharbor.desktop");
    const report = join(state, "report");
    const probe = 'echo $$ > "$1"; df -k --output=avail "$2" | tail -n1 >> "$1"; findmnt -no FSTYPE "$2" >> "$1"';
    execFileSync(launcher, ["sh", "-c", probe, "sh", report, folder], {
      env: { PATH: process.env.PATH, KOVA_E2E_STATE: state, XDG_DATA_HOME: data, KOVA_E2E_DATA_FOLDER_FREE: "512" },
    });
    const [pid, free, fstype] = readFileSync(report, "utf8").trim().split("\n");
    expect(pid).toBe(readFileSync(join(state, "pid"), "utf8").trim());
    expect(Number(free)).toBeLessThanOrEqual(512);
    expect(Number(free)).toBeGreaterThan(400);
    expect(fstype).toBe("tmpfs");
    // the mount was the client's alone
    expect(() => execFileSync("findmnt", [folder])).toThrow();
  });

  it("the launcher's client outlives the driver killing the launcher, and its status is kept", async () => {
    const state = scratchDir();
    const launched = spawnGroup(launcher, ["sh", "-c", "sleep 0.3; exit 3"], {
      env: { PATH: process.env.PATH, KOVA_E2E_STATE: state },
      stdio: "ignore",
    });
    await waitFor(async () => existsSync(join(state, "pid")));
    launched.kill("SIGKILL");
    const status = await waitFor(
      async () => existsSync(join(state, "status")) && readFileSync(join(state, "status"), "utf8"),
    );
    expect(status.trim()).toBe("3");
    await endGroup(launched.pid!);
  });
});
