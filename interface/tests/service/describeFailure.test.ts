import { describe, expect, it } from "vitest";
import { describeFailure } from "../../src/service/failures";

const UNAVAILABLE = "服务暂时不可用，请检查网络或后端服务状态";
const REQUEST_FAILED = "请求失败，请稍后重试";

const json = (value: unknown) => JSON.stringify(value);

// [case, status, raw body, expected text]
const cases: Array<[string, number, string, string]> = [
  [
    "row 1: User already exists",
    422,
    json({ message: "User already exists. Use another email." }),
    "此邮箱已注册，请直接登录",
  ],
  ["row 2: Invalid email or password", 401, json({ message: "Invalid email or password" }), "邮箱或密码不正确"],
  ["row 3: verify your email", 403, json({ message: "Please verify your email first" }), "请先验证邮箱，再登录"],
  ["row 3: email is not verified", 403, json({ error: "Email is not verified" }), "请先验证邮箱，再登录"],
  [
    "row 3: phrase in capitals in detail, no message",
    403,
    json({ detail: "PLEASE VERIFY YOUR EMAIL" }),
    "请先验证邮箱，再登录",
  ],
  [
    "row 4: Too small",
    400,
    json({ message: "Too small: expected string to have >=8 characters" }),
    "密码至少需要 8 位",
  ],
  [
    "row 5: Email already belongs",
    409,
    json({ message: "Email already belongs to another user" }),
    "这个邮箱已经属于另一个账号",
  ],
  ["row 6: already has an email", 409, json({ message: "This account already has an email" }), "当前账号已经绑定邮箱"],
  [
    "row 7: Telegram already belongs",
    409,
    json({ message: "Telegram already belongs to another user" }),
    "这个 Telegram 已经属于另一个账号",
  ],
  [
    "row 8: Wallet already belongs",
    409,
    json({ message: "Wallet already belongs to another user" }),
    "这个钱包已经属于另一个账号",
  ],
  ["row 9: Invalid SIWE", 400, json({ message: "Invalid SIWE message" }), "钱包签名验证失败，请重新尝试"],
  ["row 9: wallet signature", 400, json({ message: "bad wallet signature" }), "钱包签名验证失败，请重新尝试"],
  [
    "row 10: already linked (any identity)",
    409,
    json({ message: "Google account already linked" }),
    "当前账号已经绑定 Telegram",
  ],
  ["row 11: any other detail, unchanged", 500, json({ message: "Database is on fire" }), "Database is on fire"],
  ["row 12: empty detail", 500, json({ message: "" }), REQUEST_FAILED],
  ["a detail of white space only leaves no blank line", 400, json({ message: " \t\n" }), REQUEST_FAILED],
  [
    "a detail nested deeper than JSON can be written back",
    400,
    `{"detail":${"[".repeat(20_000)}${"]".repeat(20_000)}}`,
    REQUEST_FAILED,
  ],
  [
    "row 1 phrase in other letter case matches no row",
    422,
    json({ message: "user already exists" }),
    "user already exists",
  ],
  [
    "rows 5 and 10 together: the earlier row wins",
    409,
    json({ message: "Email already belongs elsewhere; already linked" }),
    "这个邮箱已经属于另一个账号",
  ],
  ["row 2 is case-sensitive", 401, json({ message: "invalid email or password" }), "invalid email or password"],
  [
    "empty message stops the search before detail",
    400,
    json({ message: "", detail: "User already exists" }),
    REQUEST_FAILED,
  ],
  [
    "null message is skipped, detail taken",
    400,
    json({ message: null, detail: "Wallet already belongs to x" }),
    "这个钱包已经属于另一个账号",
  ],
  ["error taken when message and detail are absent", 400, json({ error: "Too small" }), "密码至少需要 8 位"],
  ["message wins over detail and error", 400, json({ message: "first", detail: "second", error: "third" }), "first"],
  ["numeric detail in its usual text form", 400, json({ detail: 42 }), "42"],
  ["fractional number", 400, json({ message: 1.5 }), "1.5"],
  ["boolean detail in its usual text form", 400, json({ detail: false }), "false"],
  ["object detail as compact JSON", 400, json({ detail: { code: 7, text: "x" } }), '{"code":7,"text":"x"}'],
  ["array detail as compact JSON", 400, json({ error: ["a", 1] }), '["a",1]'],
  [
    "object detail holding a row phrase matches the row",
    400,
    json({ detail: { reason: "already linked" } }),
    "当前账号已经绑定 Telegram",
  ],
  [
    "object without any of the three fields",
    400,
    json({ status: "bad", reason: "User already exists" }),
    REQUEST_FAILED,
  ],
  ["JSON array body has no fields", 400, json(["User already exists"]), REQUEST_FAILED],
  ["JSON string body has no fields", 400, json("User already exists"), REQUEST_FAILED],
  ["JSON null body", 500, "null", UNAVAILABLE],
  ["non-JSON body (proxy error page)", 502, "<html><body>Bad Gateway</body></html>", UNAVAILABLE],
  ["empty body", 503, "", UNAVAILABLE],
  ["truncated JSON", 400, '{"message": "User alr', UNAVAILABLE],
];

describe("describeFailure", () => {
  it.each(cases)("%s", async (_name, status, body, expected) => {
    await expect(describeFailure(new Response(body, { status }))).resolves.toBe(expected);
  });

  it("never fails, even when the body has already been read", async () => {
    const response = new Response(json({ message: "x" }), { status: 400 });
    await response.text();
    await expect(describeFailure(response)).resolves.toBe(UNAVAILABLE);
  });

  it("never fails when the body stream breaks", async () => {
    const body = new ReadableStream({
      pull(controller) {
        controller.error(new TypeError("terminated"));
      },
    });
    await expect(describeFailure(new Response(body, { status: 500 }))).resolves.toBe(UNAVAILABLE);
  });
});
