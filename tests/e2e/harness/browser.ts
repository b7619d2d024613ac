// The scripted browser of the test build (tests/e2e/opener-recorder.sh): what
// the person at the browser does with a page of the development service the
// client opens, what the opener was given, and a way to make the opening
// itself fail.
//
//   planBrowser(kova.home, { site: "telegram", action: "approve", delay: 2, value: "10001" });
//   const unblock = blockOpener();   // the next openings fail to start
//   unblock();
import { appendFileSync, closeSync, existsSync, openSync, readFileSync } from "node:fs";
import { join } from "node:path";
import type { Home } from "./desktop";
import { keepBrowserHandover, keepFile } from "./leaks";
import { buildSetting } from "./paths";

export type BrowserStep = (
  { site: "telegram"; action: "approve" | "decline" | "none" } | { site: "wallet"; action: "sign" | "decline" | "none" }
) & {
  /** Seconds between the page's opening and the person's step. */
  delay?: number;
  /** The Telegram id or the wallet address to use instead of the page's own. */
  value?: string;
};

/** What the person does the next times the client opens a page of the step's site: the last plan for a site wins. */
export function planBrowser(home: Home, { site, action, delay = 1, value = "" }: BrowserStep): void {
  appendFileSync(join(home.root, "browser-plan"), `${site} ${action} ${delay} ${value}`.trimEnd() + "\n");
}

/** What the browser did, one line per step ("telegram: approve -> 200"). */
export function browserLog(home: Home): string[] {
  const file = join(home.root, "browser.log");
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
}

/** Addresses the client handed to the opener, in order. */
export function openedAddresses(home: Home): string[] {
  if (!existsSync(home.openerLog)) return [];
  return readFileSync(home.openerLog, "utf8").split("\n").filter(Boolean);
}

/**
 * Keeps the opener's and the browser's logs for the leak check: the
 * addresses the client built, what the browser did, and what the client
 * printed when the browser started it with the service's callback address.
 */
export function keepBrowserOutputs(home: Home): void {
  keepFile("opened-addresses", home.openerLog);
  keepFile("browser-log", join(home.root, "browser.log"));
  keepBrowserHandover("browser-handover", `${home.openerLog}.browser`);
}

/**
 * Makes the opener fail to start until the answer is called: a program file
 * open for writing cannot be executed (ETXTBSY), so the shell's open-address
 * operation is rejected as when the system's opener is missing. Nothing is
 * written to the file.
 */
export function blockOpener(): () => void {
  const fd = openSync(buildSetting("opener"), "a");
  return () => closeSync(fd);
}
