// Side-by-side benchmark: the client (A), a bare WebKitGTK view (B, MiniBrowser
// with the client's rendering setting) and Chromium in app mode (C), each
// showing the same built interface. Run through bench/compare.sh, which
// builds what this needs; figures are printed, nothing is asserted.
//
//   node bench/compare.mjs paint  --build DIR --dist DIR [--runs N] [--cold-runs N] [--variants NAME=BINARY,…]
//   node bench/compare.mjs cycles --build DIR [--cycles N]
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
// The desktops, process groups, service and client runs are the
// whole-application harness's (harness.ts).
import { execFileSync, spawn } from "node:child_process";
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
if (mode !== "paint" && mode !== "cycles") {
  process.stderr.write("usage: node bench/compare.mjs paint|cycles --build DIR …  (see bench/compare.sh)\n");
  process.exit(2);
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

if (mode === "paint") await paint();
else await cycles();
