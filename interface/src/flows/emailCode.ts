// Signing in with a one-time code sent by e-mail. A new address creates its
// account on first use; the client does not tell sign-up from sign-in.
import { failureText } from "../service/failures";
import { tokenOf } from "../service/replies";
import { requestEmailCode, requestEmailSignIn } from "../service/requests";
import type { Ports } from "../session/ports";
import { closeSignInQuestion, finishSignIn } from "../session/session";

export const RESEND_DELAY_SECONDS = 60;
export const CODE_SENT_NOTICE = "验证码已发送，请检查邮箱。验证码 5 分钟内有效。";

/** Every edit of the code field: digits only, the first six. */
export function normalizeCode(text: string): string {
  return text.replace(/[^0-9]/g, "").slice(0, 6);
}

/** The account name sent with a sign-in: the part before the first "@". */
export function nameForAddress(address: string): string {
  const at = address.indexOf("@");
  const local = at < 0 ? address : address.slice(0, at);
  return local === "" ? "Kova 用户" : local;
}

export async function sendEmailCode(ports: Pick<Ports, "fetch" | "store">): Promise<void> {
  const { store } = ports;
  const address = store.get().emailInput.trim();
  if (address === "") {
    store.set({ errorMessage: "请先输入邮箱" });
    return;
  }
  closeSignInQuestion(store);
  store.set({ emailBusy: true, errorMessage: "", noticeMessage: "" });
  try {
    await requestEmailCode(ports.fetch, address);
    store.set({
      codeSent: true,
      codeInput: "",
      resendSeconds: RESEND_DELAY_SECONDS,
      noticeMessage: CODE_SENT_NOTICE,
    });
  } catch (error) {
    store.set({ errorMessage: failureText(error, "验证码发送失败，请稍后重试") });
  } finally {
    store.set({ emailBusy: false });
  }
}

export async function submitEmailCode(ports: Pick<Ports, "fetch" | "store" | "storage">): Promise<void> {
  const { store } = ports;
  const { emailInput, codeInput } = store.get();
  const code = codeInput.trim();
  if (!/^[0-9]{6}$/.test(code)) {
    store.set({ errorMessage: "请输入邮件中的 6 位验证码" });
    return;
  }
  const address = emailInput.trim();
  closeSignInQuestion(store);
  // The notice stays visible during and after the attempt.
  store.set({ emailBusy: true, errorMessage: "" });
  try {
    const reply = await requestEmailSignIn(ports.fetch, {
      email: address,
      otp: code,
      name: nameForAddress(address),
    });
    // A present header wins even when empty: the body's token is then not used.
    const token = reply.headerToken !== null ? reply.headerToken : tokenOf(reply.bodyToken);
    if (!token) throw new Error("认证服务没有返回会话令牌");
    await finishSignIn(ports, { sessionToken: token });
  } catch (error) {
    store.set({ errorMessage: failureText(error, "验证码登录失败，请重试") });
  } finally {
    store.set({ emailBusy: false });
  }
}

/** The e-mail form's submission: ask for a code until one was sent, then sign in with it. */
export function submitEmailForm(ports: Pick<Ports, "fetch" | "store" | "storage">): Promise<void> {
  return ports.store.get().codeSent ? submitEmailCode(ports) : sendEmailCode(ports);
}

/**
 * One step of the resend countdown: while the count is above 0, a fresh
 * one-second timer lowers it by one. Returns the cancel for the caller to run
 * when the count changes or the view goes away.
 */
export function scheduleResendTick(ports: Pick<Ports, "store" | "clock">): () => void {
  const { store, clock } = ports;
  if (store.get().resendSeconds <= 0) return () => {};
  const handle = clock.setTimeout(() => {
    store.set({ resendSeconds: Math.max(0, store.get().resendSeconds - 1) });
  }, 1000);
  return () => clock.clearTimeout(handle);
}
