import { machine } from "node:os";
import { http, HttpResponse } from "msw";
import { describe, expect, it } from "vitest";
import { API_BASE } from "../../src/config";
import { checkForUpdate, DOWNLOAD_PAGE_UNAVAILABLE, openDownloadPage, releaseTarget } from "../../src/flows/update";
import { signOut } from "../../src/session/session";
import { updateNoticeShown } from "../../src/views/updateNotice";
import { fakeShell, testPorts } from "../support/fakes";
import { release as offered } from "../views/fixtures";
import { server, snapshot, useNetwork, type SeenRequest } from "../support/network";

useNetwork();

/** Answers the latest-release request with `reply` and keeps what went out. */
function releaseService(reply: () => Response = () => HttpResponse.json(offered)): SeenRequest[] {
  const seen: SeenRequest[] = [];
  server.use(
    http.get(`${API_BASE}/v1/client/releases/latest`, async ({ request }) => {
      seen.push(await snapshot(request));
      return reply();
    }),
  );
  return seen;
}

describe("checkForUpdate", () => {
  it("asks once, form-encoded, in order, with no bearer even when signed in", async () => {
    const seen = releaseService();
    const ports = testPorts({ state: { currentToken: "session-1", profile: { id: 1 } } });
    await checkForUpdate(ports, { platform: "linux", arch: "aarch64" });
    await checkForUpdate(ports, { platform: "linux", arch: "aarch64" });
    expect(seen).toEqual([
      {
        method: "GET",
        url: `${API_BASE}/v1/client/releases/latest?currentVersion=0.9.1&platform=linux&arch=aarch64`,
        headers: {},
        body: "",
        credentials: "omit",
      },
    ]);
    expect(ports.store.get().release).toEqual(offered);
  });

  it.runIf(process.platform === "linux")("a Linux build asks for linux and the kernel's machine name", async () => {
    const seen = releaseService();
    await checkForUpdate(testPorts());
    const query = [...new URL(seen[0].url).searchParams];
    expect(query).toEqual([
      ["currentVersion", "0.9.1"],
      ["platform", "linux"],
      ["arch", machine()],
    ]);
  });

  it("keeps its answer across signOut", async () => {
    releaseService();
    const ports = testPorts({ state: { profile: { id: 1 }, currentToken: "s-1" } });
    await checkForUpdate(ports, { platform: "linux", arch: "x86_64" });
    signOut(ports);
    expect(ports.store.get()).toMatchObject({ profile: null, release: offered, updateDismissed: false });
    expect(updateNoticeShown(ports.store.get())).toBe(true);
  });

  it.each([
    { name: "refused with a message", reply: () => HttpResponse.json({ message: "down" }, { status: 503 }) },
    { name: "transport failure", reply: () => HttpResponse.error() },
    { name: "body not JSON", reply: () => new HttpResponse("<html>proxy</html>", { status: 200 }) },
    { name: "JSON null", reply: () => HttpResponse.json(null) },
    { name: "JSON array", reply: () => HttpResponse.json([offered]) },
    { name: "JSON text", reply: () => HttpResponse.json("0.10.0") },
  ])("$name: nothing is written, not even the error line, and there is no retry", async ({ reply }) => {
    const seen = releaseService(reply);
    const ports = testPorts({ state: { errorMessage: "an earlier failure" } });
    await checkForUpdate(ports, { platform: "linux", arch: "x86_64" });
    expect(ports.store.patches).toEqual([]);
    expect(seen).toHaveLength(1);
  });
});

describe("releaseTarget", () => {
  it.each([
    {
      system: "Linux",
      processor: "x86_64",
      agent: "Mozilla/5.0 (X11; Linux x86_64)",
      want: { platform: "linux", arch: "x86_64" },
    },
    {
      system: "Linux",
      processor: "aarch64",
      agent: "Mozilla/5.0 (X11; Linux aarch64)",
      want: { platform: "linux", arch: "aarch64" },
    },
    { system: "Linux", processor: "aarch64", agent: "Intel", want: { platform: "linux", arch: "aarch64" } },
    {
      system: "Darwin",
      processor: "arm64",
      agent: "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)",
      want: { platform: "macos", arch: "x86_64" },
    },
    {
      system: "Darwin",
      processor: "x86_64",
      agent: "Mozilla/5.0 (Macintosh; intel Mac OS X)",
      want: { platform: "macos", arch: "universal" },
    },
    { system: "Darwin", processor: "arm64", agent: "", want: { platform: "macos", arch: "universal" } },
  ])("$system $processor, agent '$agent'", ({ system, processor, agent, want }) => {
    expect(releaseTarget({ system, processor }, agent)).toEqual(want);
  });
});

describe("updateNoticeShown", () => {
  it.each([
    { name: "no answer", release: null, dismissed: false, shown: false },
    { name: "current", release: { ...offered, updateAvailable: false }, dismissed: false, shown: false },
    {
      name: "updateAvailable not the value true",
      release: { ...offered, updateAvailable: "false" as unknown as boolean },
      dismissed: false,
      shown: false,
    },
    { name: "update offered", release: offered, dismissed: false, shown: true },
    { name: "mandatory, offered", release: { ...offered, mandatory: true }, dismissed: false, shown: true },
    { name: "put off", release: offered, dismissed: true, shown: false },
  ])("$name: $shown", ({ release, dismissed, shown }) => {
    expect(updateNoticeShown({ release, updateDismissed: dismissed })).toBe(shown);
  });
});

describe("openDownloadPage", () => {
  it.each([
    { name: "no release", release: null },
    { name: "downloadUrl absent", release: { ...offered, downloadUrl: undefined } },
    { name: "downloadUrl null", release: { ...offered, downloadUrl: null } },
    { name: "downloadUrl empty", release: { ...offered, downloadUrl: "" } },
  ])("$name: does nothing", async ({ release }) => {
    const ports = { ...testPorts({ state: { release } }), shell: fakeShell() };
    await openDownloadPage(ports);
    expect(ports.shell.opened).toEqual([]);
    expect(ports.store.patches).toEqual([]);
  });

  it("hands the address to the shell; a success changes nothing and leaves an earlier error line", async () => {
    const ports = {
      ...testPorts({ state: { release: offered, errorMessage: "an earlier failure" } }),
      shell: fakeShell(),
    };
    await openDownloadPage(ports);
    expect(ports.shell.opened).toEqual([offered.downloadUrl]);
    expect(ports.store.patches).toEqual([]);
  });

  it("when the shell refuses, says so on the error line and the notice stays", async () => {
    const ports = testPorts({ state: { release: offered } });
    await openDownloadPage({
      ...ports,
      shell: { ...ports.shell, openUrl: () => Promise.reject("this address may not be opened") },
    });
    expect(ports.store.patches).toEqual([{ errorMessage: DOWNLOAD_PAGE_UNAVAILABLE }]);
    expect(updateNoticeShown(ports.store.get())).toBe(true);
  });
});
