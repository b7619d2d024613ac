// Side-by-side benchmark: the client (A), a bare WebKitGTK view (B, MiniBrowser
// with the client's rendering setting) and Chromium in app mode (C), each
// showing the same built interface. Run through bench/compare.sh, which
// builds what this needs; figures are printed, nothing is asserted.
//
//   node bench/compare.mjs paint  --build DIR --dist DIR [--runs N] [--cold-runs N] [--variants NAME=BINARY,…]
//   node bench/compare.mjs cycles --build DIR [--cycles N]
//   node bench/compare.mjs restore --build DIR [--runs N]
//
// paint: for every run, a fresh private desktop (Xvfb, D-Bus, HOME and XDG
// directories) per program; the order of A, B and C changes from run to run
// (all six orders in turn), after one uncounted warm-up of each. The time is
// from launch to the first screen showing the sign-in view (the tree's paint
// probe); PSS and RSS of every process of the program's session are read
// from /proc/*/smaps_rollup 2 s later. Then the cold series (--cold-runs, 5
// by default, 0 skips it): the same, with the page cache dropped once the
// desktop is up, right before each launch, and no warm-up; it needs root,
// and is skipped with a message without it.
//
// cycles: the tree's client (an automation build) against its development
// service on the development address (the caller holds the port's lock): PSS
// after an e-mail sign-in, then after N sign-in/sign-out cycles in the same
// page.
//
// restore: the tree's client (an automation build) starting with a stored
// session token, on a desktop with a GNOME Keyring holding it (K) and on one
// without any Secret Service, the token in local storage (L): one e-mail
// sign-in each, then N restarts of each in turn, each timed from the launch
// to the workspace in the page. Before the sign-in, the time to the sign-in
// view with nothing stored, on the same two desktops. Takes the development
// port's lock itself.
//
// The desktops, process groups, service and client runs are the
// whole-application harness's (harness.ts).
import { execFileSync, spawn, spawnSync } from "node:child_process";
import {
  createReadStream,
  existsSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  rmSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { createServer } from "node:http";
import { cpus, loadavg, tmpdir } from "node:os";
import { extname, join, normalize, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";
import { fileURLToPath } from "node:url";
import { runnerImport } from "vite";

const CHROMIUM = "/usr/bin/chromium";
const DROP_CACHES = "/proc/sys/vm/drop_caches";
const SETTLE_MS = 2000;
const PAINT_TIMEOUT_S = 60;

// --- arguments ---------------------------------------------------------------------

const [mode, ...rest] = process.argv.slice(2);
const opts = {};
for (let i = 0; i < rest.length; i += 2) opts[rest[i].replace(/^--/, "")] = rest[i + 1];
if (!["paint", "cycles", "restore"].includes(mode)) {
  process.stderr.write("usage: node bench/compare.mjs paint|cycles|restore --build DIR …  (see bench/compare.sh)\n");
  process.exit(2);
}

// The restore runs the development service on its fixed port: this process
// runs again under the port's lock, as compare.sh runs the cycles.
const PORT_LOCK = "/tmp/kova-port3000.lock";
if (mode === "restore" && process.env.KOVA_BENCH_PORT_LOCK !== PORT_LOCK) {
  const again = spawnSync("flock", [PORT_LOCK, process.execPath, ...process.argv.slice(1)], {
    stdio: "inherit",
    env: { ...process.env, KOVA_BENCH_PORT_LOCK: PORT_LOCK },
  });
  process.exit(again.status ?? 1);
}

// The harness reads the tree it drives, and keeps what it captured, from its environment.
const build = resolve(opts.build ?? "build/bench");
process.env.KOVA_BUILD_DIR = build;
const runDir = mkdtempSync(join(tmpdir(), "kova-bench-run-"));
process.env.KOVA_E2E_RUN_DIR = runDir;
process.on("exit", () => rmSync(runDir, { recursive: true, force: true }));
const { module: harness } = await runnerImport(fileURLToPath(new URL("./harness.ts", import.meta.url)), {
  logLevel: "silent",
});
harness.installExitHandlers();

// --- small helpers -----------------------------------------------------------------

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  if (s.length === 0) return NaN;
  const m = s.length >> 1;
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};
const mib = (kb) => kb / 1024;
const fmt = (x, d = 0) => (Number.isFinite(x) ? x.toFixed(d) : "-");
const load = () =>
  loadavg()
    .map((x) => x.toFixed(2))
    .join(" ");

/** MiniBrowser ships with the WebKitGTK library, in that library's folder for this machine's architecture. */
function miniBrowser() {
  const libdir = execFileSync("pkg-config", ["--variable=libdir", "webkit2gtk-4.1"], { encoding: "utf8" }).trim();
  const path = join(libdir, "webkit2gtk-4.1", "MiniBrowser");
  if (!existsSync(path)) throw new Error(`no MiniBrowser at ${path}`);
  return path;
}

/** A private desktop of the harness, with a home of its own, as a user's session has it. */
async function openDesktop() {
  // GTK's accessibility bus stays as a user's desktop has it: running, and the bridge on
  const desktop = await harness.startDesktop("x11", { accessibility: true });
  const { root, openerLog: _log, ...dirs } = harness.makeHome();
  const { NO_AT_BRIDGE: _a11y, ...session } = desktop.env;
  return {
    env: { ...harness.baseEnv(), ...dirs, ...session },
    async close() {
      await desktop.close();
      rmSync(root, { recursive: true, force: true });
    },
  };
}

function procStat(pid) {
  // pid (comm) state ppid pgrp session …: comm may hold spaces and parentheses
  const text = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return { ppid: Number(fields[1]), session: Number(fields[3]) };
}

/** Every process that descends from `root` or shares its session (double-forked helpers). */
function processTree(root) {
  const all = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      all.set(Number(name), procStat(name));
    } catch {
      // ended meanwhile
    }
  }
  const members = new Set([...all].filter(([, s]) => s.session === root).map(([p]) => p));
  if (all.has(root)) members.add(root);
  let grew = true;
  while (grew) {
    grew = false;
    for (const [pid, s] of all)
      if (!members.has(pid) && members.has(s.ppid)) {
        members.add(pid);
        grew = true;
      }
  }
  return [...members];
}

/** PSS and RSS (kB) of each process of the tree, from smaps_rollup. */
function memory(root) {
  const rows = [];
  for (const pid of processTree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, "m").exec(rollup)?.[1] ?? 0);
      // Chromium rewrites its command line into one string: look for the type anywhere
      const type = /--type=([\w-]+)/.exec(readFileSync(`/proc/${pid}/cmdline`, "utf8"))?.[1];
      const comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim() + (type ? ` ${type}` : "");
      rows.push({
        pid,
        comm,
        pss: field("Pss"),
        rss: field("Rss"),
        uss: field("Private_Clean") + field("Private_Dirty"),
      });
    } catch {
      // ended meanwhile, or a kernel thread
    }
  }
  return {
    rows,
    pss: rows.reduce((a, r) => a + r.pss, 0),
    rss: rows.reduce((a, r) => a + r.rss, 0),
    uss: rows.reduce((a, r) => a + r.uss, 0),
  };
}

function killTree(root) {
  const pids = processTree(root);
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // already gone
    }
  }
}

// --- paint: A, B and C side by side -------------------------------------------------

const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".ico": "image/x-icon",
  ".json": "application/json",
  ".txt": "text/plain; charset=utf-8",
};

/** The built interface over loopback, as a plain static site. */
function serveDist(dist) {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname);
    let file = normalize(join(dist, path));
    if (!file.startsWith(dist)) {
      res.writeHead(403).end();
      return;
    }
    if (!existsSync(file) || statSync(file).isDirectory()) file = join(dist, "index.html");
    res.writeHead(200, { "Content-Type": TYPES[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(res);
  });
  return new Promise((ok) => server.listen(0, "127.0.0.1", () => ok(server)));
}

function programs(client, url) {
  const root = process.getuid?.() === 0;
  return {
    A: { name: "client", command: [client], env: {} },
    B: {
      name: "MiniBrowser",
      command: [miniBrowser(), url],
      // the client's policy: hardware acceleration never
      env: { WEBKIT_DISABLE_COMPOSITING_MODE: "1" },
    },
    C: {
      name: "chromium --app",
      command: [
        CHROMIUM,
        `--app=${url}`,
        "--user-data-dir=%HOME%/chromium",
        "--no-first-run",
        "--no-default-browser-check",
        "--password-store=basic",
        "--window-position=0,0",
        "--window-size=1280,820",
        // Chromium refuses to run as root with its sandbox
        ...(root ? ["--no-sandbox"] : []),
      ],
      env: {},
    },
  };
}

/** Runs a program to its end and resolves with what it printed (the event loop stays free). */
function run(command, args, env) {
  return new Promise((ok, fail) => {
    const child = spawn(command, args, { env, stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    child.stdout.on("data", (d) => (out += d));
    child.once("error", fail);
    child.once("close", () => ok(out.trim()));
  });
}

/**
 * Writes the clean pages of the page cache back and drops them, as a reboot
 * would leave them; answers why not when this process may not.
 */
function dropPageCache() {
  try {
    execFileSync("sync");
    writeFileSync(DROP_CACHES, "3");
    return null;
  } catch (e) {
    return e.code ?? e.message;
  }
}

async function measure(program, probe, { cold = false } = {}) {
  const desktop = await openDesktop();
  try {
    const env = { ...desktop.env, ...program.env };
    const command = program.command.map((a) => a.replace("%HOME%", env.HOME));
    // with the desktop up: its X server and D-Bus keep what they mapped, as a logged-in session has
    if (cold) {
      const why = dropPageCache();
      if (why) throw new Error(`cannot drop the page cache: ${why}`);
    }
    const out = await run(probe, [String(PAINT_TIMEOUT_S), ...command], env);
    // the probe starts the program in a session of its own: its pid is the group's id
    const [pid, ms] = out.split(" ").map(Number);
    if (pid > 0) harness.adoptGroup(pid);
    if (!(ms >= 0)) {
      if (pid > 0) await end(pid);
      return { ms: NaN, pss: NaN, rss: NaN, rows: [], error: "no paint" };
    }
    await sleep(SETTLE_MS);
    const mem = memory(pid);
    await end(pid);
    return { ms, ...mem };
  } finally {
    await desktop.close();
  }
}

/** Ends a measured program: its group, then whatever of its session left the group. */
async function end(pid) {
  await harness.endGroup(pid, 300);
  killTree(pid);
}

/** Run r's order: the programs rotated by r, reversed every other run. */
function order(keys, r) {
  const rotated = [...keys.slice(r % keys.length), ...keys.slice(0, r % keys.length)];
  return Math.floor(r / keys.length) % 2 ? rotated.reverse() : rotated;
}

/** `runs` runs of every program, the order changing from run to run; prints a line per launch. */
async function series(progs, probe, runs, { cold = false } = {}) {
  const keys = Object.keys(progs);
  const results = Object.fromEntries(keys.map((k) => [k, []]));
  console.log("run order  prog  paint_ms  PSS_MiB  RSS_MiB  procs  load1");
  for (let r = 0; r < runs; r++) {
    const sequence = order(keys, r);
    for (const key of sequence) {
      const m = await measure(progs[key], probe, { cold });
      results[key].push(m);
      console.log(
        `${String(r + 1).padStart(3)} ${sequence.join("").padEnd(6)} ${key.padEnd(4)} ${fmt(m.ms).padStart(8)} ${fmt(mib(m.pss), 1).padStart(8)} ` +
          `${fmt(mib(m.rss), 1).padStart(8)} ${String(m.rows.length).padStart(6)}  ${loadavg()[0].toFixed(2)}` +
          (m.error ? `  (${m.error})` : ""),
      );
    }
  }
  return results;
}

/** Per process: the median over runs of each process name's PSS and RSS. */
function printPerProcess(progs, results) {
  console.log("\nper process (median over runs, MiB)");
  for (const key of Object.keys(progs)) {
    const byName = new Map();
    for (const m of results[key]) {
      const sums = new Map();
      for (const row of m.rows) {
        const s = sums.get(row.comm) ?? { pss: 0, rss: 0, n: 0 };
        sums.set(row.comm, { pss: s.pss + row.pss, rss: s.rss + row.rss, n: s.n + 1 });
      }
      for (const [name, s] of sums) byName.set(name, [...(byName.get(name) ?? []), s]);
    }
    console.log(`  ${key} ${progs[key].name}`);
    for (const [name, list] of [...byName].sort(
      (a, b) => median(b[1].map((s) => s.pss)) - median(a[1].map((s) => s.pss)),
    ))
      console.log(
        `    ${name.padEnd(18)} x${median(list.map((s) => s.n))}  PSS ${fmt(mib(median(list.map((s) => s.pss))), 1).padStart(6)}` +
          `  RSS ${fmt(mib(median(list.map((s) => s.rss))), 1).padStart(6)}`,
      );
  }
}

/** Medians with the spread of the paint times (the middle half and the whole range), and the ratios. */
function printSummary(progs, results, targets) {
  const keys = Object.keys(progs);
  const med = {};
  for (const key of keys) {
    const ok = results[key].filter((m) => Number.isFinite(m.ms));
    const times = ok.map((m) => m.ms).sort((a, b) => a - b);
    // the quartiles as the medians of the lower and the upper half
    const half = times.length >> 1;
    med[key] = {
      ms: median(times),
      q1: median(times.slice(0, half)),
      q3: median(times.slice(times.length - half)),
      min: times[0],
      max: times.at(-1),
      pss: median(ok.map((m) => mib(m.pss))),
      rss: median(ok.map((m) => mib(m.rss))),
      n: ok.length,
    };
  }
  console.log("\nmedians            paint_ms  (quartiles; range)       PSS_MiB  RSS_MiB  runs");
  for (const key of keys) {
    const m = med[key];
    const spread = `(${fmt(m.q1)}–${fmt(m.q3)}; ${fmt(m.min)}–${fmt(m.max)})`;
    console.log(
      `  ${key.padEnd(2)} ${progs[key].name.padEnd(15)} ${fmt(m.ms).padStart(7)}  ${spread.padEnd(24)} ${fmt(m.pss, 1).padStart(8)} ` +
        `${fmt(m.rss, 1).padStart(8)}  ${m.n}`,
    );
  }
  const ratio = (a, b) => fmt(a / b, 2);
  const target = (t) => (t ? `(≤${t.toFixed(2)})` : "").padEnd(7);
  console.log(`\nratios${targets ? " (target)" : ""}      paint          PSS            RSS`);
  console.log(
    `  A/B          ${ratio(med.A.ms, med.B.ms).padStart(6)} ${target(targets?.paintB)} ${ratio(med.A.pss, med.B.pss).padStart(6)} ${target(targets?.pssB)} ${ratio(med.A.rss, med.B.rss).padStart(6)}`,
  );
  console.log(
    `  A/C          ${ratio(med.A.ms, med.C.ms).padStart(6)} ${target(targets?.paintC)} ${ratio(med.A.pss, med.C.pss).padStart(6)} ${target(targets?.pssC)} ${ratio(med.A.rss, med.C.rss).padStart(6)}`,
  );
  for (const key of keys.filter((k) => k.startsWith("V")))
    console.log(
      `  ${key}/A (${progs[key].name})`.padEnd(15) +
        `${ratio(med[key].ms, med.A.ms).padStart(6)}          ${ratio(med[key].pss, med.A.pss).padStart(6)}          ${ratio(med[key].rss, med.A.rss).padStart(6)}` +
        `   (${key}/B: paint ${ratio(med[key].ms, med.B.ms)}, PSS ${ratio(med[key].pss, med.B.pss)};` +
        ` ${key}/C: paint ${ratio(med[key].ms, med.C.ms)})`,
    );
}

async function paint() {
  const runs = Number(opts.runs ?? 5);
  const coldRuns = Number(opts["cold-runs"] ?? 5);
  const dist = resolve(opts.dist);
  const server = await serveDist(dist);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const progs = programs(join(build, "shell", "kova"), url);
  // --variants name=BINARY,…: other builds of the client, measured in the same run
  for (const [i, item] of (opts.variants ? opts.variants.split(",") : []).entries()) {
    const [name, binary] = item.split("=");
    progs[`V${i + 1}`] = { name, command: [resolve(binary)], env: {} };
  }
  const keys = Object.keys(progs);
  const loads = [load()];

  console.log(`kova side-by-side benchmark  ${new Date().toISOString()}`);
  console.log(`cpus ${cpus().length}, load average at start ${loads[0]}`);
  for (const key of keys)
    console.log(
      `${key.padEnd(2)} ${progs[key].command.slice(0, 2).join(" ")}${key === "B" ? " (WEBKIT_DISABLE_COMPOSITING_MODE=1)" : ""}`,
    );
  const probe = join(build, "bench", "paint-probe");

  if (runs > 0) {
    console.log(`\n== warm: ${runs} runs after one warm-up of each; memory ${SETTLE_MS} ms after the paint\n`);
    for (const key of keys) await measure(progs[key], probe); // warm-up: page cache, font caches
    const warm = await series(progs, probe, runs);
    printPerProcess(progs, warm);
    printSummary(progs, warm, { paintB: 0.75, paintC: 0.6, pssB: 0.92, pssC: 0.35 });
  }

  if (coldRuns > 0) {
    console.log(`\n== cold: ${coldRuns} runs, the page cache dropped right before each launch, no warm-up`);
    const why = dropPageCache();
    if (why) {
      console.log(`skipped: cannot write ${DROP_CACHES} (${why}); the cold series needs root`);
    } else {
      console.log("   (a host below a virtual machine may still hold the files in its own cache, and the pages");
      console.log("   that running processes map, the X server's and the harness's among them, stay)\n");
      const cold = await series(progs, probe, coldRuns, { cold: true });
      printSummary(progs, cold);
    }
  }
  server.close();
  loads.push(load());
  console.log(`\nload average (1, 5, 15 min): start ${loads[0]}, end ${loads[1]}`);
  if (loadavg()[0] > cpus().length)
    console.log("the machine was loaded: absolute figures are inflated; the ratios of this one run are what count");
}

// --- cycles: the client's memory over sign-in and sign-out -------------------------

async function cycles() {
  const { Key } = await import("selenium-webdriver");
  const count = Number(opts.cycles ?? 50);
  const { SERVICE } = harness;
  const service = new harness.DevService();
  // the whole-application handle, driven by hand: no test around it
  const kova = new harness.Kova();
  await kova.openDesktop();
  try {
    await service.start();
    await kova.client.start();
    const driver = kova.client.driver;
    const find = (css, ms = 15_000) => kova.page.find(css, ms);
    const clientPid = () => kova.client.pid();
    // select what the field holds and type over it, as a person would: React
    // sees every key (a driver's clear() would bypass its state)
    const type = async (css, text) => {
      const field = await find(css);
      await field.sendKeys(Key.chord(Key.CONTROL, "a"));
      await field.sendKeys(text);
    };
    const pss = () => mib(memory(clientPid()).pss);
    // USS (private pages) does not move when other processes map the same libraries
    const uss = () => mib(memory(clientPid()).uss);
    const email = "bench@example.com";
    const signIn = async (first) => {
      await type("form input[type=email]", email);
      if (first) {
        await (await find("button.primary-button")).click();
      } else {
        // the form keeps its code step after a sign-out; its resend button
        // waits a minute, so the next code is asked of the service directly
        await fetch(`${SERVICE}/api/auth/email-otp/send-verification-otp`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ email, type: "sign-in" }),
        });
      }
      await find("input[autocomplete=one-time-code]");
      await type("input[autocomplete=one-time-code]", await service.latestCode(email));
      await (await find("button.primary-button")).click();
      await find("button.header-button");
    };
    const signOut = async () => {
      await (await find("button.header-button")).click();
      await find("input[autocomplete=one-time-code]");
    };

    await find("form input[type=email]", 30_000);
    await sleep(SETTLE_MS);
    const shot = async (e) => {
      const file = join(tmpdir(), `kova-bench-cycles-${Date.now()}.png`);
      writeFileSync(file, await driver.takeScreenshot(), "base64");
      throw new Error(`${e.message} (screen: ${file})`);
    };
    const atStart = pss();
    await signIn(true).catch(shot);
    await sleep(SETTLE_MS);
    const signedIn = pss();
    const signedInUss = uss();
    // where growth shows: each process's PSS/USS at a few points along the cycles
    const perProcess = () =>
      memory(clientPid())
        .rows.map((r) => `${r.comm} ${fmt(mib(r.pss), 1)}/${fmt(mib(r.uss), 1)}`)
        .join(", ");
    const points = new Set([1, 5, 10, 25, 50, 100, 200].filter((n) => n < count));
    console.log(`after 0 cycles: ${perProcess()}`);
    const t0 = Date.now();
    for (let i = 1; i <= count; i++) {
      await signOut().catch(shot);
      await signIn(false).catch(shot);
      if (points.has(i)) console.log(`after ${i} cycles: ${perProcess()}`);
    }
    const took = Date.now() - t0;
    await sleep(SETTLE_MS);
    // the engine collects and returns memory when idle: how far it falls
    for (let s = 5; s <= 30; s += 5) {
      await sleep(5000);
      console.log(`idle ${s} s after the cycles: ${perProcess()}`);
    }
    const after = pss();
    const afterUss = uss();
    console.log(`client (automation build) ${join(build, "shell", "kova")}`);
    console.log(`PSS at the sign-in view         ${fmt(atStart, 1)} MiB`);
    console.log(`PSS signed in (workspace shown) ${fmt(signedIn, 1)} MiB`);
    console.log(
      `PSS after ${count} sign-in/sign-out cycles, signed in: ${fmt(after, 1)} MiB (${(took / 1000).toFixed(1)} s)`,
    );
    console.log(`growth ${fmt(((after - signedIn) / signedIn) * 100, 1)} % (target ≤ 5 %), load ${load()}`);
    console.log(
      `USS signed in ${fmt(signedInUss, 1)} MiB, after the cycles ${fmt(afterUss, 1)} MiB: ` +
        `growth ${fmt(((afterUss - signedInUss) / signedInUss) * 100, 1)} %`,
    );
  } finally {
    await kova.client.stop().catch(() => undefined);
    kova.client.endTest();
    await service.stop();
    await kova.closeDesktop();
  }
}

// --- restore: launch to the workspace, with the token in a keyring or in local storage ---

const SESSION_KEY = "tq.session-token";
const WORKSPACE = ".account-summary";
const SIGN_IN_FORM = "form input[type=email]";
const SHOWN_TIMEOUT_MS = 12_000;

/**
 * Puts a watcher in the page: the moment each selector first matches
 * (performance.now() when the DOM changed, and the start of the next frame,
 * which draws it), or that it already matched when the watcher came. Kept on
 * the window, so a second call changes nothing; answers whether the document
 * is the application's yet (the interface's root is there).
 */
const WATCH = `
  const selectors = arguments[0];
  if (!document.getElementById("root")) return false;
  const watch = (window.__kovaBenchWatch ??= { installed: performance.now(), seen: {} });
  if (watch.observer) return true;
  const look = (already) => {
    for (const css of selectors) {
      if (watch.seen[css] || !document.querySelector(css)) continue;
      const seen = (watch.seen[css] = { at: performance.now(), frame: null, already });
      requestAnimationFrame(() => (seen.frame = performance.now()));
    }
  };
  look(true);
  watch.observer = new MutationObserver(() => look(false));
  watch.observer.observe(document, { childList: true, subtree: true });
  return true;
`;

/**
 * Waits in the page (no driver round trips) until one of the watched
 * selectors matched and its frame began, then answers the watcher's record
 * with the page's own timings: its time origin (the navigation's start, as
 * wall-clock ms), the service requests (start, reply end) and paints.
 */
const COLLECT = `
  const [service, limit, done] = arguments;
  const watch = window.__kovaBenchWatch;
  const began = performance.now();
  const ready = () => Object.values(watch.seen).some((s) => s.frame !== null);
  const finish = () => {
    const nav = performance.getEntriesByType("navigation")[0];
    done({
      origin: performance.timeOrigin,
      installed: watch.installed,
      seen: watch.seen,
      requests: performance
        .getEntriesByType("resource")
        .filter((e) => e.name.startsWith(service))
        .map((e) => ({ path: new URL(e.name).pathname, start: e.startTime, end: e.responseEnd })),
      loaded: nav ? nav.loadEventEnd : null,
      paints: Object.fromEntries(performance.getEntriesByType("paint").map((e) => [e.name, e.startTime])),
    });
  };
  const poll = () => (ready() || performance.now() - began > limit ? finish() : setTimeout(poll, 5));
  poll();
`;

/**
 * The client behind a script that notes the wall-clock time and then execs
 * it in the same process: the launch as the driver makes it, stamped to the
 * microsecond, where the page's time origin can be set against it.
 */
function stampedClient(client) {
  const path = join(runDir, "kova-stamped");
  writeFileSync(
    path,
    `#!/bin/bash\nprintf '%s\\n' "$EPOCHREALTIME" >"$KOVA_E2E_STATE/launched"\nexec '${client.replaceAll("'", "'\\''")}' "$@"\n`,
    { mode: 0o755 },
  );
  return path;
}

async function until(what, condition, { ms = 15_000, every = 50 } = {}) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await condition().catch(() => undefined);
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms} ms`);
    await sleep(every);
  }
}

/** One desktop of the comparison: its handle, and whether a keyring runs on its bus. */
async function restoreDesktop(keyring) {
  const kova = new harness.Kova();
  await kova.openDesktop();
  // The watcher goes in with the first command after the session opens,
  // before the harness's own wait for a loaded document.
  const loaded = kova.page.waitForDocument.bind(kova.page);
  kova.page.waitForDocument = async () => {
    await until("the interface's document", () => kova.client.driver.executeScript(WATCH, [WORKSPACE, SIGN_IN_FORM]), {
      every: 5,
    });
    await loaded();
  };
  if (keyring) await kova.keyring.start();
  return kova;
}

/** One launch through the driver, to whichever of the workspace and the sign-in view shows first. */
async function timedLaunch(kova, client) {
  await kova.client.start({ binary: client });
  const page = await kova.client.driver.executeAsyncScript(COLLECT, harness.SERVICE, SHOWN_TIMEOUT_MS);
  const launched = Number(readFileSync(join(kova.client.state, "launched"), "utf8")) * 1000;
  await kova.client.stop();
  const [shown, seen] = Object.entries(page.seen).sort((a, b) => a[1].at - b[1].at)[0] ?? [];
  const request = (path, field) => page.requests.find((r) => r.path === path)?.[field] ?? NaN;
  return {
    shown: shown === WORKSPACE ? "workspace" : shown === SIGN_IN_FORM ? "sign-in" : "nothing",
    // a view already there when the watcher came is only known to be earlier
    caught: seen ? !seen.already : false,
    launchToNav: page.origin - launched,
    installed: page.installed,
    loaded: page.loaded,
    firstPaint: page.paints["first-contentful-paint"] ?? page.paints["first-paint"] ?? NaN,
    firstRequest: request("/api/auth/token", "start"),
    profileEnd: request("/v1/me", "end"),
    inDom: seen && !seen.already ? seen.at : NaN,
    frame: seen && !seen.already ? seen.frame : NaN,
  };
}

/** The sign-in by e-mail code, then until the token is where this desktop keeps it. */
async function signInOnce(kova, service, client, email) {
  await kova.client.start({ binary: client });
  await kova.page.type(SIGN_IN_FORM, email);
  await kova.page.click("button.primary-button");
  await kova.page.find("input[autocomplete=one-time-code]");
  await kova.page.type("input[autocomplete=one-time-code]", await service.latestCode(email));
  await kova.page.click("button.primary-button");
  await kova.page.find(WORKSPACE, 15_000);
  if (kova.keyring.running)
    await until("the token in the keyring", async () =>
      (await kova.keyring.items()).some((item) => item.attributes.key === SESSION_KEY),
    );
  else await until("the token in local storage", async () => Boolean((await kova.storage.read())[SESSION_KEY]));
  await kova.client.stop();
}

/** The sign-in view's first paint on the screen, no driver: the paint probe launches the client on the desktop. */
async function probedLaunch(kova, probe, client) {
  const { root: _root, openerLog: _log, ...dirs } = kova.client.home;
  const env = { ...harness.baseEnv(), ...dirs, ...kova.desktop.env };
  const out = await run(probe, [String(PAINT_TIMEOUT_S), client], env);
  const [pid, ms] = out.split(" ").map(Number);
  if (pid > 0) {
    harness.adoptGroup(pid);
    await end(pid);
  }
  // the desktop is kept: the next launch's probe must not see this window's last picture
  await until("the window gone", () =>
    kova.desktop.x("xdotool", ["search", "--onlyvisible", "--name", "."]).then(
      () => false,
      () => true, // xdotool exits 1 when nothing matches
    ),
  );
  return ms >= 0 ? ms : NaN;
}

const stats = (xs) => {
  const ok = xs.filter(Number.isFinite);
  return { med: median(ok), min: Math.min(...ok), max: Math.max(...ok), n: ok.length };
};
const spread = (xs) => {
  const s = stats(xs);
  return s.n ? `${fmt(s.med).padStart(5)} (${fmt(s.min)}–${fmt(s.max)}, n=${s.n})` : "-";
};

/** Medians with the range of each figure, for both desktops, and K − L of the medians. */
function printRestoreSummary(results, figures) {
  console.log(`\n${"".padEnd(34)}${"K keyring".padEnd(24)}${"L local storage".padEnd(24)}K − L`);
  for (const [label, pick] of figures) {
    const [k, l] = ["K", "L"].map((key) => results[key].map(pick));
    console.log(
      `  ${label.padEnd(32)}${spread(k).padEnd(24)}${spread(l).padEnd(24)}${fmt(stats(k).med - stats(l).med)}`,
    );
  }
}

async function restore() {
  const runs = Number(opts.runs ?? 7);
  const client = join(build, "shell", "kova");
  const stamped = stampedClient(client);
  const probe = join(build, "bench", "paint-probe");
  const service = new harness.DevService();
  const loads = [load()];
  const webkit = execFileSync("pkg-config", ["--modversion", "webkit2gtk-4.1"], { encoding: "utf8" }).trim();
  const keyringVersion = execFileSync("gnome-keyring-daemon", ["--version"], { encoding: "utf8" }).split("\n")[0];

  console.log(`kova start-up restore benchmark  ${new Date().toISOString()}`);
  console.log(`client (automation build) ${client}, WebKitGTK ${webkit}`);
  console.log(`cpus ${cpus().length}, load average at start ${loads[0]}`);
  console.log(`K  ${keyringVersion} on the desktop's session bus, unlocked: the token in its default collection`);
  console.log("L  no Secret Service on the bus: the token in the web view's local storage");

  const desktops = {};
  try {
    await service.start();
    desktops.K = await restoreDesktop(true);
    desktops.L = await restoreDesktop(false);
    const each = async (r, step) => {
      for (const key of r % 2 ? ["L", "K"] : ["K", "L"]) await step(key);
    };

    if (existsSync(probe)) {
      console.log(
        `\n== no token: launch → the sign-in view on the screen (paint probe, no driver), ${runs} runs after a warm-up`,
      );
      const painted = { K: [], L: [] };
      for (const key of ["K", "L"]) await probedLaunch(desktops[key], probe, client);
      console.log("run  var  paint_ms  load1");
      for (let r = 0; r < runs; r++)
        await each(r, async (key) => {
          const ms = await probedLaunch(desktops[key], probe, client);
          painted[key].push({ ms });
          console.log(
            `${String(r + 1).padStart(3)}  ${key.padEnd(3)} ${fmt(ms).padStart(9)}  ${loadavg()[0].toFixed(2)}`,
          );
        });
      printRestoreSummary(painted, [["launch → sign-in view painted", (m) => m.ms]]);
    } else {
      console.log(`\n(no paint probe at ${probe}: the sign-in view's paint on the screen is skipped)`);
    }

    const header =
      "run  var  shown      launch→nav  nav→load  nav→paint  nav→watch  nav→token req  nav→/v1/me  nav→DOM  nav→frame  launch→DOM  launch→frame  load1";
    const line = (r, key, m) =>
      console.log(
        `${String(r + 1).padStart(3)}  ${key.padEnd(4)} ${m.shown.padEnd(10)} ${fmt(m.launchToNav).padStart(10)} ${fmt(m.loaded).padStart(9)} ` +
          `${fmt(m.firstPaint).padStart(10)} ${fmt(m.installed).padStart(10)} ${fmt(m.firstRequest).padStart(14)} ${fmt(m.profileEnd).padStart(11)} ` +
          `${(m.caught ? fmt(m.inDom) : `<${fmt(m.installed)}`).padStart(8)} ${fmt(m.frame).padStart(10)} ` +
          `${fmt(m.launchToNav + m.inDom).padStart(11)} ${fmt(m.launchToNav + m.frame).padStart(13)}  ${loadavg()[0].toFixed(2)}`,
      );
    const launches = async (title) => {
      console.log(`\n== ${title}\n${header}`);
      const results = { K: [], L: [] };
      for (let r = 0; r < runs; r++)
        await each(r, async (key) => {
          const m = await timedLaunch(desktops[key], stamped);
          results[key].push(m);
          line(r, key, m);
        });
      return results;
    };

    for (const key of ["K", "L"]) await timedLaunch(desktops[key], stamped); // warm-up
    const empty = await launches(
      `no token, through the driver: launch → the sign-in view in the page, ${runs} runs after a warm-up`,
    );
    printRestoreSummary(empty, [
      ["launch → navigation start", (m) => m.launchToNav],
      ["nav → first contentful paint", (m) => m.firstPaint],
      ["launch → sign-in view in the DOM", (m) => m.launchToNav + m.inDom],
      ["launch → its frame", (m) => m.launchToNav + m.frame],
    ]);

    await signInOnce(desktops.K, service, stamped, "restore-keyring@example.com");
    await signInOnce(desktops.L, service, stamped, "restore-local@example.com");
    const restored = await launches(`a stored session token: launch → the workspace in the page, ${runs} restarts`);
    const workspace = (pick) => (m) => (m.shown === "workspace" ? pick(m) : NaN);
    printRestoreSummary(restored, [
      ["launch → navigation start", workspace((m) => m.launchToNav)],
      ["nav → first contentful paint", workspace((m) => m.firstPaint)],
      ["nav → token request sent", workspace((m) => m.firstRequest)],
      ["nav → /v1/me reply end", workspace((m) => m.profileEnd)],
      ["nav → workspace in the DOM", workspace((m) => m.inDom)],
      ["nav → its frame", workspace((m) => m.frame)],
      ["launch → /v1/me reply end", workspace((m) => m.launchToNav + m.profileEnd)],
      ["launch → workspace in the DOM", workspace((m) => m.launchToNav + m.inDom)],
      ["launch → its frame", workspace((m) => m.launchToNav + m.frame)],
    ]);
    const missed = Object.values(restored)
      .flat()
      .filter((m) => m.shown !== "workspace" || !m.caught).length;
    if (missed) console.log(`${missed} restarts without the workspace caught live are left out of its figures`);
  } finally {
    for (const kova of Object.values(desktops)) {
      await kova.closeDesktop();
      kova.client.endTest();
    }
    await service.stop();
  }
  loads.push(load());
  console.log(`\nload average (1, 5, 15 min): start ${loads[0]}, end ${loads[1]}`);
  console.log(
    "times in ms; nav: the page's navigation start (its time origin); in-page times from it, by performance.now()",
  );
}

if (mode === "paint") await paint();
else if (mode === "cycles") await cycles();
else await restore();
