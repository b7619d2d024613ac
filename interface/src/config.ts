// The client's fixed settings, injected at build time from build-config/<profile>.json
// and from what the build is made for.

/** The client's own version: sent by the update check and shown by the views. */
export const APP_VERSION: string = __KOVA_BUILD__.version;

/** The system and processor a build is made for, in uname's names ("Linux", "x86_64"). */
export interface BuildTarget {
  system: string;
  processor: string;
}

/** What this build was made for; the update check asks for the download that fits it. */
export const BUILD_TARGET: BuildTarget = __KOVA_BUILD__.target;

/** The service's origin, one setting; no trailing slash. Both bases below are it. */
const SERVICE_ORIGIN: string = __KOVA_BUILD__.serviceOrigin;

/** Origin of the authentication service (paths under /api/auth/). */
export const AUTH_BASE: string = SERVICE_ORIGIN;

/** Origin of the business API (paths under /v1/). */
export const API_BASE: string = SERVICE_ORIGIN;

/** True exactly when both bases begin with "https://" (case-sensitive prefix test). */
export function basesAreProduction(authBase: string, apiBase: string): boolean {
  return authBase.startsWith("https://") && apiBase.startsWith("https://");
}

/** Chooses between the views' production and local-environment texts; no request depends on it. */
export const isProduction: boolean = basesAreProduction(AUTH_BASE, API_BASE);
