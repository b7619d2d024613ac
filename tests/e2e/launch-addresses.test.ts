// What the client makes of the arguments it is started with: each one
// reaches the deep-link service as the text it was, on a cold start and when
// a second launch hands it over, and none stays on the command line.
import { readFileSync, readlinkSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { CLIENT, useKova } from "./harness/kova";
import { waitFor } from "./harness/wait";

const kova = useKova();

/** The launch-address query, asked as the interface asks it. */
function launchAddresses(): Promise<unknown> {
  return kova.client.driver.executeAsyncScript<unknown>(
    `const done = arguments[arguments.length - 1];
     window.__kova.invoke("deep-link", "get-current").then(done, (error) => done({ error: String(error) }));`,
  );
}

// Most are lines of the URL corpus, whose serializations the shell's parser
// is checked against.
const ARGUMENTS = [
  "notes.txt", // not an address: dropped, not made a file under the working directory
  "file://host/x?q#f", // keeps its host, query and fragment
  " ftp://h/",
  " \t\n http://a.com/ \n\t ",
  "kova://auth/callback?token=abc+def&x=%20#frag",
  'KOVA://oauth-callback?token=a b"c<d>`{}é|^#f g',
  "kova://h/?q\u0011q",
  "http://h h/p ?q #f ", // does not parse
  "http://[1", // does not parse
];

/** The URL standard's serialization of each argument that parses, in order. */
const serialized = (args: string[]) => args.filter((a) => URL.canParse(a)).map((a) => new URL(a).href);

describe("launch addresses", () => {
  it("answers each argument in its standard serialization, on a cold start and on a hand-over", async () => {
    expect(serialized(ARGUMENTS)).toHaveLength(6);
    await kova.client.start({ args: ARGUMENTS });
    const first = await launchAddresses();
    expect(first).toEqual(serialized(ARGUMENTS));

    const reversed = [...ARGUMENTS].reverse();
    expect(await kova.client.launchAgain(reversed)).toMatchObject({ status: 0 });
    await waitFor(async () => JSON.stringify(await launchAddresses()) !== JSON.stringify(first), {
      message: "the second launch's batch never replaced the first",
    });
    expect(await launchAddresses()).toEqual(serialized(reversed));

    // A launch without arguments brings the window forward and leaves the batch.
    expect(await kova.client.launchAgain([])).toMatchObject({ status: 0 });
    expect(await launchAddresses()).toEqual(serialized(reversed));
    expect(kova.client.processes()).toEqual([kova.client.pid()]);
  });

  it("takes the callback's token off its command line, and still receives the address", async () => {
    const callback = "kova://oauth-callback?token=e2e-cmdline-placeholder";
    await kova.client.start({ args: [callback] });
    const pid = kova.client.pid();
    expect(readlinkSync(`/proc/${pid}/exe`)).toBe(CLIENT);
    // Only the program's name: no argument, and not the environment either.
    const cmdline = readFileSync(`/proc/${pid}/cmdline`, "latin1");
    expect(cmdline.split("\0").filter(Boolean)).toEqual([CLIENT]);
    expect(await launchAddresses()).toEqual([callback]);
  });
});
