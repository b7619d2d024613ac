// What the benchmarks take from the whole-application harness: its desktop,
// its process groups, the development service and the client handle. Node
// runs no TypeScript, so compare.mjs loads this one module through Vite's
// module runner; loaded once, it keeps one list of the groups to end.
export { baseEnv, makeHome, startDesktop } from "../tests/e2e/harness/desktop";
export { DevService, SERVICE } from "../tests/e2e/harness/devservice";
export { Kova } from "../tests/e2e/harness/kova";
export { adoptGroup, endGroup, installExitHandlers } from "../tests/e2e/harness/processes";
