// The states that scripts/screenshots.mjs photographs, by name (the page's #hash).
import type { AppState } from "../src/session/state";
import type { ViewEnv } from "../src/views/display";
import {
  accountState,
  fullProfile,
  localEnv,
  overviewState,
  productionEnv,
  release,
  restoringState,
  signInState,
  sparseAccountState,
  sparseOverviewState,
  state,
  walletProfile,
} from "../tests/views/fixtures";

export interface Scene {
  state: AppState;
  env: ViewEnv;
}

export const scenes: Record<string, Scene> = {
  restoring: { state: restoringState, env: localEnv },
  "sign-in": { state: signInState, env: localEnv },
  "sign-in-waiting": {
    state: state({
      emailInput: "lin.xiao@example.com",
      codeSent: true,
      resendSeconds: 42,
      errorMessage: "验证码错误或已过期，请重新获取",
      noticeMessage: "验证码已发送，请检查邮箱。验证码 5 分钟内有效。",
      telegramWaiting: true,
      telegramStatus: "请在 Telegram 中点击 Start 完成登录…",
      telegramLink: "https://t.me/kova_bot?start=abc",
      walletStatus: "钱包签名已取消",
      release: { ...release, mandatory: true },
    }),
    env: productionEnv,
  },
  overview: { state: overviewState, env: localEnv },
  "overview-not-kept": {
    state: { ...overviewState, release, storageWarning: "无法保存登录状态，下次启动需要重新登录。" },
    env: localEnv,
  },
  account: { state: accountState, env: localEnv },
  "overview-sparse": { state: sparseOverviewState, env: productionEnv },
  "account-sparse": { state: sparseAccountState, env: productionEnv },
  "account-busy": {
    state: state({
      profile: {
        ...walletProfile,
        name: "A very long display name that goes on and on",
        access: { plan: "vip", enabled: false },
      },
      page: "account",
      release,
      walletWaiting: true,
      walletStatus: "请在浏览器中完成钱包签名…",
      walletLink: "http://127.0.0.1:3000/wallet/sign?c=xyz",
      errorMessage: "绑定失败：该钱包已绑定到其他账户",
      bindNotice: "Telegram 已绑定",
    }),
    env: localEnv,
  },
  "account-long": {
    state: state({ profile: fullProfile, page: "account", release, bindNotice: "钱包已绑定" }),
    env: localEnv,
  },
  "sign-in-question": {
    state: state({
      signInQuestion: {
        token: "t",
        profile: { id: 2, email: "hugo@example.com" },
        helloMessage: "你好",
        looksLikeCurrent: false,
      },
    }),
    env: localEnv,
  },
  "overview-question": {
    state: {
      ...overviewState,
      release,
      signInQuestion: { token: "t", profile: { ...walletProfile }, helloMessage: "你好", looksLikeCurrent: false },
    },
    env: localEnv,
  },
  // A 217-character address with a look-alike letter, replacing a wallet-only account: both wrap in the dialog.
  "question-long-name": {
    state: {
      ...overviewState,
      profile: walletProfile,
      signInQuestion: {
        token: "t",
        profile: { id: 31, email: `${"victim.name.".repeat(15)}v@exаmple-${"x".repeat(23)}.com` },
        helloMessage: "你好",
        looksLikeCurrent: false,
      },
    },
    env: localEnv,
  },
  // A look-alike of the signed-in typed2@example.com (id 52): a zero-width space, a Cyrillic а and a
  // Hangul filler in the address, and an id that ends in a right-to-left override.
  "question-look-alike": {
    state: {
      ...overviewState,
      profile: { ...fullProfile, id: 52, email: "typed2@example.com" },
      signInQuestion: {
        token: "t",
        profile: { id: "52\u202e", email: "typed2\u200b@exаmple.com\u3164" },
        helloMessage: "你好",
        // what the flow finds: the address without its invisible characters has the skeleton of typed2@example.com
        looksLikeCurrent: true,
      },
    },
    env: localEnv,
  },
  // The question while its account loads, over the sign-in view's buttons.
  "question-loading": {
    state: state({ signInQuestion: { token: "t", profile: null, helloMessage: "", looksLikeCurrent: false } }),
    env: localEnv,
  },
  // A profile whose name is a number, as no reader lets through: the error boundary's window.
  "view-failed": {
    state: state({ profile: { id: 1, name: 5 } as unknown as AppState["profile"] }),
    env: localEnv,
  },
};
