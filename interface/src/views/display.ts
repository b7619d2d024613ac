// What the views compute from the records before showing them.
import type { Access, UserProfile } from "../service/records";

/** Where the views read the build's environment; tests pass their own. */
export interface ViewEnv {
  isProduction: boolean;
  appVersion: string;
}

/** Not absent, null, false, zero or the empty text. */
export function present<T>(value: T | null | undefined | false | 0 | ""): value is T {
  return value !== undefined && value !== null && value !== false && value !== 0 && value !== "";
}

/** First 8 characters, "…", last 6; short texts repeat characters on both sides. */
export function shortenAddress(text: string | null | undefined): string {
  if (!text) return "";
  return `${text.slice(0, 8)}…${text.slice(-6)}`;
}

export function walletOf(profile: UserProfile) {
  return profile.identities?.wallet ?? {};
}

/** The short label of the signed-in account: e-mail, Telegram id, wallet, else a fixed name. */
export function accountLabel(profile: UserProfile): string {
  if (present(profile.email)) return profile.email;
  if (present(profile.telegramId)) return `Telegram ${profile.telegramId}`;
  const wallet = walletOf(profile);
  if (present(wallet.value)) return shortenAddress(wallet.value);
  return "TQ 用户";
}

/**
 * The identity the account is known by, as the sign-in question names it,
 * and the words shown before it: nothing shortened, so two accounts that
 * share a label still read apart. Null when it has none of them.
 */
export function identityInFull(profile: UserProfile): { prefix: string; value: string } | null {
  if (present(profile.email)) return { prefix: "", value: profile.email };
  if (present(profile.telegramId)) return { prefix: "Telegram ", value: String(profile.telegramId) };
  const wallet = walletOf(profile);
  if (present(wallet.value)) return { prefix: "", value: wallet.value };
  return null;
}

// What a name from the service may hide behind. Printable ASCII reads as
// itself; everything else is marked, and what cannot be seen at all (format
// and control characters, bidi controls, default-ignorables such as the
// Hangul fillers, separators other than the space, unassigned and private
// code points, and the blank braille pattern) is replaced by its code point.
const PRINTABLE_ASCII = /^[\x20-\x7e]$/;
const HIDDEN = /^[\p{Default_Ignorable_Code_Point}\p{Bidi_Control}\p{C}\p{Z}\u2800]$/u;
const hidden = (character: string) => !PRINTABLE_ASCII.test(character) && HIDDEN.test(character);
const COMBINING = /^\p{M}$/u;
/** Where a combining mark has no letter of its own to sit on. */
const MARK_BASE = "\u25cc";

export const codePoint = (character: string) =>
  `U+${character.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0")}`;

/** What stands in for a character that cannot be seen: "⟨U+200B⟩". */
export const hiddenMarker = (character: string) => `⟨${codePoint(character)}⟩`;

/** A run of a name as shown: plain ASCII, a character to look at twice, or the marker of a hidden one. */
export interface NamePart {
  kind: "plain" | "unusual" | "hidden";
  text: string;
}

/**
 * A name cut into what is shown as it is and what is marked: each character
 * outside printable ASCII is its own part (a combining mark with the letter
 * it sits on), each hidden one its marker.
 */
export function nameParts(text: string): NamePart[] {
  const parts: NamePart[] = [];
  for (const character of text) {
    const last = parts.at(-1);
    if (PRINTABLE_ASCII.test(character)) {
      if (last?.kind === "plain") last.text += character;
      else parts.push({ kind: "plain", text: character });
    } else if (hidden(character)) {
      parts.push({ kind: "hidden", text: hiddenMarker(character) });
    } else if (COMBINING.test(character) && last?.kind === "unusual") {
      last.text += character;
    } else if (COMBINING.test(character) && last?.kind === "plain") {
      // the letter it sits on is marked with it
      const base = [...last.text].at(-1)!;
      last.text = last.text.slice(0, -base.length);
      if (last.text === "") parts.pop();
      parts.push({ kind: "unusual", text: base + character });
    } else {
      parts.push({ kind: "unusual", text: COMBINING.test(character) ? MARK_BASE + character : character });
    }
  }
  return parts;
}

/** A character the warning lists: as it looks (a hidden one as its marker), and its code point. */
export interface ListedCharacter {
  shown: string;
  hidden: boolean;
  code: string;
}

/** Each character outside printable ASCII in the texts, once, in order. */
export function unusualCharacters(...texts: string[]): ListedCharacter[] {
  const seen = new Set<string>();
  const listed: ListedCharacter[] = [];
  for (const character of texts.join("")) {
    if (PRINTABLE_ASCII.test(character) || seen.has(character)) continue;
    seen.add(character);
    const unseen = hidden(character);
    const shown = unseen ? hiddenMarker(character) : COMBINING.test(character) ? MARK_BASE + character : character;
    listed.push({ shown, hidden: unseen, code: codePoint(character) });
  }
  return listed;
}

/** The texts the question shows for an account that the user must read closely: its identity and its id. */
export function namesOf(profile: UserProfile): string[] {
  return [identityInFull(profile)?.value ?? "", String(profile.id)];
}

/** A text as it reads once what cannot be seen is taken out, in one canonical form. */
function seenAs(text: string): string {
  return [...text]
    .filter((character) => !hidden(character))
    .join("")
    .normalize("NFD");
}

/**
 * Whether two accounts that are not the same one read the same: their
 * identities, or their ids, equal once what cannot be seen is taken out.
 * Letters that only look alike (Cyrillic а for a) are not caught here: the
 * flow finds those with the shell's skeletons (the question's
 * looksLikeCurrent), and this stands should the shell not answer.
 */
export function looksLikeOther(asked: UserProfile, current: UserProfile): boolean {
  if (String(asked.id) === String(current.id)) return false;
  const same = (a: string, b: string) => seenAs(a) !== "" && seenAs(a) === seenAs(b);
  const identity = (profile: UserProfile) => {
    const found = identityInFull(profile);
    return found ? found.prefix + found.value : "";
  };
  return same(identity(asked), identity(current)) || same(String(asked.id), String(current.id));
}

const dateFormat = new Intl.DateTimeFormat("zh-CN", {
  year: "numeric",
  month: "2-digit",
  day: "2-digit",
});

/**
 * The calendar date in the local time zone, as "2026/03/05". A value that
 * does not read as a date is shown as it came, so the page still renders.
 */
export function formatDate(value: string | null | undefined): string {
  if (!present(value)) return "未开通";
  const date = new Date(value);
  if (Number.isNaN(date.getTime())) return String(value);
  return dateFormat.format(date);
}

/** The first character of the first present source, upper-cased. */
export function avatarLetter(...sources: (string | null | undefined)[]): string {
  const text = sources.find((source) => present(source)) ?? "TQ";
  return text.charAt(0).toUpperCase();
}

const numberFormat = new Intl.NumberFormat("zh-CN", { maximumFractionDigits: 3 });

/** Digits grouped by three with ",", at most three fraction digits. */
export function formatNumber(value: number): string {
  return numberFormat.format(value);
}

interface PlanRow {
  vip: boolean;
  enabled: boolean;
  badge: string;
  name: string;
  usage: string;
}

/** Badge, plan name and usage status of the plan panel. */
export const planTable: readonly PlanRow[] = [
  { vip: true, enabled: true, badge: "VIP", name: "VIP 会员", usage: "VIP 权益已启用" },
  { vip: true, enabled: false, badge: "VIP", name: "VIP 会员", usage: "当前不可用" },
  { vip: false, enabled: true, badge: "免费版", name: "免费版", usage: "基础权限已启用" },
  { vip: false, enabled: false, badge: "免费版", name: "免费版", usage: "当前不可用" },
];

export function planOf(access: Access | null | undefined): PlanRow {
  const vip = access?.plan === "vip";
  const enabled = present(access?.enabled);
  return planTable.find((row) => row.vip === vip && row.enabled === enabled)!;
}

type Place =
  | "restoringStatus"
  | "workspaceStatus"
  | "signInStatus"
  | "overviewBadge"
  | "accountBadge"
  | "signInBadge"
  | "signInFooter";

/** The texts that depend on the environment: [production, local]. */
export const environmentTable: Readonly<Record<Place, readonly [string, string]>> = {
  restoringStatus: [" 正在连接", " 正在连接"],
  workspaceStatus: ["云端服务已连接", "本地服务已连接"],
  signInStatus: ["正式环境", "本地环境"],
  overviewBadge: ["PRODUCTION", "LOCAL ENVIRONMENT"],
  accountBadge: ["统一账户", "统一账户"],
  signInBadge: ["SELF-HOSTED", "SELF-HOSTED"],
  signInFooter: ["正式服务环境", "本地开发环境"],
};

export function environmentText(env: ViewEnv, place: Place): string {
  return environmentTable[place][env.isProduction ? 0 : 1];
}
