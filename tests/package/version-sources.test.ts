// The version lives once, in build-config/product.json. The builds read it
// from there; the files that cannot (the npm manifest, the packaging
// metadata) must say the same.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import interfaceBuild from "../../interface/vite.config.ts";

const repo = fileURLToPath(new URL("../..", import.meta.url));
const read = (path: string) => readFileSync(`${repo}/${path}`, "utf8");
const version: string = JSON.parse(read("build-config/product.json")).version;

describe("the version", () => {
  it.each<[string, () => string[]]>([
    // what the interface's APP_VERSION is built from
    ["the interface build (APP_VERSION)", () => [JSON.parse(interfaceBuild.define?.__KOVA_BUILD__).version]],
    [
      "package.json and its lock file",
      () => [JSON.parse(read("package.json")).version, JSON.parse(read("package-lock.json")).version],
    ],
    [
      "the macOS Info.plist (short version and bundle version)",
      () =>
        [
          ...read("packaging/macos/Info.plist").matchAll(
            /<key>CFBundle(?:ShortVersionString|Version)<\/key>\s*<string>([^<]*)<\/string>/g,
          ),
        ].map((m) => m[1]),
    ],
    [
      "the AppStream metadata's newest release",
      () => [
        /<release version="([^"]+)"/.exec(read("packaging/linux/com.tqharbor.desktop.metainfo.xml"))?.[1] ?? "none",
      ],
    ],
  ])("%s says the build settings' version", (_, found) => {
    const versions = found();
    expect(versions.length).toBeGreaterThan(0);
    for (const v of versions) expect(v).toBe(version);
  });

  it("is 0.9.1", () => {
    expect(version).toBe("0.9.1");
  });
});
