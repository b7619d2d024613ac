import { asRecord, readJson, textOf } from "./replies";
import { SERVICE_UNAVAILABLE } from "./unavailable";

/** The service refused a token with 401 or 403. The only error kind any code tells apart. */
export class SessionInvalidError extends Error {
  constructor(message: string) {
    super(message);
    this.name = "SessionInvalidError";
  }
}

/** 401 and 403: the token that the request proves was refused. */
export function refusesToken(response: Response): boolean {
  return response.status === 401 || response.status === 403;
}

export const REQUEST_FAILED = "请求失败，请稍后重试";

/** Ordered phrase table: the first row whose test matches the detail text gives the message. */
const PHRASES: ReadonlyArray<{ matches(detail: string): boolean; message: string }> = [
  { matches: (d) => d.includes("User already exists"), message: "此邮箱已注册，请直接登录" },
  { matches: (d) => d.includes("Invalid email or password"), message: "邮箱或密码不正确" },
  {
    matches: (d) => {
      const lower = d.toLowerCase();
      return lower.includes("verify your email") || lower.includes("email is not verified");
    },
    message: "请先验证邮箱，再登录",
  },
  { matches: (d) => d.includes("Too small"), message: "密码至少需要 8 位" },
  { matches: (d) => d.includes("Email already belongs"), message: "这个邮箱已经属于另一个账号" },
  { matches: (d) => d.includes("already has an email"), message: "当前账号已经绑定邮箱" },
  { matches: (d) => d.includes("Telegram already belongs"), message: "这个 Telegram 已经属于另一个账号" },
  { matches: (d) => d.includes("Wallet already belongs"), message: "这个钱包已经属于另一个账号" },
  {
    matches: (d) => d.includes("Invalid SIWE") || d.includes("wallet signature"),
    message: "钱包签名验证失败，请重新尝试",
  },
  { matches: (d) => d.includes("already linked"), message: "当前账号已经绑定 Telegram" },
];

/** The first of message, detail, error that is present and not null ("" stops the search). */
function detailOf(body: unknown): string {
  const fields = asRecord(body);
  for (const key of ["message", "detail", "error"]) {
    if (Object.hasOwn(fields, key) && fields[key] !== null) return textOf(fields[key]);
  }
  return "";
}

/**
 * The user-facing text for a refused reply whose body has not been read yet.
 * Never fails: a body that cannot be read or parsed, or is JSON null, gives the
 * unavailable text.
 */
export async function describeFailure(response: Response): Promise<string> {
  let body: unknown;
  try {
    body = await readJson(response);
  } catch {
    return SERVICE_UNAVAILABLE;
  }
  if (body === null) return SERVICE_UNAVAILABLE;
  const detail = detailOf(body);
  const row = PHRASES.find((phrase) => phrase.matches(detail));
  if (row) return row.message;
  // A detail of only white space would leave the error line blank.
  return detail.trim() !== "" ? detail : REQUEST_FAILED;
}

/** Raise an ordinary error with the text of describeFailure unless the reply is a success. */
export async function failUnlessAccepted(response: Response): Promise<void> {
  if (!response.ok) throw new Error(await describeFailure(response));
}

/** The text an action shows for a caught failure: its message, or the action's fallback when it has none. */
export function failureText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message !== "" ? message : fallback;
}
