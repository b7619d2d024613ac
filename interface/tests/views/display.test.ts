import { describe, expect, it } from "vitest";
import type { UserProfile } from "../../src/service/records";
import {
  accountLabel,
  avatarLetter,
  formatDate,
  formatNumber,
  looksLikeOther,
  nameParts,
  planOf,
  present,
  shortenAddress,
  unusualCharacters,
} from "../../src/views/display";

const address = "0x71C7656EC7ab88b098defB751B7401B5f6d8976F";

describe("present", () => {
  it.each([
    [undefined, false],
    [null, false],
    [false, false],
    [0, false],
    ["", false],
    ["x", true],
    [1, true],
    [true, true],
    [{}, true],
  ])("%j is present: %s", (value, expected) => {
    expect(present(value)).toBe(expected);
  });
});

describe("shortenAddress", () => {
  it.each([
    { name: "an EVM address becomes 15 characters", text: address, shown: "0x71C765…d8976F" },
    { name: "14 characters repeat nothing", text: "abcdefghijklmn", shown: "abcdefgh…ijklmn" },
    { name: "10 characters repeat the middle", text: "0123456789", shown: "01234567…456789" },
    { name: "3 characters are shown twice", text: "abc", shown: "abc…abc" },
    { name: "empty stays empty", text: "", shown: "" },
    { name: "absent gives empty", text: undefined, shown: "" },
    { name: "null gives empty", text: null, shown: "" },
  ])("$name", ({ text, shown }) => {
    expect(shortenAddress(text)).toBe(shown);
  });
});

describe("accountLabel: the first rule that applies wins", () => {
  const wallet = { wallet: { value: address, chainId: 1, linked: true } };
  it.each<{ name: string; profile: UserProfile; label: string }>([
    { name: "e-mail first", profile: { id: 1, email: "a@b.c", telegramId: 5, identities: wallet }, label: "a@b.c" },
    {
      name: "then the Telegram id",
      profile: { id: 1, email: "", telegramId: 5, identities: wallet },
      label: "Telegram 5",
    },
    {
      name: "then the wallet, shortened",
      profile: { id: 1, telegramId: 0, identities: wallet },
      label: "0x71C765…d8976F",
    },
    {
      name: "a wallet without value counts as none",
      profile: { id: 1, identities: { wallet: { value: "" } } },
      label: "TQ 用户",
    },
    { name: "identities absent", profile: { id: 1, identities: null }, label: "TQ 用户" },
  ])("$name", ({ profile, label }) => {
    expect(accountLabel(profile)).toBe(label);
  });
});

describe("formatDate", () => {
  it.each([
    { name: "absent", value: undefined, shown: "未开通" },
    { name: "null", value: null, shown: "未开通" },
    { name: "empty", value: "", shown: "未开通" },
    // Local-time values, so the calendar day does not depend on the machine's zone.
    { name: "a local date-time", value: "2026-03-05T23:30:00", shown: "2026/03/05" },
    { name: "a single-digit month and day get two digits", value: "2027-01-09T00:00:00", shown: "2027/01/09" },
    { name: "a text that is not a date is shown unchanged", value: "永久", shown: "永久" },
  ])("$name", ({ value, shown }) => {
    expect(formatDate(value)).toBe(shown);
  });

  it("shows the calendar day of the local time zone", () => {
    const instant = "2026-03-05T23:30:00Z";
    const local = new Date(instant);
    const expected = [
      String(local.getFullYear()),
      String(local.getMonth() + 1).padStart(2, "0"),
      String(local.getDate()).padStart(2, "0"),
    ].join("/");
    expect(formatDate(instant)).toBe(expected);
  });
});

describe("avatarLetter", () => {
  it.each([
    { name: "first source, upper-cased", sources: ["lin", "x@y.z"], letter: "L" },
    { name: "absent first source skips to the next", sources: [null, "x@y.z"], letter: "X" },
    { name: "empty first source skips to the next", sources: ["", "x@y.z"], letter: "X" },
    { name: "nothing present gives T from TQ", sources: [undefined, null], letter: "T" },
    { name: "a Chinese character stays", sources: ["林晓"], letter: "林" },
  ])("$name", ({ sources, letter }) => {
    expect(avatarLetter(...sources)).toBe(letter);
  });
});

describe("formatNumber (zh-CN)", () => {
  it.each([
    [1234567, "1,234,567"],
    [0, "0"],
    [999, "999"],
    [1234.56789, "1,234.568"],
  ])("%s shows as %s", (value, shown) => {
    expect(formatNumber(value)).toBe(shown);
  });
});

describe("plan table", () => {
  it.each([
    { access: { plan: "vip", enabled: true }, badge: "VIP", name: "VIP 会员", usage: "VIP 权益已启用" },
    { access: { plan: "vip", enabled: false }, badge: "VIP", name: "VIP 会员", usage: "当前不可用" },
    { access: { plan: "free", enabled: true }, badge: "免费版", name: "免费版", usage: "基础权限已启用" },
    { access: { plan: "free", enabled: false }, badge: "免费版", name: "免费版", usage: "当前不可用" },
    { access: null, badge: "免费版", name: "免费版", usage: "当前不可用" },
    { access: undefined, badge: "免费版", name: "免费版", usage: "当前不可用" },
  ])("access $access", ({ access, badge, name, usage }) => {
    expect(planOf(access)).toMatchObject({ badge, name, usage });
  });
});

describe("nameParts and unusualCharacters: what a name shows and what its warning lists", () => {
  it.each<[string, string, string, string[]]>([
    // name, text, as shown (marked parts in [ ]), listed
    ["plain ASCII, spaces included", "a b~", "a b~", []],
    [
      "the Hangul fillers and the half-width one",
      "a\u115f\u1160\uffa0",
      "a[⟨U+115F⟩][⟨U+1160⟩][⟨U+FFA0⟩]",
      ["⟨U+115F⟩", "⟨U+1160⟩", "⟨U+FFA0⟩"],
    ],
    [
      "blanks other than the space",
      "a\u00a0\u3000\u2800",
      "a[⟨U+00A0⟩][⟨U+3000⟩][⟨U+2800⟩]",
      ["⟨U+00A0⟩", "⟨U+3000⟩", "⟨U+2800⟩"],
    ],
    [
      "controls, a soft hyphen, a variation selector",
      "\t\u00ad\ufe0f",
      "[⟨U+0009⟩][⟨U+00AD⟩][⟨U+FE0F⟩]",
      ["⟨U+0009⟩", "⟨U+00AD⟩", "⟨U+FE0F⟩"],
    ],
    ["a letter beyond the first plane, by its full code point", "x\u{1d41a}", "x[\u{1d41a}]", ["\u{1d41a} (U+1D41A)"]],
    [
      "marks stay with their letter; one with none gets a dotted circle",
      "\u0301ao\u0301\u0308",
      "[◌\u0301]a[o\u0301\u0308]",
      ["◌\u0301 (U+0301)", "◌\u0308 (U+0308)"],
    ],
    [
      "a character listed once however often it comes",
      "а1а\u200bа\u200b",
      "[а]1[а][⟨U+200B⟩][а][⟨U+200B⟩]",
      ["а (U+0430)", "⟨U+200B⟩"],
    ],
  ])("%s", (_, text, shown, listed) => {
    const parts = nameParts(text).map((part) => (part.kind === "plain" ? part.text : `[${part.text}]`));
    expect(parts.join("")).toBe(shown);
    expect(unusualCharacters(text).map(({ shown, hidden, code }) => (hidden ? shown : `${shown} (${code})`))).toEqual(
      listed,
    );
  });
});

describe("looksLikeOther", () => {
  const current: UserProfile = { id: 52, email: "typed2@example.com" };
  it.each<[string, UserProfile, boolean]>([
    ["the same account, however written", { id: "52", email: "typed2\u200b@example.com" }, false],
    ["another account with an invisible character", { id: 53, email: "typed2@example.com\u200d" }, true],
    ["an id that reads the same", { id: "\u206652\u2069", email: "else@example.com" }, true],
    ["a space is no invisible character", { id: 53, email: "typed2@example.com " }, false],
  ])("%s: %s", (_, asked, alike) => {
    expect(looksLikeOther(asked, current)).toBe(alike);
  });

  it("names compare as shown: canonical forms alike, prefixes included, and no name is no look-alike", () => {
    expect(looksLikeOther({ id: 1, email: "caf\u00e9@x" }, { id: 2, email: "cafe\u0301@x" })).toBe(true);
    expect(looksLikeOther({ id: 1, telegramId: 5 }, { id: 2, email: "Telegram 5" })).toBe(true);
    expect(looksLikeOther({ id: 1, email: "\u200b" }, { id: 2 })).toBe(false);
    expect(looksLikeOther({ id: 1 }, { id: 2 })).toBe(false);
  });
});
