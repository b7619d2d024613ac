// Gives the workers a place to list the process groups they start, and ends
// any group still listed when the run is over: a worker that crashed or was
// killed never ran its own clean-up. Artefacts are this run's only. Then no
// token the run saw may occur in anything it captured (leaks.ts).
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { artifactsFolder } from "./desktop";
import { assertNoLeaks } from "./leaks";

export default function setup(): () => void {
  const artifacts = fileURLToPath(new URL(`../../../artifacts/${artifactsFolder()}`, import.meta.url));
  rmSync(artifacts, { recursive: true, force: true });
  const dir = mkdtempSync(join(tmpdir(), "kova-e2e-run-"));
  process.env.KOVA_E2E_RUN_DIR = dir;
  return () => {
    for (const name of readdirSync(dir)) {
      const pgid = Number(name.replace(/^pg-/, ""));
      if (!Number.isInteger(pgid) || pgid <= 1) continue;
      try {
        process.kill(-pgid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    try {
      const { tokens, places } = assertNoLeaks(dir, artifacts);
      console.log(`no token leaked: ${tokens} tokens looked for in ${places} captured outputs and artefacts`);
    } catch (e) {
      // vitest reports an error thrown here but still exits with 0
      console.error(`\n${e instanceof Error ? e.message : String(e)}\n`);
      process.exitCode = 1;
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  };
}
