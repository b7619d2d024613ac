import { describe, expect, it } from "vitest";
import { identityText, looksLikeCurrent } from "../../src/flows/lookAlike";
import type { UserProfile } from "../../src/service/records";
import { identityInFull } from "../../src/views/display";
import { fakeShell } from "../support/fakes";

/** Stands in for the shell's confusables: Cyrillic а reads as Latin a. */
const cyrillicA = (text: string) => text.replaceAll("а", "a");

describe("identityText", () => {
  // The flow cannot import the view's helper: the two must name an account alike.
  it.each<[string, UserProfile]>([
    ["an e-mail", { id: 1, email: "a@example.com", telegramId: 5 }],
    ["Telegram, an empty e-mail", { id: 1, email: "", telegramId: 5 }],
    ["Telegram as text", { id: 1, telegramId: "5528193071" }],
    ["a Telegram id of 0 is none: the wallet", { id: 1, telegramId: 0, identities: { wallet: { value: "0x71C7" } } }],
    ["a wallet without a value", { id: 1, identities: { wallet: { linked: true } } }],
    ["nothing", { id: 1, email: null, identities: null }],
  ])("reads as the view names it: %s", (_, profile) => {
    const named = identityInFull(profile);
    expect(identityText(profile)).toBe(named === null ? "" : named.prefix + named.value);
  });
});

describe("looksLikeCurrent", () => {
  const current: UserProfile = { id: 52, email: "typed2@example.com" };
  /** The asked account, what the shell is asked, and the answer. */
  it.each<[string, UserProfile, UserProfile | null, string[][], boolean]>([
    [
      "a Cyrillic а",
      { id: 53, email: "typed2@exаmple.com" },
      current,
      [["typed2@exаmple.com", "typed2@example.com", "53", "52"]],
      true,
    ],
    [
      "a Cyrillic а behind invisible characters: they are taken out first",
      { id: 53, email: "typed2\u200b@exаmple.com\u3164" },
      current,
      [["typed2@exаmple.com", "typed2@example.com", "53", "52"]],
      true,
    ],
    [
      "an id that reads like the current one",
      { id: "5\u200b2\u202e", email: "other@example.com" },
      current,
      [["other@example.com", "typed2@example.com", "52", "52"]],
      true,
    ],
    [
      "a lone surrogate is no character to send",
      { id: 53, email: "typed2@exаmple.com\ud800" },
      current,
      [["typed2@exаmple.com", "typed2@example.com", "53", "52"]],
      true,
    ],
    [
      "an id too long to ask about leaves the identities compared",
      { id: "9".repeat(1025), email: "typed2@exаmple.com" },
      current,
      [["typed2@exаmple.com", "typed2@example.com"]],
      true,
    ],
    [
      "an identity of 1024 bytes is still asked about",
      { id: 53, email: "字".repeat(341) + "a" },
      current,
      [["字".repeat(341) + "a", "typed2@example.com", "53", "52"]],
      false,
    ],
    ["no identity: only the ids", { id: 53 }, current, [["53", "52"]], false],
    [
      "the prefix is part of a Telegram identity",
      { id: 53, telegramId: 77 },
      { id: 52, email: "Telegram 77" },
      [["Telegram 77", "Telegram 77", "53", "52"]],
      true,
    ],
    [
      "another plain account",
      { id: 53, email: "typed3@example.com" },
      current,
      [["typed3@example.com", "typed2@example.com", "53", "52"]],
      false,
    ],
    ["the same account, its id a number or a text", { id: "52", email: "typed2@exаmple.com" }, current, [], false],
    ["no signed-in account", { id: 53, email: "typed2@exаmple.com" }, null, [], false],
  ])("%s", async (_, asked, signedIn, calls, alike) => {
    const shell = fakeShell(cyrillicA);
    await expect(looksLikeCurrent(shell, asked, signedIn)).resolves.toBe(alike);
    expect(shell.skeletonCalls).toEqual(calls);
  });

  it.each<[string, () => Promise<string[]>]>([
    ["refuses", () => Promise.reject(new Error("text:skeletons is not allowed"))],
    [
      "throws",
      () => {
        throw new Error("the shell bridge is not available");
      },
    ],
  ])("a shell that %s answers false", async (_, skeletons) => {
    await expect(looksLikeCurrent({ skeletons }, { id: 53, email: "typed2@exаmple.com" }, current)).resolves.toBe(
      false,
    );
  });
});
