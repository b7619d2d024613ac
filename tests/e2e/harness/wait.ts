// Waiting with a bound: every step of the harness ends in time, with a
// message saying what did not happen.
import { sleep } from "./processes";

/** How long one step (a driver command, a process start, an element to appear) may take. */
export const STEP_MS = 10_000;

/** KOVA_E2E_TRACE=1 prints how long each step of a run took. */
export function trace(step: string, since: number): void {
  if (process.env.KOVA_E2E_TRACE) console.log(`[e2e] ${step}: ${Date.now() - since} ms`);
}

export async function bounded<T>(what: string, ms: number, work: Promise<T>): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const limit = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  try {
    return await Promise.race([work, limit]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Polls `condition` until it answers something truthy, and answers that.
 * Errors thrown while polling count as "not yet"; the last one is reported.
 */
export async function waitFor<T>(
  condition: () => Promise<T | false | null | undefined | 0 | "">,
  { timeout = STEP_MS, interval = 50, message = "condition not met" } = {},
): Promise<T> {
  const deadline = Date.now() + timeout;
  let last: unknown;
  for (;;) {
    try {
      const value = await bounded("condition", Math.max(deadline - Date.now(), 1), condition());
      if (value) return value as T;
      last = undefined;
    } catch (e) {
      last = e;
    }
    if (Date.now() >= deadline) {
      throw new Error(`${message} (within ${timeout} ms)${last ? `: ${String(last)}` : ""}`);
    }
    await sleep(interval);
  }
}
