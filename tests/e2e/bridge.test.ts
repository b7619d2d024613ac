// The script bridge in the real window: operation calls from the page, the
// permission set, the opener (played by the recorder) and the link-click
// interception.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { openedAddresses } from "./harness/browser";
import { useKova } from "./harness/kova";
import { waitFor } from "./harness/wait";

const kova = useKova();

type Settled = { ok: true; value: unknown } | { ok: false; error: unknown };

/** Calls an operation through window.__kova and answers how its promise settled. */
function call(service: string, operation: string, args?: Record<string, unknown>): Promise<Settled> {
  return kova.client.driver.executeAsyncScript<Settled>(
    `const [service, operation, args, done] = arguments;
     window.__kova.invoke(service, operation, args ?? undefined).then(
       (value) => done({ ok: true, value }),
       (error) => done({ ok: false, error }));`,
    service,
    operation,
    args ?? null,
  );
}

async function opened(expected: string[]): Promise<void> {
  await waitFor(async () => openedAddresses(kova.client.home).length >= expected.length, {
    message: `the opener never received ${expected.join(", ")}`,
  });
  expect(openedAddresses(kova.client.home)).toEqual(expected);
}

describe("the open-address operation", () => {
  it("resolves with null for an allowed address and the opener receives it", async () => {
    await kova.client.start();
    const address = "https://t.me/kova_bot?start=e2e";
    expect(await call("open-address", "open", { url: address })).toEqual({ ok: true, value: null });
    await opened([address]);
    // The opener gets the mask the client was started with, not its private one.
    const umask = readFileSync(join(kova.client.home.root, "opener-umask"), "utf8").trim();
    expect(umask).toBe(process.umask().toString(8).padStart(4, "0"));
  });

  it("rejects an address outside the allow-list, and nothing is opened", async () => {
    await kova.client.start();
    const refused = await call("open-address", "open", { url: "https://example.com/" });
    expect(refused).toEqual({ ok: false, error: "this address may not be opened: https://example.com/" });
    expect(await call("open-address", "open", { url: "https://t.me/" })).toEqual({ ok: true, value: null });
    // The allowed address arrives; the refused one never went out before it.
    await opened(["https://t.me/"]);
  });

  it("rejects a program choice and wrong argument types", async () => {
    await kova.client.start();
    expect(await call("open-address", "open", { url: "https://t.me/a", with: "firefox" })).toEqual({
      ok: false,
      error: "this address may not be opened: https://t.me/a with firefox",
    });
    expect(await call("open-address", "open", { url: 7 })).toEqual({
      ok: false,
      error: "argument `url` of open-address:open must be a text",
    });
    expect(await call("open-address", "open", {})).toEqual({
      ok: false,
      error: "argument `url` of open-address:open is missing",
    });
    expect(openedAddresses(kova.client.home)).toEqual([]);
  });

  // Starting the opener on the thread that reads the page's calls held every
  // later call back (≈78 ms an opening); the figures show how long a burst takes.
  it("starts a burst of openings and still answers the call sent after it", async () => {
    await kova.client.start();
    const burst = Array.from({ length: 200 }, (_, i) => `https://t.me/burst?n=${i}`);
    const { refusal, openings } = await kova.client.driver.executeAsyncScript<{
      refusal: { error: unknown; at: number };
      openings: { settled: string[]; last: number };
    }>(
      `const [addresses, done] = arguments;
       const t0 = performance.now();
       const opens = addresses.map((url) =>
         window.__kova.invoke("open-address", "open", { url }).then(
           (value) => ({ outcome: String(value), at: performance.now() - t0 }),
           (error) => ({ outcome: String(error), at: performance.now() - t0 })));
       const refusal = window.__kova.invoke("open-address", "open", { url: "https://example.com/" }).then(
         () => ({ error: "resolved", at: performance.now() - t0 }),
         (error) => ({ error, at: performance.now() - t0 }));
       Promise.all([refusal, Promise.all(opens)]).then(([refusal, opens]) => done({
         refusal,
         openings: {
           settled: [...new Set(opens.map((o) => o.outcome))],
           last: Math.max(...opens.map((o) => o.at)),
         },
       }));`,
      burst,
    );
    console.log(
      `200 openings and a refused call: the refusal after ${refusal.at.toFixed(0)} ms, ` +
        `the last opening after ${openings.last.toFixed(0)} ms`,
    );
    expect(refusal.error).toBe("this address may not be opened: https://example.com/");
    expect(openings.settled).toEqual(["null"]);
    await waitFor(async () => openedAddresses(kova.client.home).length >= burst.length, {
      message: "the opener did not receive the whole burst",
    });
    expect([...openedAddresses(kova.client.home)].sort()).toEqual([...burst].sort());
  });
});

describe("admission", () => {
  it("answers the launch-address query with null when no address came in", async () => {
    await kova.client.start();
    expect(await call("deep-link", "get-current")).toEqual({ ok: true, value: null });
  });

  it.each(["register", "unregister", "is-registered"])("refuses deep-link:%s before it runs", async (operation) => {
    await kova.client.start();
    expect(await call("deep-link", operation, { scheme: "kova" })).toEqual({
      ok: false,
      error: `deep-link:${operation} is not allowed`,
    });
  });

  type Answer = [id: number | null, ok: boolean, value: unknown];

  /** Sends `detail` (page script) as a call on the relay's DOM channel and answers the relay's answer. */
  function sendRaw(detail: string): Promise<Answer> {
    return kova.client.driver.executeAsyncScript<Answer>(
      `const done = arguments[arguments.length - 1];
       window.addEventListener("kova-bridge-answer", (event) => done(JSON.parse(event.detail)), { once: true });
       window.dispatchEvent(new CustomEvent("kova-bridge-call", { cancelable: true, detail: ${detail} }));`,
    );
  }

  it("puts the relay's key on whatever the page sends, and the shell's own checks still refuse", async () => {
    await kova.client.start();
    const refused = (id: number | null, why: string): Answer => [id, false, `bridge call refused: ${why}`];
    const cases: [string, Answer][] = [
      [
        `{ service: "open-address", operation: "open", args: { url: "https://t.me/" } }`,
        refused(null, "the message is not a text"),
      ],
      ["42", refused(null, "the message is not a text")],
      [`"8:" + "x".repeat(64 * 1024)`, refused(8, "the message is too long")],
      [`"9:{}"`, refused(9, "the message is not a JSON object")],
      // A key of the page's own after the relay's: the shell reads the last.
      [
        `'10:{"key":"00112233445566778899aabbccddeeff","service":"app","operation":"name"}'`,
        refused(10, "missing or wrong bridge key"),
      ],
      [`'{"operation":"name"}'`, refused(null, "no valid service name")],
      [`'11:{"service":"deep-link","operation":"get-current"}'`, [11, true, null]],
    ];
    for (const [detail, answer] of cases) expect(await sendRaw(detail), detail).toEqual(answer);
    expect(openedAddresses(kova.client.home)).toEqual([]);
  });

  // The engine's transport converts a typed array element by element (about
  // 27 us each, and memory to match) before any handler of the shell sees
  // it: the page's world has no handler to post to, and the relay refuses
  // what is not a short text before it posts.
  it("refuses megabytes sent by every route the page has at once, the shell's memory about unchanged", async () => {
    await kova.client.start();
    const rss = () =>
      Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${kova.client.pid()}/status`, "utf8"))![1]) / 1024;
    const routes: [string, (value: string) => string][] = [
      ["handler", (value) => `window.webkit.messageHandlers.kova.postMessage(${value})`],
      [
        "relay channel",
        (value) =>
          `new Promise((resolve, reject) => {
             window.addEventListener("kova-bridge-answer", (event) => {
               const [, ok, result] = JSON.parse(event.detail);
               (ok ? resolve : reject)(new Error(result));
             }, { once: true });
             window.dispatchEvent(new CustomEvent("kova-bridge-call", { cancelable: true, detail: ${value} }));
           })`,
      ],
      ["invoke", (value) => `window.__kova.invoke("open-address", "open", { url: ${value} })`],
    ];
    const values = ["new Uint8Array(1024 * 1024)", "new ArrayBuffer(4 * 1024 * 1024)", `"x".repeat(4 * 1024 * 1024)`];
    for (const [route, send] of routes) {
      for (const value of values) {
        const before = rss();
        const since = Date.now();
        const settled = await kova.client.driver.executeAsyncScript<Settled>(
          `const done = arguments[arguments.length - 1];
           (async () => ${send(value)})().then(
             (value) => done({ ok: true, value }),
             (error) => done({ ok: false, error: String(error && error.message !== undefined ? error.message : error) }));`,
        );
        const after = rss();
        console.log(
          `${route}, ${value}: ${settled.ok ? "accepted" : `refused (${settled.error})`} in ${Date.now() - since} ms, ` +
            `RSS ${before.toFixed(0)} -> ${after.toFixed(0)} MB`,
        );
        expect(settled.ok, `${route}, ${value}`).toBe(false);
        // Generous: a text may arrive in the shell's memory once.
        expect(after - before, `${route}, ${value}`).toBeLessThan(64);
      }
    }
    expect(openedAddresses(kova.client.home)).toEqual([]);
  });

  it("rejects at once a call whose arguments JSON cannot carry whole", async () => {
    await kova.client.start();
    const values = [
      "() => 1",
      `Symbol("s")`,
      "(() => { const o = {}; o.self = o; return o; })()",
      "new Uint8Array(4)",
      "new ArrayBuffer(4)",
      "new DataView(new ArrayBuffer(4))",
    ];
    for (const value of values) {
      const settled = await kova.client.driver.executeAsyncScript<Settled>(
        `const done = arguments[arguments.length - 1];
         window.__kova.invoke("open-address", "open", { url: ${value} })
           .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error }));`,
      );
      expect(settled, value).toEqual({ ok: false, error: "the call's arguments cannot be sent to the shell" });
    }
    expect(openedAddresses(kova.client.home)).toEqual([]);
  });

  it("keeps the bridge out of the page's reach: non-enumerable, frozen, no key in sight", async () => {
    await kova.client.start();
    const facts = await kova.client.driver.executeScript<Record<string, unknown>>(
      `const b = window.__kova;
       const seen = JSON.stringify(Object.getOwnPropertyNames(window)) + String(b.invoke) + String(b.registerCallback);
       return {
         channel: typeof window.webkit?.messageHandlers?.kova,
         enumerable: Object.keys(window).includes("__kova"),
         frozen: Object.isFrozen(b) && Object.isFrozen(b.events),
         replaced: (() => { try { window.__kova = 1; } catch (e) {} return window.__kova !== b; })(),
         keyShaped: /[0-9a-f]{32}/.test(seen),
       };`,
    );
    expect(facts).toEqual({ channel: "undefined", enumerable: false, frozen: true, replaced: false, keyShaped: false });
  });

  // A page of another origin never reaches the main window (navigation.test.ts);
  // its refusal by admission is a case of the shell core's admission table.
});

describe("subscriptions", () => {
  it("enters a listener into the page's table, delivers to it, and ends it", async () => {
    await kova.client.start();
    const received = await kova.client.driver.executeAsyncScript<unknown>(
      `const done = arguments[arguments.length - 1];
       const got = [];
       const bridge = window.__kova;
       const handler = bridge.registerCallback((record) => got.push(record));
       bridge.invoke("event", "listen", { event: "e2e-test", target: { kind: "Any" }, handler })
         .then(async (listener) => {
           bridge.events.deliver("e2e-test", ["kova://oauth-callback?token=t"]);
           bridge.events.remove("e2e-test", listener);
           await bridge.invoke("event", "unlisten", { event: "e2e-test", listener });
           bridge.events.deliver("e2e-test", ["after"]);
           done({ listener, got });
         }, (error) => done({ error }));`,
    );
    // The interface's own subscription may come first: the id is whatever
    // the shell answered.
    const { listener } = received as { listener: unknown };
    expect(listener).toEqual(expect.any(Number));
    expect(received).toEqual({
      listener,
      got: [{ event: "e2e-test", payload: ["kova://oauth-callback?token=t"], id: listener }],
    });
  });
});

describe("link-click interception", () => {
  async function addLink(id: string, href: string, target: string): Promise<void> {
    await kova.client.driver.executeScript(
      `const a = document.createElement("a");
       a.id = arguments[0]; a.href = arguments[1]; a.target = arguments[2]; a.textContent = arguments[0];
       a.style = "position:fixed;top:" + (10 + 30 * document.querySelectorAll("a").length) + "px;left:10px;z-index:9999";
       document.body.append(a);`,
      id,
      href,
      target,
    );
  }

  it("opens a new-window link in the system browser, and a refused one does nothing", async () => {
    await kova.client.start();
    await addLink("refused", "https://example.com/", "_blank");
    await addLink("allowed", "https://github.com/tq/kova", "_blank");
    await kova.page.click("#refused");
    await kova.page.click("#allowed");
    await opened(["https://github.com/tq/kova"]);
    expect(await kova.client.driver.getCurrentUrl()).toMatch(/^[a-z]+:\/\/localhost/);
  });
});
