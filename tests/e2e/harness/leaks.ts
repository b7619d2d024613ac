// Tokens never leak: every output the suite captures (the client's, the
// keyring's, the development service's, the opener's and the scripted
// browser's logs, the window titles, what the page shows, the artefacts and
// their names) is kept in the run's folder with the tokens the run saw, and
// after the run no token may occur in any of them.
//
// The one place a token belongs is the callback address the service builds
// (kova://oauth-callback?token=…), which the scripted browser hands to the
// client as a desktop would: its lines in the browser's log are where the run
// sees the Google token, not a leak. Every address the client builds itself
// goes to the opener's log, and is checked.
import { appendFileSync, existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";

/** The service's token format: a kind and 32 random bytes in hex. */
const TOKEN_SHAPE = /\b(?:ses|acc|vfy)_[0-9a-f]{64}\b/g;
const CALLBACK = /^kova:\/\/oauth-callback\?/;
/** Shorter values are a test's placeholders, not tokens: they would match by chance. */
const MIN_TOKEN_LENGTH = 16;

let kept = 0;

function runDir(): string {
  const dir = process.env.KOVA_E2E_RUN_DIR;
  if (!dir) throw new Error("no KOVA_E2E_RUN_DIR: run the suite through its vitest config");
  return dir;
}

function capturedDir(run: string): string {
  return join(run, "captured");
}

/** Notes values the run used as tokens. */
export function noteTokens(values: Iterable<string | null | undefined>): void {
  const tokens = [...values].filter((v): v is string => typeof v === "string" && v.length >= MIN_TOKEN_LENGTH);
  if (tokens.length) appendFileSync(join(runDir(), "tokens"), tokens.map((t) => `${t}\n`).join(""), { mode: 0o600 });
}

/** Keeps one captured output for the check; `label` says where it came from. */
export function keepOutput(label: string, text: string): void {
  if (!text) return;
  const dir = capturedDir(runDir());
  mkdirSync(dir, { recursive: true, mode: 0o700 });
  writeFileSync(join(dir, `${process.pid}-${++kept}-${label.replace(/[^\w.-]+/g, "-")}`), text, { mode: 0o600 });
}

export function keepFile(label: string, path: string): void {
  if (existsSync(path)) keepOutput(label, readFileSync(path, "utf8"));
}

/** The scripted browser's log of the addresses it handed to the client, and that launch's output. */
export function keepBrowserHandover(label: string, path: string): void {
  if (!existsSync(path)) return;
  const lines = readFileSync(path, "utf8").split("\n");
  const callbacks = lines.filter((line) => CALLBACK.test(line));
  noteTokens(callbacks.map((address) => new URL(address).searchParams.get("token")));
  keepOutput(label, lines.filter((line) => !CALLBACK.test(line)).join("\n"));
}

export interface Place {
  where: string;
  text: string;
}

export interface Leak {
  where: string;
  /** The token's first characters only: the report is an output too. */
  token: string;
}

const redact = (token: string) => `${token.slice(0, 8)}…`;

/** Every token, noted or shaped like the service's, that occurs in a place. */
export function findLeaks(tokens: Iterable<string>, places: Place[]): Leak[] {
  const known = [...new Set(tokens)].filter((t) => t.length >= MIN_TOKEN_LENGTH);
  const leaks: Leak[] = [];
  for (const { where, text } of places) {
    const found = new Set(known.filter((token) => text.includes(token)));
    for (const m of text.matchAll(TOKEN_SHAPE)) found.add(m[0]);
    // a place's name can hold the token too (an artefact's file name)
    const named = [...found].reduce((name, token) => name.replaceAll(token, redact(token)), where);
    for (const token of found) leaks.push({ where: named, token: redact(token) });
  }
  return leaks;
}

function filesUnder(dir: string): string[] {
  if (!existsSync(dir)) return [];
  return readdirSync(dir, { recursive: true, encoding: "utf8" })
    .map((name) => join(dir, name))
    .filter((path) => statSync(path).isFile());
}

/** What the run captured, and the artefacts it wrote: their names, and the contents of all but images. */
export function capturedPlaces(run: string, artifacts: string): Place[] {
  const places = filesUnder(capturedDir(run)).map((path) => ({
    where: relative(run, path),
    text: readFileSync(path, "utf8"),
  }));
  for (const path of filesUnder(artifacts)) {
    const where = `artifacts: ${relative(artifacts, path)}`;
    places.push({ where: `the name ${where}`, text: where });
    if (!path.endsWith(".png")) places.push({ where, text: readFileSync(path, "utf8") });
  }
  return places;
}

export function tokensSeen(run: string): string[] {
  const file = join(run, "tokens");
  return existsSync(file) ? readFileSync(file, "utf8").split("\n").filter(Boolean) : [];
}

/**
 * Throws when a token the run saw, or any token-shaped text, occurs in what
 * it captured; answers how many tokens and places it checked.
 */
export function assertNoLeaks(run: string, artifacts: string): { tokens: number; places: number } {
  const tokens = new Set(tokensSeen(run));
  const places = capturedPlaces(run, artifacts);
  const leaks = findLeaks(tokens, places);
  if (leaks.length) {
    throw new Error(
      `a token leaked into captured output:\n${leaks.map((l) => `  ${l.token} in ${l.where}`).join("\n")}`,
    );
  }
  return { tokens: tokens.size, places: places.length };
}
