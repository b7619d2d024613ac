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

/** The identity the account is known by, in full; null when it has none of them. */
function identityInFull(profile: UserProfile): string | null {
  if (present(profile.email)) return profile.email;
  if (present(profile.telegramId)) return `Telegram ${profile.telegramId}`;
  const wallet = walletOf(profile);
  if (present(wallet.value)) return wallet.value;
  return null;
}

/**
 * The account as the sign-in question names it: nothing shortened, so two
 * accounts that share a label still read apart.
 */
export function accountInFull(profile: UserProfile): string {
  return identityInFull(profile) ?? "TQ 用户";
}

const PRINTABLE_ASCII = /^[\x20-\x7e]*$/;

/** Whether the identity or id shown holds a character a look-alike could hide behind. */
export function needsCarefulReading(profile: UserProfile): boolean {
  return [identityInFull(profile) ?? "", String(profile.id)].some((text) => !PRINTABLE_ASCII.test(text));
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
