// The client with the keyboard alone, in the real window: where focus goes
// when its control goes away or is disabled, Escape on a wait and on the
// question, an axe-core pass over the views, and the focus ring's contrast
// against each control's resting look.
import { readFileSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { PNG } from "pngjs";
import { describe, expect, it } from "vitest";
import { blockOpener, planBrowser } from "./harness/browser";
import { useDevService } from "./harness/devservice";
import { googleCallback, submitEmailCode } from "./harness/flows";
import { useKova } from "./harness/kova";
import { waitFor } from "./harness/wait";

const service = useDevService();
const kova = useKova();
const require = createRequire(import.meta.url);

const TELEGRAM = ".telegram-button";
const TELEGRAM_REOPEN = ".recommended-login .telegram-actions button:first-child";
const TELEGRAM_CANCEL = ".recommended-login .telegram-actions button:last-child";
const WALLET = ".wallet-button";
const WALLET_CANCEL = ".social-login .telegram-actions button:last-child";
const GOOGLE = ".google-button";
const EMAIL = "input[type=email]";
const CODE = "input[autocomplete=one-time-code]";
const PRIMARY = "form .primary-button";
const ACTIVE_PAGE = ".nav-item.active";
const ACCOUNT_PAGE = ".nav-item:not(.active)";
const BIND_TELEGRAM = ".identity-list article:nth-child(2) .identity-action";
const ACCOUNT_CANCEL = ".account-telegram-actions button:last-child";
const LATER = ".update-notice .update-later";
const QUESTION = ".sign-in-question";
const CONFIRM = ".sign-in-question .sign-in-confirm";
const SIGN_OUT = ".header-button";

/**
 * Real key events from the X server, as a keyboard gives them: "Tab",
 * "shift+Tab", "Return", "Escape", "ctrl+a"; { text } types into the focused field. (Not the
 * driver's key actions: on Return, WebKit's automation moves focus to the
 * form's first field by itself.)
 */
async function press(...keys: (string | { text: string })[]): Promise<void> {
  const driver = kova.client.driver;
  for (const key of keys) {
    if (typeof key !== "string") {
      await (await driver.switchTo().activeElement()).sendKeys(key.text);
      continue;
    }
    // The X server delivers the key on its own time: count the page's keyups
    // and go on once this one has been handled, so that no check reads focus
    // before the key has moved it.
    const seen = await driver.executeScript<number>(
      `if (window.__keyups === undefined) {
         window.__keyups = 0;
         addEventListener("keyup", () => window.__keyups++, true);
       }
       return window.__keyups;`,
    );
    await kova.desktop.x("xdotool", ["key", "--clearmodifiers", key]);
    await waitFor(() => driver.executeScript<boolean>("return window.__keyups > arguments[0]", seen), {
      timeout: 10_000,
      message: `the page never got ${key}`,
    });
  }
}

const focusMatches = (css: string) =>
  kova.client.driver.executeScript<boolean>("return document.activeElement.matches(arguments[0])", css);

const focusDescription = () =>
  kova.client.driver.executeScript<string>(
    `const e = document.activeElement;
     return e ? e.outerHTML.slice(0, 120) : "none";`,
  );

/** Presses Tab (Shift-Tab for a control before the focused one) until the control has focus. */
async function tabTo(css: string): Promise<void> {
  const before = await kova.client.driver.executeScript<boolean>(
    `const target = document.querySelector(arguments[0]);
     return !!target && !!(document.activeElement.compareDocumentPosition(target) & Node.DOCUMENT_POSITION_PRECEDING);`,
    css,
  );
  for (let i = 0; i < 40; i++) {
    if (await focusMatches(css)) return;
    await press(before ? "shift+Tab" : "Tab");
  }
  throw new Error(`Tab never reached ${css}; focus is on ${await focusDescription()}`);
}

/** Waits until the question's 确认登录 takes an answer: a second after the last key. */
async function confirmUsable(): Promise<void> {
  await waitFor(
    () =>
      kova.client.driver.executeScript<boolean>(
        `const confirm = document.querySelector(arguments[0]);
         return !!confirm && !confirm.disabled && confirm.getAttribute("aria-disabled") !== "true";`,
        CONFIRM,
      ),
    { message: "确认登录 never took an answer" },
  );
}

async function focusOn(css: string, what: string): Promise<void> {
  await waitFor(() => focusMatches(css), { timeout: 15_000, message: `${what}: focus is not on ${css}` }).catch(
    async (error: Error) => {
      throw new Error(`${error.message}; it is on ${await focusDescription()}`);
    },
  );
  // and it stays there once the change has settled
  await kova.page.settle();
  expect(await focusMatches(css), `${what}: focus left ${css} for ${await focusDescription()}`).toBe(true);
}

/** One axe-core pass over the document as it is: any violation but the colour contrast fails. */
async function axe(state: string): Promise<void> {
  await kova.client.driver.executeScript(readFileSync(require.resolve("axe-core/axe.min.js"), "utf8"));
  const violations = await kova.client.driver.executeAsyncScript<{ id: string; nodes: string[] }[]>(
    `const done = arguments[arguments.length - 1];
     axe.run(document, { rules: { "color-contrast": { enabled: false } } })
       .then((r) => done(r.violations.map((v) => ({ id: v.id, nodes: v.nodes.map((n) => n.target.join(" ")) }))))
       .catch((e) => done([{ id: "axe failed: " + e, nodes: [] }]));`,
  );
  expect(violations, `axe in ${state}`).toEqual([]);
}

describe("with the keyboard alone", () => {
  it("focus stays in place through every flow; Escape ends the waits and answers the question; axe finds nothing", async () => {
    await kova.client.start();
    await kova.page.find(TELEGRAM);
    await axe("the sign-in view");
    planBrowser(kova.client.home, { site: "telegram", action: "none" });
    planBrowser(kova.client.home, { site: "wallet", action: "none" });
    const email = "keys@example.com";

    // Each step: keys pressed on a control, and where focus is after the change it makes.
    const steps: [what: string, on: string | null, keys: (string | { text: string })[], focus: string][] = [
      ["the Telegram wait starts: its cancel control", TELEGRAM, ["Return"], TELEGRAM_CANCEL],
      ["取消等待 goes: the Telegram button", TELEGRAM_CANCEL, ["Return"], TELEGRAM],
      ["again, then Escape ends the wait", TELEGRAM, ["Return"], TELEGRAM_CANCEL],
      ["reopen keeps its place", TELEGRAM_REOPEN, ["Return"], TELEGRAM_REOPEN],
      ["Escape ends the Telegram wait: the Telegram button", null, ["Escape"], TELEGRAM],
      ["the wallet wait starts: its cancel control", WALLET, ["Return"], WALLET_CANCEL],
      ["Escape ends the wallet wait: the wallet button", null, ["Escape"], WALLET],
      ["sending the code: the code field", EMAIL, [{ text: email }, "Tab", "Return"], CODE],
      ["a wrong code: the e-mail field", CODE, [{ text: "000000" }, "Tab", "Return"], EMAIL],
    ];
    for (const [what, on, keys, focus] of steps) {
      if (on) await tabTo(on);
      await press(...keys);
      await focusOn(focus, what);
      if (focus === TELEGRAM_CANCEL) await axe("the sign-in view with a wait");
      // a cancelled wait writes its text when its flow next looks: let it, before the next step's own text
      if (focus === WALLET) await waitFor(async () => (await kova.page.text(".error-message")) === "钱包验证已取消");
    }

    // The browser sign-in's page cannot be opened: its button is back, with focus.
    const unblock = blockOpener();
    try {
      await tabTo(GOOGLE);
      await press("Return");
      await waitFor(async () => (await kova.page.text(".error-message")) === "无法打开 Google 登录页面");
      await focusOn(GOOGLE, "a failed browser sign-in");
    } finally {
      unblock();
    }

    // The right code signs in: the workspace's current page.
    await tabTo(CODE);
    await press("ctrl+a", { text: await service.latestCode(email) }, "Tab", "Return");
    await focusOn(ACTIVE_PAGE, "signed in");
    await axe("the overview");
    await tabTo(LATER);
    await press("Return");
    await focusOn(ACTIVE_PAGE, "稍后 goes");

    // Binding on the account page.
    await tabTo(ACCOUNT_PAGE);
    await press("Return");
    await tabTo(BIND_TELEGRAM);
    await press("Return");
    await focusOn(ACCOUNT_CANCEL, "a binding wait starts");
    await axe("the account page with a wait");

    // A link from outside asks in a dialog that takes focus; while it is open
    // Escape is its 取消 and nothing else, and focus comes back where it was.
    expect((await kova.client.launchAgain([await googleCallback("other@example.com")])).status).toBe(0);
    await kova.page.find(QUESTION);
    await focusOn(".sign-in-question .sign-in-cancel", "the question opens");
    await axe("the question");
    await press("Escape");
    await waitFor(async () => (await kova.page.findAll(QUESTION)).length === 0, {
      message: "Escape kept the question",
    });
    await focusOn(ACCOUNT_CANCEL, "the question cancelled");
    await press("Escape");
    await focusOn(BIND_TELEGRAM, "Escape ends the binding wait");

    // Confirming it signs in as the other account; then signing out.
    expect((await kova.client.launchAgain([await googleCallback("other@example.com")])).status).toBe(0);
    const confirm = await kova.page.find(CONFIRM);
    await waitFor(() => confirm.isEnabled(), { message: "确认登录 never became usable" });
    // Tab is a key too: 确认登录 takes focus and refuses until a second has passed without one
    await tabTo(CONFIRM);
    await confirmUsable();
    await press("Return");
    await waitFor(async () => (await kova.page.findAll(QUESTION)).length === 0, { message: "the question stayed" });
    await focusOn(BIND_TELEGRAM, "the question confirmed: back where it was");
    await tabTo(SIGN_OUT);
    await press("Return");
    await focusOn(TELEGRAM, "signed out");
  }, 180_000);
});

// --- the focus ring ---------------------------------------------------------------

const luminance = (r: number, g: number, b: number) => {
  const linear = (c: number) => (c / 255 <= 0.04045 ? c / 255 / 12.92 : ((c / 255 + 0.055) / 1.055) ** 2.4);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
};
const contrast = (a: number, b: number) => (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);

interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The window as the X server shows it (the driver's own screenshot does not answer on every page). */
async function shot(): Promise<PNG> {
  await kova.page.settle();
  await new Promise((resolve) => setTimeout(resolve, 250)); // the fields' transitions
  const [window] = await kova.screen.windows();
  const path = join(kova.client.home.root, "ring.png");
  await kova.desktop.x("import", ["-window", window.id, path]);
  return PNG.sync.read(readFileSync(path));
}

/** Pixels around the control whose focused colour differs from the resting one by 3:1 or more. */
function changedPixels(resting: PNG, focused: PNG, box: Box): number {
  let changed = 0;
  const margin = 6;
  for (let y = Math.max(0, box.y - margin); y < Math.min(resting.height, box.y + box.height + margin); y++) {
    for (let x = Math.max(0, box.x - margin); x < Math.min(resting.width, box.x + box.width + margin); x++) {
      const i = (y * resting.width + x) * 4;
      const a = luminance(resting.data[i], resting.data[i + 1], resting.data[i + 2]);
      const b = luminance(focused.data[i], focused.data[i + 1], focused.data[i + 2]);
      if (contrast(a, b) >= 3) changed++;
    }
  }
  return changed;
}

/**
 * `rest`: where focus sits while the resting look is taken, away from every
 * control (on the document the client would move it on to a control itself).
 * `settled`: waits, after the Tab each control starts with, until the view
 * takes keys again (the question's 确认登录 refuses for a second after any key).
 */
async function measureRings(
  view: string,
  selectors: string[],
  rest = ".brand-mark",
  settled: () => Promise<void> = async () => {},
): Promise<string[]> {
  const rows: string[] = [];
  for (const css of selectors) {
    await press("Tab"); // the last interaction is the keyboard's: focus given below shows as keyboard focus
    await settled();
    await kova.client.driver.executeScript(
      `const mark = document.querySelector(arguments[1]);
       mark.tabIndex = -1;
       mark.focus();
       document.querySelector(arguments[0]).scrollIntoView({ block: "center" });`,
      css,
      rest,
    );
    const resting = await shot();
    const box = await kova.client.driver.executeScript<Box>(
      `const e = document.querySelector(arguments[0]); e.focus(); const r = e.getBoundingClientRect();
       return { x: Math.round(r.x), y: Math.round(r.y), width: Math.round(r.width), height: Math.round(r.height) };`,
      css,
    );
    expect(await focusMatches(":focus-visible"), `${css} shows keyboard focus`).toBe(true);
    const focused = await shot();
    // the page sits below the menu bar, at the window's bottom
    box.y += focused.height - (await kova.client.driver.executeScript<number>("return window.innerHeight"));
    // WCAG 2.4.13: at least the area of a 2 px thick perimeter of the control
    const needed = 2 * 2 * (box.width + box.height);
    const changed = changedPixels(resting, focused, box);
    rows.push(`${view} ${css}: ${changed} px at 3:1 or more, ${needed} needed`);
    expect(changed, `${view}: the ring of ${css}`).toBeGreaterThanOrEqual(needed);
  }
  return rows;
}

/** A text field's look when focused: no ring of the controls', its own border, and that border's contrast. */
async function fieldFocus(css: string): Promise<{ outline: string; border: string; background: string; page: string }> {
  return kova.client.driver.executeScript(
    `const field = document.querySelector(arguments[0]);
     const style = getComputedStyle(field);
     let around = field.parentElement;
     while (around && getComputedStyle(around).backgroundColor === "rgba(0, 0, 0, 0)") around = around.parentElement;
     return { outline: style.outlineStyle, border: style.borderTopColor, background: style.backgroundColor,
              page: around ? getComputedStyle(around).backgroundColor : "rgb(0, 0, 0)" };`,
    css,
  );
}

const rgb = (css: string) => (css.match(/\d+/g) ?? []).slice(0, 3).map(Number) as [number, number, number];

describe("the focus ring", () => {
  it("a text field focused by the mouse or the keys keeps its own focus look, with no ring over it", async () => {
    await kova.client.start();
    await kova.page.click(EMAIL); // the mouse
    await press("shift+Tab", "Tab"); // and the keyboard
    const rows: string[] = [];
    for (const how of ["mouse", "keyboard"]) {
      if (how === "mouse") await kova.page.click(EMAIL);
      else await press("shift+Tab", "Tab");
      expect(await focusMatches(EMAIL)).toBe(true);
      await kova.page.settle();
      await new Promise((resolve) => setTimeout(resolve, 250)); // the field's transition
      const look = await fieldFocus(EMAIL);
      expect(look.outline, `focused by the ${how}`).toBe("none");
      expect(look.border, `focused by the ${how}`).toBe("rgb(49, 135, 228)");
      const border = luminance(...rgb(look.border));
      const field = contrast(border, luminance(...rgb(look.background)));
      const page = contrast(border, luminance(...rgb(look.page)));
      rows.push(
        `e-mail field (${how}): border ${field.toFixed(2)}:1 against the field, ${page.toFixed(2)}:1 against the page`,
      );
      expect(Math.min(field, page)).toBeGreaterThanOrEqual(3);
    }
    console.log(rows.join("\n"));
  });

  it("every control's keyboard focus differs from its resting look by 3:1 over more than a 2 px perimeter", async () => {
    await kova.client.start();
    await kova.page.find(TELEGRAM);
    const rows = await measureRings("sign-in", [
      ".nav-item",
      TELEGRAM,
      GOOGLE,
      PRIMARY,
      WALLET,
      ".update-notice button:not(.update-later)",
      LATER,
    ]);
    await submitEmailCode(kova, service, "ring@example.com");
    await kova.page.find(SIGN_OUT, 15_000);
    rows.push(...(await measureRings("workspace", [SIGN_OUT, ACTIVE_PAGE, ACCOUNT_PAGE])));
    // the question's dialog: the page beneath takes no focus, so focus rests on the dialog itself
    expect((await kova.client.launchAgain([await googleCallback("ring2@example.com")])).status).toBe(0);
    const confirm = await kova.page.find(CONFIRM);
    await waitFor(() => confirm.isEnabled(), { message: "确认登录 never became usable" });
    rows.push(...(await measureRings("question", [CONFIRM, ".sign-in-cancel"], QUESTION, confirmUsable)));
    await press("Escape");
    await waitFor(async () => (await kova.page.findAll(QUESTION)).length === 0, {
      message: "Escape kept the question",
    });
    await kova.page.click(ACCOUNT_PAGE);
    rows.push(...(await measureRings("account", [BIND_TELEGRAM])));
    writeFileSync(join(kova.client.home.root, "focus-rings.txt"), rows.join("\n") + "\n");
    console.log(rows.join("\n"));
  }, 120_000);
});
