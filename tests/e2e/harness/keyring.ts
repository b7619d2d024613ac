// A real Secret Service for the tests that want one: Debian's GNOME Keyring
// on the test file's private bus, its keyring file in the test's home, as a
// user's desktop runs it after the login unlocked it.
//
//   await kova.keyring.start();           // before the client: it asks the bus at each store operation
//   await kova.client.start();
//   expect(await kova.keyring.items()).toEqual([…]);
//
// The bus starts no prompter (session-bus.conf): once lock() has locked the
// keyring, a program's unlock prompt cannot appear, and GNOME Keyring answers
// it as dismissed at once. unlock() is the user typing the password.
//
// What the service answers holds the tokens: each one read is noted for the
// leak check, and the answers themselves are never written anywhere.
import { execFile } from "node:child_process";
import { closeSync, mkdirSync, openSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { baseEnv, type Desktop, type Home } from "./desktop";
import { keepFile, noteTokens } from "./leaks";
import { endGroup, spawnGroup } from "./processes";
import { STEP_MS, waitFor } from "./wait";

const HELPER = fileURLToPath(new URL("./secret-service.py", import.meta.url));
/** Debian's python3, which python3-dbus is installed for (not whichever python3 PATH finds first). */
const PYTHON = "/usr/bin/python3";
const PASSWORD = "kova-e2e-keyring";

/** One item of the service, as any program on the desktop reads it. */
export interface SecretItem {
  collection: string;
  label: string;
  attributes: Record<string, string>;
  locked: boolean;
  /** null while the item is locked. */
  secret: string | null;
}

interface Running {
  group: number;
  home: Home;
  log: string;
}

export class Keyring {
  private current?: Running;

  /** `desktop` answers the test file's desktop, `home` the test's home. */
  constructor(
    private readonly desktop: () => Desktop,
    private readonly home: () => Home,
  ) {}

  get running(): boolean {
    return this.current !== undefined;
  }

  /**
   * Starts the daemon with the secrets component only, unlocked with the
   * test's password (on its standard input, as PAM hands it over at login),
   * in its own process group; resolves once its default collection answers.
   * Its HOME and XDG_DATA_HOME are the test's (the keyring file lands in
   * XDG_DATA_HOME/keyrings), its runtime folder one of its own.
   */
  async start(home: Home = this.home()): Promise<void> {
    if (this.current) throw new Error("the keyring is already running");
    const runtime = join(home.root, "keyring-runtime");
    mkdirSync(runtime, { recursive: true, mode: 0o700 });
    const log = join(home.root, "keyring.log");
    const out = openSync(log, "a");
    const { root: _root, openerLog: _opener, ...dirs } = home;
    const child = spawnGroup("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--foreground"], {
      env: { ...baseEnv(), ...dirs, XDG_RUNTIME_DIR: runtime, ...this.busEnv() },
      stdio: ["pipe", out, out],
    });
    closeSync(out);
    child.stdin?.end(PASSWORD);
    this.current = { group: child.pid!, home, log };
    try {
      await waitFor(
        async () => {
          const state = await this.state();
          return state.running && state.default !== null && state.locked === false;
        },
        { message: "GNOME Keyring never answered with an unlocked default collection" },
      );
    } catch (e) {
      await this.stop();
      throw e;
    }
  }

  /** Whether the service is on the bus, its default collection, and whether that is locked. */
  async state(): Promise<{ running: boolean; default: string | null; locked: boolean | null }> {
    return JSON.parse(await this.helper("state"));
  }

  /** Every item in every collection; the secrets of unlocked ones are noted as tokens seen. */
  async items(): Promise<SecretItem[]> {
    const { items } = JSON.parse(await this.helper("items")) as { items: SecretItem[] };
    noteTokens(items.map((item) => item.secret));
    return items;
  }

  /** The default collection's path (its alias "default"), where the client's items belong. */
  async defaultCollection(): Promise<string> {
    const { default: path } = await this.state();
    if (!path) throw new Error("the keyring has no default collection");
    return path;
  }

  /** Locks the default collection: the next read of it needs the user's unlock. */
  async lock(): Promise<void> {
    await this.helper("lock");
  }

  /** Unlocks the default collection with the test's password, as the user would in the prompt. */
  async unlock(): Promise<void> {
    const { locked } = JSON.parse(await this.helper("unlock", PASSWORD)) as { locked: boolean };
    if (locked) throw new Error("the keyring stayed locked");
  }

  /** Ends the daemon's group; its log is kept for the leak check. */
  async stop(): Promise<void> {
    const running = this.current;
    if (!running) return;
    this.current = undefined;
    await endGroup(running.group);
    keepFile("keyring-output", running.log);
  }

  private busEnv(): Record<string, string> {
    const address = this.desktop().env.DBUS_SESSION_BUS_ADDRESS;
    if (!address) throw new Error("the desktop has no session bus");
    return { DBUS_SESSION_BUS_ADDRESS: address };
  }

  /** Runs the helper on the desktop's bus; answers its standard output, which may hold secrets. */
  private helper(command: string, input?: string): Promise<string> {
    return new Promise((resolveOut, reject) => {
      const child = execFile(
        PYTHON,
        [HELPER, command],
        { env: { ...baseEnv(), ...this.busEnv() }, timeout: STEP_MS },
        (error, stdout, stderr) => {
          // the output is not quoted: it may hold a secret
          if (error) reject(new Error(`secret-service.py ${command}: ${error.message.split("\n")[0]}\n${stderr}`));
          else resolveOut(stdout);
        },
      );
      child.stdin?.end(input ?? "");
    });
  }
}
