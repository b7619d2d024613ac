// The check that no token reaches a captured output: what it finds, and the
// one address it lets through (the service's callback, handed to the client).
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { assertNoLeaks, keepBrowserHandover, keepOutput, noteTokens } from "./harness/leaks";

// a noted token need not have the service's shape to be found
const SESSION = `tok-${"1a".repeat(24)}`;
const ACCESS = `acc_${"2b".repeat(32)}`;
const GOOGLE = `acc_${"3c".repeat(32)}`;
const CALLBACK = `kova://oauth-callback?token=${GOOGLE}`;

let scratch = "";
let run = "";
let artifacts = "";
let suiteRun: string | undefined;

beforeEach(() => {
  // this file's outputs go to a run of its own, not the suite's
  suiteRun = process.env.KOVA_E2E_RUN_DIR;
  scratch = mkdtempSync(join(tmpdir(), "kova-leaks-"));
  run = join(scratch, "run");
  artifacts = join(scratch, "artifacts");
  mkdirSync(run);
  mkdirSync(artifacts);
  process.env.KOVA_E2E_RUN_DIR = run;
});

afterEach(() => {
  process.env.KOVA_E2E_RUN_DIR = suiteRun;
  rmSync(scratch, { recursive: true, force: true });
});

const check = () => () => assertNoLeaks(run, artifacts);

describe("the token leak check", () => {
  it.each([
    ["a noted token in the client's output", () => keepOutput("client-output", `restored ${SESSION}\n`)],
    ["an unnoted token of the service's shape", () => keepOutput("devservice-output", `POST /x ${ACCESS}`)],
    ["a noted token in a window title", () => keepOutput("window-title", `Kova — ${SESSION}`)],
    ["a noted token in an artefact's name", () => writeFileSync(join(artifacts, `shot-${SESSION}.png`), "")],
    ["a noted token in an artefact's text", () => writeFileSync(join(artifacts, "failed.log"), `x ${SESSION} y`)],
    ["the callback's token in an address the client opened", () => keepOutput("opened-addresses", CALLBACK)],
  ])("fails on %s, naming the place but not the whole token", (_, leak) => {
    noteTokens([SESSION]);
    leak();
    expect(check()).toThrow(/leaked/);
    expect(check()).not.toThrow(SESSION);
  });

  it("passes the service's callback address in the browser's handover, and notes its token", () => {
    const handover = join(scratch, "opened-addresses.log.browser");
    writeFileSync(handover, `${CALLBACK}\nclient exited 0\n`);
    keepBrowserHandover("browser-handover", handover);
    keepOutput("client-output", "signed in\n");
    expect(check()).not.toThrow();

    // the client printing the token it was handed is a leak
    keepOutput("second-launch-output", `got ${GOOGLE}`);
    expect(check()).toThrow(/second-launch-output/);
  });

  it("ignores short values a test stores in place of a token, and screenshots' pixels", () => {
    noteTokens(["x", "stale"]);
    keepOutput("page-text", "x stale");
    writeFileSync(join(artifacts, "end.png"), Buffer.from(SESSION));
    noteTokens([SESSION]);
    expect(check()).not.toThrow();
  });
});
