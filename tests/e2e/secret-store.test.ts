// Where the sign-in is kept between runs: the desktop's keyring when its
// session bus has one (a real GNOME Keyring here), the web view's local
// storage when it has none, and what the user reads when either fails.
import { lstatSync, readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";
import { useDevService } from "./harness/devservice";
import { submitEmailCode } from "./harness/flows";
import type { SecretItem } from "./harness/keyring";
import { useKova } from "./harness/kova";
import { trace, waitFor } from "./harness/wait";

const service = useDevService();
const kova = useKova();
const EMAIL = "grace.hopper@example.com";
const SESSION_KEY = "tq.session-token";
const SCHEMA = "com.tqharbor.desktop.Token";

const NOT_KEPT = "无法保存登录状态，下次启动需要重新登录。";
const SIGN_OUT_NOT_KEPT = "退出登录未能保存，下次启动可能仍为登录状态。";
const UNREADABLE = "无法读取系统密钥环中的登录状态，请解锁后重新打开应用。";

const SIGN_IN_FORM = "form input[type=email]";
const WORKSPACE = "button.header-button";

// The driver reads an ellipsis-clipped line as empty, so read the DOM's text.
const accountLabel = () =>
  kova.client.driver.executeScript<string>("return document.querySelector('.account-summary small').textContent");
const errorLine = () =>
  kova.client.driver.executeScript<string>("return document.querySelector('.error-message')?.textContent ?? ''");

async function signIn(): Promise<void> {
  await submitEmailCode(kova, service, EMAIL);
  await kova.page.find(WORKSPACE, 15_000);
  expect(await accountLabel()).toBe(EMAIL);
}

/** The workspace of the signed-in user, as a start restores it with no input. */
async function expectRestored(): Promise<void> {
  await kova.page.find(WORKSPACE, 15_000);
  expect(await accountLabel()).toBe(EMAIL);
  expect(await errorLine()).toBe("");
}

/** The client's item for `key` as the keyring holds it, in the default collection. */
async function keyringItem(key: string): Promise<SecretItem | undefined> {
  const items = await kova.keyring.items();
  return items.find((item) => item.attributes.key === key);
}

/** The stored session token: the one item of the client's, read back from the keyring. */
async function tokenInKeyring(): Promise<string> {
  // the store's answer may come after the workspace shows
  const items = await waitFor(async () => {
    const found = await kova.keyring.items();
    return found.length > 0 && found;
  });
  expect(items.map(({ collection, label, attributes }) => ({ collection, label, attributes }))).toEqual([
    {
      collection: await kova.keyring.defaultCollection(),
      label: "Kova 登录令牌",
      attributes: { "xdg:schema": SCHEMA, key: SESSION_KEY },
    },
  ]);
  expect(items[0].secret).toMatch(/\S{16,}/);
  return items[0].secret!;
}

/**
 * The files under the test's folder (the client's HOME and XDG folders, the
 * keyring's, every run's output) whose bytes hold `text`, in UTF-8 or in
 * UTF-16 as local storage's database keeps its values.
 */
function filesHolding(text: string): string[] {
  const root = kova.client.home.root;
  const utf16 = Buffer.from(text, "utf16le");
  const forms = [Buffer.from(text, "utf8"), utf16, Buffer.from(utf16).swap16()];
  return readdirSync(root, { recursive: true, encoding: "utf8" })
    .map((name) => join(root, name))
    .filter((path) => lstatSync(path).isFile())
    .filter((path) => {
      const bytes = readFileSync(path);
      return forms.some((form) => bytes.includes(form));
    })
    .map((path) => relative(root, path));
}

describe("the sign-in in the desktop's keyring", () => {
  it("is kept there alone, restored at the next start, and removed at sign-out", async () => {
    await kova.keyring.start();
    await kova.client.start();
    await signIn();
    const token = await tokenInKeyring();
    expect(Object.keys(await kova.storage.read()).filter((key) => /token/i.test(key))).toEqual([]);

    await kova.client.stop();
    // local storage's database and its write-ahead log included
    expect(filesHolding(token)).toEqual([]);

    await kova.client.start();
    await expectRestored();
    await kova.screenshot("secret-store-1-restored");

    await kova.page.click(WORKSPACE);
    await kova.page.find(SIGN_IN_FORM);
    await waitFor(async () => (await keyringItem(SESSION_KEY)) === undefined, {
      message: "the token stayed in the keyring after signing out",
    });
    expect(await kova.keyring.items()).toEqual([]);
    expect(await errorLine()).toBe("");

    await kova.client.restart();
    await kova.page.find(SIGN_IN_FORM);
    expect(await kova.page.findAll(WORKSPACE)).toEqual([]);
    expect(await errorLine()).toBe("");
  });

  it("without a keyring stays in local storage as before, and moves into one once there is one", async () => {
    await kova.client.start();
    await signIn();
    const token = (await kova.storage.read())[SESSION_KEY];
    expect(token).toMatch(/\S{16,}/);
    await kova.client.restart();
    await expectRestored();
    await kova.client.stop();
    // the check the first test relies on sees a token in local storage
    expect(filesHolding(token).some((path) => /localstorage/i.test(path))).toBe(true);

    // the next start, on a desktop with a keyring, as after an upgrade
    await kova.keyring.start();
    await kova.client.start();
    await expectRestored();
    expect(await tokenInKeyring()).toBe(token);
    expect(await kova.storage.read()).not.toHaveProperty(SESSION_KEY);
    await kova.screenshot("secret-store-2-migrated");

    await kova.client.restart();
    await expectRestored();
    expect(await kova.storage.read()).not.toHaveProperty(SESSION_KEY);
    await kova.client.stop();
    // nor does the database keep the plain copy's bytes
    expect(filesHolding(token)).toEqual([]);
  });
});

// The desktop locked the keyring, and the private bus has no prompter to ask
// the user for the password: each unlock the client asks for is dismissed.
describe("the sign-in in a locked keyring whose unlock prompt cannot appear", () => {
  /** Signs in with the keyring unlocked; answers the token it then holds. */
  async function signInAndLock(): Promise<string> {
    await kova.keyring.start();
    await kova.client.start();
    await signIn();
    const token = await tokenInKeyring();
    await kova.keyring.lock();
    return token;
  }

  it("is not read at start, which says so; a new sign-in stands for the run; unlocked, the first comes back", async () => {
    const token = await signInAndLock();
    await kova.client.stop();

    const began = Date.now();
    await kova.client.start();
    await kova.page.find(SIGN_IN_FORM);
    await waitFor(async () => (await errorLine()) === UNREADABLE, { message: "no text about the unreadable keyring" });
    trace("the unreadable keyring said", began);
    await kova.screenshot("secret-store-3-locked");

    await signIn();
    await waitFor(async () => (await errorLine()) === NOT_KEPT, { message: "no text about the sign-in not kept" });

    await kova.keyring.unlock();
    expect(await tokenInKeyring()).toBe(token);
    await kova.client.restart();
    await expectRestored();
  });

  it("keeps the token at sign-out, which says so", async () => {
    const token = await signInAndLock();
    await kova.page.click(WORKSPACE);
    await kova.page.find(SIGN_IN_FORM);
    await waitFor(async () => (await errorLine()) === SIGN_OUT_NOT_KEPT, {
      message: "no text about the sign-out not kept",
    });
    await kova.keyring.unlock();
    expect(await tokenInKeyring()).toBe(token);
  });
});

describe("the sign-in in local storage, on a desktop without a keyring", () => {
  // The client runs with its data folder on a tmpfs of its own with this much room left.
  it.each([
    { free: "512 KiB", kib: 512, says: NOT_KEPT, kept: false },
    { free: "4 MiB", kib: 4096, says: "", kept: true },
  ])(
    "with $free free in the data folder, the sign-in stands and says whether it is kept",
    async ({ kib, says, kept }) => {
      await kova.client.start({ env: { KOVA_E2E_DATA_FOLDER_FREE: String(kib) } });
      await signIn();
      await waitFor(
        async () => (await errorLine()) === says && Boolean((await kova.storage.read())[SESSION_KEY]) === kept,
        { message: `the error line never read ${JSON.stringify(says)} with the token ${kept ? "" : "not "}kept` },
      );
      await kova.screenshot(`secret-store-4-free-${kib}`);
    },
  );
});
