// Signing in, and binding an identity, by a confirmation the person gives
// outside the client: starting the service's bot in Telegram, or signing with
// a wallet on the service's page in the browser. The client asks for a
// challenge, opens its link, and polls until the service hands out a session
// token. A wait ends only at fixed points where the flow looks at its attempt
// counter; a cancel never aborts a request under way (only its time limit does).
import { failureText } from "../service/failures";
import type { ChallengeTicket } from "../service/records";
import { tokenOf } from "../service/replies";
import {
  exchangeBody,
  requestChallenge,
  requestExchange,
  type ChallengePath,
  type ExchangePath,
} from "../service/requests";
import type { Clock, Ports, ShellPort, Store } from "../session/ports";
import { closeSignInQuestion, finishSignIn } from "../session/session";
import type { AppState, Members } from "../session/state";

export type Variant = "telegram" | "wallet";

export const POLL_INTERVAL_MS = 1500;
export const DEFAULT_LIFETIME_SECONDS = 300;

/** A variant's own fields of the state, by their role. */
interface VariantFields {
  waiting: boolean;
  status: string;
  link: string;
}

/**
 * How the flow reaches what is a variant's own: its ticket's link, its
 * exchange, its attempt counter and its fields of the state, each written
 * out by name so the compiler checks it.
 */
interface VariantAccess {
  exchangePath: ExchangePath;
  link(ticket: ChallengeTicket): unknown;
  attempt(members: Members): number;
  /** Raises the attempt counter and answers its new value. */
  nextAttempt(members: Members): number;
  /** A patch of the variant's fields; a role left out stays as it is. */
  patch(fields: Partial<VariantFields>): Partial<AppState>;
}

/** The patch without the fields it leaves out. */
function given(patch: Partial<AppState>): Partial<AppState> {
  return Object.fromEntries(Object.entries(patch).filter(([, value]) => value !== undefined));
}

const ACCESS: Record<Variant, VariantAccess> = {
  telegram: {
    exchangePath: "/api/auth/telegram/exchange",
    link: (ticket) => ticket.deepLink,
    attempt: (members) => members.telegramAttempt,
    nextAttempt: (members) => ++members.telegramAttempt,
    patch: ({ waiting, status, link }) =>
      given({ telegramWaiting: waiting, telegramStatus: status, telegramLink: link }),
  },
  wallet: {
    exchangePath: "/api/auth/wallet/exchange",
    link: (ticket) => ticket.pageUrl,
    attempt: (members) => members.walletAttempt,
    nextAttempt: (members) => ++members.walletAttempt,
    patch: ({ waiting, status, link }) => given({ walletWaiting: waiting, walletStatus: status, walletLink: link }),
  },
};

interface VariantTexts {
  requesting: string;
  incomplete: string;
  opened: string;
  openFailed: string;
  approved: string;
  cancelled: string;
  noLongerValid: string;
  deadline: string;
}

// A binding shows the texts of its variant's sign-in: the Telegram ones speak
// of signing in (登录) during a binding too.
const TEXTS: Record<Variant, VariantTexts> = {
  telegram: {
    requesting: "正在创建安全登录请求…",
    incomplete: "认证服务没有返回 Telegram 登录链接",
    opened: "请在 Telegram 中打开 Bot 并点击 Start；确认后会自动登录",
    openFailed: "自动打开失败，请点击下方“重新打开 Telegram”后继续",
    approved: "身份已确认，正在更新账户…",
    cancelled: "Telegram 登录已取消",
    noLongerValid: "Telegram 登录请求已失效，请重新尝试",
    deadline: "Telegram 未在 5 分钟内确认。请确认 Bot 已启动，然后重新尝试",
  },
  wallet: {
    requesting: "正在创建钱包验证请求…",
    incomplete: "认证服务没有返回钱包验证页面",
    opened: "请在浏览器中连接钱包并确认签名；完成后会自动返回",
    openFailed: "自动打开失败，请点击下方“重新打开钱包页面”",
    approved: "钱包已验证，正在更新账户…",
    cancelled: "钱包验证已取消",
    noLongerValid: "钱包验证请求已失效，请重新尝试",
    deadline: "钱包未在 5 分钟内完成签名，请重新尝试",
  },
};

/** Asks the shell to open the address: true once handed over, false when refused or not started. Never fails. */
export async function openExternal(shell: ShellPort, url: string): Promise<boolean> {
  try {
    await shell.openUrl(url);
    return true;
  } catch {
    return false;
  }
}

/**
 * The ticket's lifetime in seconds: a number, or a number written as text
 * ("" counts as 0); 300 when absent or null. Anything that does not read as a
 * number gives NaN, which no time is before: the wait then ends at once.
 */
export function lifetimeSeconds(expiresIn: unknown): number {
  if (expiresIn === undefined || expiresIn === null) return DEFAULT_LIFETIME_SECONDS;
  if (typeof expiresIn === "number") return expiresIn;
  if (typeof expiresIn === "string") return Number(expiresIn);
  return Number.NaN;
}

/** Absent, null or the empty text: the ticket lacks the field. */
function missing(value: unknown): boolean {
  return value === undefined || value === null || value === "";
}

function pause(clock: Clock, ms: number): Promise<void> {
  return new Promise((resolve) => clock.setTimeout(resolve, ms));
}

/**
 * Creates a challenge, opens its link and polls its exchange until the
 * service approves it with a session token, which it answers. Fails with a
 * text otherwise: the service's refusal, an incomplete ticket, a dead
 * challenge, the deadline, or a cancel (a newer attempt or the cancel button).
 */
export async function runChallengeExchange(
  ports: Pick<Ports, "store" | "fetch" | "shell" | "clock">,
  variant: Variant,
  path: ChallengePath,
): Promise<string> {
  const { store, clock } = ports;
  const access = ACCESS[variant];
  const texts = TEXTS[variant];
  closeSignInQuestion(store);
  const attempt = access.nextAttempt(store.members);
  const current = () => access.attempt(store.members) === attempt;
  store.set(access.patch({ waiting: true, status: texts.requesting, link: "" }));
  try {
    const ticket: ChallengeTicket = await requestChallenge(ports.fetch, path, store.get().currentToken);
    const link = access.link(ticket);
    if (
      typeof link !== "string" ||
      link === "" ||
      missing(ticket.challenge) ||
      missing(ticket.verifier) ||
      // a challenge the polls cannot send back is as good as none
      exchangeBody(ticket) === null
    ) {
      throw new Error(texts.incomplete);
    }
    // A cancel during the request does not stop these steps: the counter is
    // looked at only below.
    store.set(access.patch({ link }));
    const opened = await openExternal(ports.shell, link);
    store.set(access.patch({ status: opened ? texts.opened : texts.openFailed }));
    const deadline = clock.now() + lifetimeSeconds(ticket.expiresIn) * 1000;
    while (clock.now() < deadline && current()) {
      await pause(clock, POLL_INTERVAL_MS);
      if (!current()) throw new Error(texts.cancelled);
      // A poll already sent when the person cancels is still evaluated.
      const reply = await requestExchange(ports.fetch, access.exchangePath, {
        challenge: ticket.challenge,
        verifier: ticket.verifier,
      });
      if (reply.status === "pending") continue;
      const token = tokenOf(reply.token);
      if (reply.status === "approved" && token !== null) {
        store.set(access.patch({ status: texts.approved, link: "" }));
        return token;
      }
      throw new Error(texts.noLongerValid);
    }
    if (current()) throw new Error(texts.deadline);
    throw new Error(texts.cancelled);
  } finally {
    // A newer attempt owns the flag once it has started.
    if (current()) store.set(access.patch({ waiting: false }));
  }
}

/** Ends the variant's wait at once on screen; the running exchange notices at its next look at the counter. */
function cancelWait(store: Store, variant: Variant): void {
  const access = ACCESS[variant];
  access.nextAttempt(store.members);
  store.set(access.patch({ waiting: false, status: "", link: "" }));
}

export const cancelTelegramWait = (store: Store) => cancelWait(store, "telegram");
export const cancelWalletWait = (store: Store) => cancelWait(store, "wallet");

type FlowPorts = Pick<Ports, "store" | "fetch" | "shell" | "clock" | "storage">;

/** The exchange, then the sign-in with the session token it approved. */
async function exchangeAndSignIn(ports: FlowPorts, variant: Variant, path: ChallengePath): Promise<void> {
  const token = await runChallengeExchange(ports, variant, path);
  await finishSignIn(ports, { sessionToken: token });
}

async function signIn(ports: FlowPorts, variant: Variant, path: ChallengePath, fallback: string): Promise<void> {
  const { store } = ports;
  store.set({ errorMessage: "" });
  try {
    await exchangeAndSignIn(ports, variant, path);
  } catch (error) {
    store.set({ errorMessage: failureText(error, fallback), ...ACCESS[variant].patch({ status: "" }) });
  }
}

async function bind(
  ports: FlowPorts,
  variant: Variant,
  path: ChallengePath,
  notice: string,
  fallback: string,
): Promise<void> {
  const { store } = ports;
  store.set({ binding: true, bindNotice: "", errorMessage: "" });
  try {
    await exchangeAndSignIn(ports, variant, path);
    store.set({ bindNotice: notice });
  } catch (error) {
    store.set({ errorMessage: failureText(error, fallback), ...ACCESS[variant].patch({ status: "" }) });
  } finally {
    store.set({ binding: false });
  }
}

export const TELEGRAM_BOUND = "Telegram 已绑定，原有账户数据已同步";
export const WALLET_BOUND = "钱包已绑定，以后可以使用这个钱包登录同一账户";

export const signInWithTelegram = (ports: FlowPorts) =>
  signIn(ports, "telegram", "telegram/challenge", "Telegram 登录失败");

export const bindTelegram = (ports: FlowPorts) =>
  bind(ports, "telegram", "telegram/bind/challenge", TELEGRAM_BOUND, "Telegram 绑定失败");

export const signInWithWallet = (ports: FlowPorts) => signIn(ports, "wallet", "wallet/challenge", "钱包登录失败");

export const bindWallet = (ports: FlowPorts) =>
  bind(ports, "wallet", "wallet/bind/challenge", WALLET_BOUND, "钱包绑定失败");
