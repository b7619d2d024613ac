// Gives the workers a place to list the process groups they start, and ends
// any group still listed when the run is over: a worker that crashed or was
// killed never ran its own clean-up. Artefacts are this run's only.
import { mkdtempSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { artifactsFolder } from "./desktop";

export default function setup(): () => void {
  const artifacts = artifactsFolder();
  rmSync(fileURLToPath(new URL(`../../../artifacts/${artifacts}`, import.meta.url)), { recursive: true, force: true });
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
    rmSync(dir, { recursive: true, force: true });
  };
}
