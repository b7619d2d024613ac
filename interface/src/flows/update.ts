// The update check: once per run, ask the service whether a newer release
// exists and keep its answer for the notice. Needs no sign-in and never shows
// a failure of its own.
import { APP_VERSION, BUILD_TARGET, type BuildTarget } from "../config";
import { requestLatestRelease } from "../service/requests";
import type { Ports } from "../session/ports";

export const DOWNLOAD_PAGE_UNAVAILABLE = "无法打开下载页面，请稍后重试";

/** What the release query names as the client's platform and architecture. */
export interface ReleaseTarget {
  platform: string;
  arch: string;
}

/**
 * The platform and architecture whose download fits this client. A macOS
 * build is one bundle for both processors unless the web view says it runs
 * on Intel; elsewhere the build's own system and processor, so a Linux
 * client asks for "linux" and the kernel's machine name ("x86_64", "aarch64").
 */
export function releaseTarget(build: BuildTarget, userAgent: string): ReleaseTarget {
  if (build.system === "Darwin") {
    return { platform: "macos", arch: userAgent.includes("Intel") ? "x86_64" : "universal" };
  }
  return { platform: build.system.toLowerCase(), arch: build.processor };
}

function hostUserAgent(): string {
  return typeof navigator === "undefined" ? "" : navigator.userAgent;
}

/**
 * Ask once per run for the latest release and keep a usable answer as
 * `release`. Any failure is dropped: no retry, no error line.
 */
export async function checkForUpdate(
  ports: Pick<Ports, "fetch" | "store">,
  target: ReleaseTarget = releaseTarget(BUILD_TARGET, hostUserAgent()),
): Promise<void> {
  const { store } = ports;
  if (store.members.updateCheckStarted) return;
  store.members.updateCheckStarted = true;
  try {
    const release = await requestLatestRelease(ports.fetch, { currentVersion: APP_VERSION, ...target });
    store.set({ release });
  } catch {
    // The notice simply stays hidden; the next start asks again.
  }
}

/**
 * Open the release's download page in the system browser. Without an address
 * nothing happens; a success changes nothing, and the error line is not
 * cleared beforehand.
 */
export async function openDownloadPage(ports: Pick<Ports, "store" | "shell">): Promise<void> {
  const url = ports.store.get().release?.downloadUrl;
  if (url === undefined || url === null || url === "") return;
  try {
    await ports.shell.openUrl(String(url));
  } catch {
    ports.store.set({ errorMessage: DOWNLOAD_PAGE_UNAVAILABLE });
  }
}
