#!/usr/bin/env node
// Photographs the interface's views from state fixtures in headless Chromium
// (Debian's /usr/bin/chromium; no browser is ever downloaded) and checks a few
// layout rules that are easier to measure than to see.
//
//   node scripts/screenshots.mjs            all scenes, PNGs in artifacts/screenshots/
//   node scripts/screenshots.mjs account    only the scenes whose name contains "account"
//
// The scenes are the states in interface/screenshots/scenes.ts, shown by a
// small page that renders the real views and the real stylesheet.
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { build } from "vite";

const repo = resolve(fileURLToPath(new URL("..", import.meta.url)));
const pageDir = join(repo, "build", "screenshots");
const outDir = join(repo, "artifacts", "screenshots");
const browserPath = "/usr/bin/chromium";

const wide = { width: 1280, height: 820 };
const narrow = { width: 800, height: 820 };
const shots = [
  { scene: "restoring", size: wide },
  { scene: "sign-in", size: wide },
  { scene: "sign-in-waiting", size: wide },
  { scene: "sign-in-waiting", size: wide, scrollContent: true },
  { scene: "overview", size: wide },
  { scene: "overview-not-kept", size: wide },
  { scene: "account", size: wide },
  { scene: "overview-sparse", size: wide },
  { scene: "account-sparse", size: wide },
  { scene: "account-busy", size: wide },
  // A page longer than the window, scrolled to its end: header and sidebar stay.
  { scene: "account-long", size: { width: 1280, height: 600 }, scrollContent: true },
  { scene: "sign-in", size: narrow },
  { scene: "account", size: narrow },
  { scene: "overview", size: narrow },
  { scene: "sign-in-question", size: wide },
  { scene: "overview-question", size: wide },
  { scene: "overview-question", size: narrow },
  { scene: "question-long-name", size: narrow },
  { scene: "question-look-alike", size: wide },
  { scene: "question-look-alike", size: narrow },
  { scene: "question-loading", size: wide },
  { scene: "question-loading", size: narrow },
  { scene: "view-failed", size: wide },
];

const filter = process.argv[2] ?? "";
const chosen = shots.filter((shot) => shot.scene.includes(filter));
if (chosen.length === 0) {
  console.error(`no scene matches "${filter}"`);
  process.exit(2);
}

// 1. Build the fixture page with the interface's own Vite settings.
await build({
  configFile: join(repo, "interface", "vite.config.ts"),
  logLevel: "warn",
  build: {
    outDir: pageDir,
    emptyOutDir: true,
    rollupOptions: { input: join(repo, "interface", "screenshots", "index.html") },
  },
});

// 2. Serve it on loopback only.
const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
const server = createServer((request, reply) => {
  const path = normalize(join(pageDir, decodeURIComponent(new URL(request.url, "http://x").pathname)));
  try {
    if (!path.startsWith(pageDir + sep) || !statSync(path).isFile()) throw new Error("not found");
    reply.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" });
    reply.end(readFileSync(path));
  } catch {
    reply.writeHead(404).end();
  }
});
await new Promise((ready) => server.listen(0, "127.0.0.1", ready));
const origin = `http://127.0.0.1:${server.address().port}`;

// 3. Photograph every scene in a fresh, throw-away browser profile.
const profileDir = mkdtempSync(join(tmpdir(), "kova-screenshots-"));
const context = await chromium.launchPersistentContext(profileDir, {
  executablePath: browserPath,
  headless: true,
  args: [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
  ],
  viewport: wide,
  deviceScaleFactor: 1,
});

mkdirSync(outDir, { recursive: true });
let failures = 0;
try {
  for (const shot of chosen) {
    // A fresh page each time: a hash change alone would keep the last scroll position.
    const page = await context.newPage();
    await page.setViewportSize(shot.size);
    await page.goto(`${origin}/screenshots/index.html#${shot.scene}`);
    await page.waitForSelector(`body[data-scene="${shot.scene}"] main.desktop-shell`);
    await page.evaluate(() => document.fonts.ready);
    if (shot.scrollContent) {
      await page.evaluate(() => {
        const content = document.querySelector("section.main-content");
        content.scrollTop = content.scrollHeight;
      });
    }
    const scrolled = shot.scrollContent ? "-scrolled" : "";
    const file = join(outDir, `${shot.scene}-${shot.size.width}x${shot.size.height}${scrolled}.png`);
    await page.screenshot({ path: file, animations: "disabled" });
    const report = await page.evaluate(measure);
    console.log(`\n${file.slice(repo.length + 1)}`);
    for (const line of report.facts) console.log(`  ${line}`);
    for (const line of report.problems) console.log(`  PROBLEM: ${line}`);
    failures += report.problems.length;
    await page.close();
  }
} finally {
  await context.close();
  server.close();
  rmSync(profileDir, { recursive: true, force: true });
}
console.log(failures ? `\n${failures} layout problem(s)` : "\nno layout problems found");
process.exit(failures ? 1 : 0);

// Runs in the page: the layout rules that a measurement can check.
function measure() {
  const facts = [];
  const problems = [];
  const box = (el) => el.getBoundingClientRect();
  const name = (el) => [el.tagName.toLowerCase(), ...el.classList].join(".");

  // The page never scrolls as a whole; only the content area may.
  const root = document.scrollingElement;
  if (root.scrollHeight > innerHeight + 1 || root.scrollWidth > innerWidth + 1) {
    problems.push(`the document scrolls (${root.scrollWidth}x${root.scrollHeight} in ${innerWidth}x${innerHeight})`);
  }
  const content = document.querySelector("section.main-content");
  if (content) {
    facts.push(
      `content area ${content.clientHeight}px high, ${content.scrollHeight}px of content` +
        (content.scrollHeight > content.clientHeight ? `, scrolled to ${content.scrollTop}` : ", no scrolling needed"),
    );
    const header = document.querySelector("header.app-header");
    if (Math.round(box(header).top) !== 0) problems.push("the header moved");
  }

  // Texts cut with an ellipsis, and anything else that a box cuts off. The
  // hero panel's decorative ring is meant to be cut by the panel's corner.
  for (const el of document.querySelectorAll("main *")) {
    const style = getComputedStyle(el);
    if (style.overflowX === "visible" || el === content) continue;
    const cutSideways = el.scrollWidth > el.clientWidth + 1 && !el.matches(".hero-panel");
    const cutBelow = el.scrollHeight > el.clientHeight + 1;
    if (cutSideways && style.textOverflow === "ellipsis" && style.whiteSpace === "nowrap") {
      facts.push(`ellipsis on ${name(el)}: "${el.textContent}"`);
    } else if (cutSideways || cutBelow) {
      problems.push(`${name(el)} cuts off its content: "${el.textContent.slice(0, 60)}"`);
    }
  }
  // Nothing pokes out of its card sideways.
  for (const card of document.querySelectorAll(
    ".service-grid article, .info-strip, .identity-list article, .legacy-stats div, .access-summary div, .account-summary, .update-notice",
  )) {
    for (const child of card.querySelectorAll("*")) {
      if (box(child).right > box(card).right + 0.5 && getComputedStyle(child).position !== "absolute") {
        problems.push(`${name(child)} runs past the right edge of ${name(card)}`);
      }
    }
  }

  // Status dots sit at the right end of their service cards.
  for (const card of document.querySelectorAll(".service-grid article")) {
    const dot = card.querySelector(".ok-dot");
    const gap = box(card).right - box(dot).right;
    const padding =
      parseFloat(getComputedStyle(card).paddingRight) + parseFloat(getComputedStyle(card).borderRightWidth);
    if (Math.abs(gap - padding) > 1) problems.push(`an ok-dot ends ${gap.toFixed(1)}px from its card's edge`);
  }
  if (document.querySelector(".service-grid")) facts.push("ok-dots checked against the cards' right ends");

  // The sign-in footer note is centred under the card.
  const card = document.querySelector(".auth-card");
  const note = document.querySelector(".privacy-note");
  if (card && note) {
    const offset = (box(note).left + box(note).right) / 2 - (box(card).left + box(card).right) / 2;
    facts.push(
      `footer note centre is ${offset.toFixed(1)}px from the card's centre, ${Math.round(box(note).top - box(card).bottom)}px below it`,
    );
    if (Math.abs(offset) > 1 || box(note).top < box(card).bottom)
      problems.push("the footer note is not centred under the card");
  }
  // A modal dialog leaves no control beneath it to click, wherever it stands;
  // and the sign-in question is read closely: no text in it below 12px.
  const modal = document.querySelector("dialog:modal");
  if (modal) {
    let covered = 0;
    for (const control of document.querySelectorAll("button, input, a[href], [tabindex]")) {
      if (modal.contains(control)) continue;
      const { left, top, width, height } = box(control);
      if (width === 0 || height === 0) continue;
      const hit = document.elementFromPoint(left + width / 2, top + height / 2);
      if (hit && !modal.contains(hit)) problems.push(`${name(control)} takes a click beside the open dialog`);
      else covered++;
    }
    facts.push(`${covered} controls beneath the dialog, none of them reachable by a click`);
  }
  const question = document.querySelector(".sign-in-question");
  if (question) {
    const sizes = [...question.querySelectorAll("*")]
      .filter((el) => [...el.childNodes].some((node) => node.nodeType === Node.TEXT_NODE && node.textContent.trim()))
      .map((el) => [el, parseFloat(getComputedStyle(el).fontSize)]);
    for (const [el, size] of sizes) if (size < 12) problems.push(`${name(el)} is ${size}px in the question`);
    facts.push(`question text ${Math.min(...sizes.map(([, size]) => size))}px and larger`);
  }
  return { facts, problems };
}
