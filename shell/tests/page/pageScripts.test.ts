// The shell's injected page scripts (shell/src/gtk/page/), run in a fresh
// frame of their own with a stand-in for the script message handler: the
// parts a real window cannot show (early calls before the transport exists,
// once-only callbacks, every rule of the link-click interception).
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, describe, expect, it } from "vitest";

const pageDir = join(dirname(fileURLToPath(import.meta.url)), "../../src/gtk/page");
const KEY = "00112233445566778899aabbccddeeff";
const events = (script: string) =>
  script.replace("@KOVA_CALL_EVENT@", "kova-bridge-call").replace("@KOVA_ANSWER_EVENT@", "kova-bridge-answer");
const pageApiFor = (appOrigin: string) =>
  events(readFileSync(join(pageDir, "page-api.js"), "utf8")).replace("@KOVA_APP_ORIGIN@", appOrigin);
// The relay runs in a script world of its own in the real window; here it
// shares the frame, which the DOM channel between them does not notice.
const relaySource = events(readFileSync(join(pageDir, "relay.js"), "utf8"))
  .replace("@KOVA_BRIDGE_KEY@", KEY)
  .replace("@KOVA_BRIDGE_CHANNEL@", "kova")
  .replace("@KOVA_MAX_MESSAGE@", String(64 * 1024));
// The test frames play the application's own pages: their origin is the application's.
const frameOrigin = (() => {
  const probe = document.createElement("iframe");
  document.body.append(probe);
  const origin = probe.contentWindow!.location.origin;
  probe.remove();
  return origin;
})();
const pageApiSource = pageApiFor(frameOrigin);
const linkSource = readFileSync(join(pageDir, "link-intercept.js"), "utf8");

interface Posted {
  key: string;
  service: string;
  operation: string;
  args: Record<string, unknown>;
}

interface Bridge {
  invoke(service: string, operation: string, args?: unknown): Promise<unknown>;
  registerCallback(fn: (value: unknown) => void, once?: boolean): number;
  runCallback(id: number, value: unknown): boolean;
  events: {
    add(event: string, listener: number, callback: number, target: unknown): void;
    remove(event: string, listener: number): void;
    deliver(event: string, payload: unknown): void;
  };
}

type PageWindow = Window & typeof globalThis & { __kova: Bridge; webkit?: unknown; eval(code: string): unknown };

const frames: HTMLIFrameElement[] = [];
afterEach(() => {
  for (const frame of frames.splice(0)) frame.remove();
});

/** A fresh page; `answer` plays the shell for each posted message. */
function page(answer: (message: Posted) => Promise<unknown>, scripts = [pageApiSource], connected = true) {
  const frame = document.createElement("iframe");
  document.body.append(frame);
  frames.push(frame);
  const win = frame.contentWindow as PageWindow;
  const posted: Posted[] = [];
  const texts: string[] = [];
  const transport = {
    messageHandlers: {
      kova: {
        postMessage(text: string) {
          const message = JSON.parse(text) as Posted;
          posted.push(message);
          texts.push(text);
          return answer(message);
        },
      },
    },
  };
  if (connected) win.webkit = transport;
  for (const script of [relaySource, ...scripts]) win.eval(script);
  return { win, posted, texts, connect: () => (win.webkit = transport) };
}

const settle = () => new Promise((done) => setTimeout(done, 30));

describe("the bridge's operation call", () => {
  it("posts the service, operation, arguments and key, and resolves with the answer", async () => {
    const { win, posted, texts } = page(async () => "0.9.1");
    await expect(win.__kova.invoke("app", "version")).resolves.toBe("0.9.1");
    expect(posted).toEqual([{ key: KEY, service: "app", operation: "version", args: {} }]);
    // One JSON text, the key first: the shell checks it there before parsing.
    expect(texts[0]).toMatch(new RegExp(`^\\{"key":"${KEY}",`));
  });

  it("rejects with the shell's text", async () => {
    const { win } = page(() => Promise.reject(new Error("menu:new is not provided by this shell")));
    await expect(win.__kova.invoke("menu", "new")).rejects.toBe("menu:new is not provided by this shell");
  });

  it("rejects when the message cannot even be posted", async () => {
    const { win } = page(() => {
      throw new Error("DataCloneError");
    });
    await expect(win.__kova.invoke("x", "y", {})).rejects.toBe("DataCloneError");
  });

  it("rejects at once what cannot be written as JSON, and sends nothing", async () => {
    const { win, posted } = page(async () => null);
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    let deep: unknown = [];
    for (let i = 0; i < 200_000; i++) deep = [deep];
    const cases: [string, unknown][] = [
      ["a function", { url: () => 1 }],
      ["an object with its own toString", { url: { toString: () => "https://t.me/a" } }],
      ["a symbol", { url: Symbol("s") }],
      ["arguments that are a function", () => 1],
      ["a big integer", { n: 1n }],
      ["a cycle", cyclic],
      ["nesting past the engine's stack", deep],
      [
        "a getter that throws",
        {
          get url() {
            throw new Error("no");
          },
        },
      ],
    ];
    for (const [name, args] of cases) {
      await expect(win.__kova.invoke("open-address", "open", args), name).rejects.toBe(
        "the call's arguments cannot be sent to the shell",
      );
    }
    expect(posted).toEqual([]);
    // Undefined members are left out as JSON leaves them; the call goes out.
    await expect(
      win.__kova.invoke("open-address", "open", { url: "https://t.me/a", with: undefined }),
    ).resolves.toBeNull();
    expect(posted[0].args).toEqual({ url: "https://t.me/a" });
  });

  it("keeps calls made before the transport is ready and sends them in order once it is", async () => {
    let answered = 0;
    const { win, posted, connect } = page(async () => `answer ${++answered}`, [pageApiSource], false);
    const answers: unknown[] = [];
    const first = win.__kova.invoke("deep-link", "get-current").then((v) => answers.push(["first", v]));
    const second = win.__kova.invoke("app", "name").then((v) => answers.push(["second", v]));
    await settle();
    expect(posted).toEqual([]);
    connect();
    await Promise.all([first, second]);
    expect(posted.map((m) => `${m.service}:${m.operation}`)).toEqual(["deep-link:get-current", "app:name"]);
    expect(answers).toEqual([
      ["first", "answer 1"],
      ["second", "answer 2"],
    ]);
    // A later call goes straight out.
    await win.__kova.invoke("app", "version");
    expect(posted).toHaveLength(3);
  });

  it("is one frozen, non-enumerable object that page code cannot replace", () => {
    const { win } = page(async () => null);
    expect(Object.keys(win)).not.toContain("__kova");
    expect(Object.isFrozen(win.__kova)).toBe(true);
    expect(() => {
      "use strict";
      (win as unknown as { __kova: unknown }).__kova = {};
    }).toThrow();
    expect(String(win.__kova.invoke)).not.toContain(KEY);
  });
});

describe("callbacks and the listener table", () => {
  it("delivers to a callback until a once-only one has had its delivery", () => {
    const { win } = page(async () => null);
    const got: unknown[] = [];
    const kept = win.__kova.registerCallback((v) => got.push(["kept", v]));
    const once = win.__kova.registerCallback((v) => got.push(["once", v]), true);
    expect(kept).not.toBe(once);
    expect(win.__kova.runCallback(once, 1)).toBe(true);
    expect(win.__kova.runCallback(once, 2)).toBe(false);
    expect(win.__kova.runCallback(kept, 3)).toBe(true);
    expect(win.__kova.runCallback(kept, 4)).toBe(true);
    expect(got).toEqual([
      ["once", 1],
      ["kept", 3],
      ["kept", 4],
    ]);
  });

  it("hands each listener of the event the record {event, payload, id}; removal drops the receiver", () => {
    const { win } = page(async () => null);
    const got: unknown[] = [];
    const a = win.__kova.registerCallback((v) => got.push(v));
    const b = win.__kova.registerCallback((v) => got.push(v));
    win.__kova.events.add("new-addresses", 1, a, { kind: "Any" });
    win.__kova.events.add("new-addresses", 2, b, { kind: "Any" });
    win.__kova.events.add("other", 3, b, { kind: "Any" });
    win.__kova.events.deliver("new-addresses", ["kova://x"]);
    expect(got).toEqual([
      { event: "new-addresses", payload: ["kova://x"], id: 1 },
      { event: "new-addresses", payload: ["kova://x"], id: 2 },
    ]);
    win.__kova.events.remove("new-addresses", 1);
    expect(win.__kova.runCallback(a, "gone")).toBe(false);
    got.length = 0;
    win.__kova.events.deliver("new-addresses", []);
    expect(got).toEqual([{ event: "new-addresses", payload: [], id: 2 }]);
  });

  it("a page of another origin keeps no listener table: nothing enters it, nothing is delivered", () => {
    const { win } = page(async () => null, [pageApiFor("kovaapp://localhost")]);
    const got: unknown[] = [];
    const id = win.__kova.registerCallback((v) => got.push(v));
    win.__kova.events.add("deep-link://new-url", 1, id, { kind: "Any" });
    win.__kova.events.deliver("deep-link://new-url", ["kova://oauth-callback?token=secret"]);
    expect(got).toEqual([]);
  });
});

describe("link-click interception", () => {
  type Link = { href?: string; target?: string; svg?: boolean; shadow?: boolean };
  type Click = {
    button?: number;
    ctrlKey?: boolean;
    shiftKey?: boolean;
    metaKey?: boolean;
    altKey?: boolean;
    cancelled?: boolean;
  };

  function click(link: Link, options: Click = {}) {
    const { win, posted } = page(async () => null, [pageApiSource, linkSource]);
    const doc = win.document;
    let a: Element;
    if (link.svg) {
      const svg = doc.createElementNS("http://www.w3.org/2000/svg", "svg");
      a = doc.createElementNS("http://www.w3.org/2000/svg", "a");
      a.setAttribute("href", link.href ?? "");
      svg.append(a);
      doc.body.append(svg);
    } else {
      a = doc.createElement("a");
      if (link.href !== undefined) a.setAttribute("href", link.href);
      if (link.target) a.setAttribute("target", link.target);
      doc.body.append(a);
    }
    const clicked: Element = doc.createElement("span");
    if (link.shadow) {
      const host = doc.createElement("span");
      a.append(host);
      host.attachShadow({ mode: "open" }).append(clicked);
    } else {
      a.append(clicked);
    }
    if (options.cancelled) clicked.addEventListener("click", (e) => e.preventDefault());
    // Runs after the interception (added later on the same target): notes
    // what it did, then keeps jsdom from following the link.
    let takenOver = false;
    win.addEventListener("click", (e) => {
      takenOver = e.defaultPrevented && !options.cancelled;
      e.preventDefault();
    });
    clicked.dispatchEvent(new win.MouseEvent("click", { bubbles: true, cancelable: true, composed: true, ...options }));
    return { posted, defaultPrevented: takenOver };
  }

  const taken: [string, Link, Click][] = [
    ["a link with target _blank", { href: "https://t.me/x", target: "_blank" }, {}],
    ["a link clicked with Control", { href: "https://t.me/x" }, { ctrlKey: true }],
    ["a link clicked with Shift", { href: "https://t.me/x" }, { shiftKey: true }],
    ["an http link", { href: "http://127.0.0.1:3000/", target: "_blank" }, {}],
    ["a mailto link", { href: "mailto:a@b.example", target: "_blank" }, {}],
    ["a tel link", { href: "tel:+861", target: "_blank" }, {}],
    ["a click inside a shadow root in the link", { href: "https://t.me/x", target: "_blank", shadow: true }, {}],
  ];
  it.each(taken)("takes over %s", async (_, link, options) => {
    const { posted, defaultPrevented } = click(link, options);
    await settle();
    expect(defaultPrevented).toBe(true);
    expect(posted).toEqual([{ key: KEY, service: "open-address", operation: "open", args: { url: link.href } }]);
  });

  const left: [string, Link, Click][] = [
    ["a link without target or modifier", { href: "https://t.me/x" }, {}],
    ["a link with another target", { href: "https://t.me/x", target: "_self" }, {}],
    ["a click already cancelled", { href: "https://t.me/x", target: "_blank" }, { cancelled: true }],
    ["a middle-button click", { href: "https://t.me/x", target: "_blank" }, { button: 1 }],
    ["a click with Meta (Command)", { href: "https://t.me/x", target: "_blank" }, { metaKey: true }],
    ["a click with Alt (Option)", { href: "https://t.me/x", target: "_blank" }, { altKey: true }],
    ["a link without href", { target: "_blank" }, {}],
    ["a javascript: link", { href: "javascript:void 0", target: "_blank" }, {}],
    ["a file: link", { href: "file:///etc/passwd", target: "_blank" }, {}],
    ["an SVG link", { href: "https://t.me/x", svg: true }, { ctrlKey: true }],
  ];
  it.each(left)("leaves %s alone", async (_, link, options) => {
    const { posted, defaultPrevented } = click(link, options);
    await settle();
    expect(defaultPrevented).toBe(false);
    expect(posted).toEqual([]);
  });
});
