// State fixtures for the view tests and the screenshot page.
import type { ReleaseInfo, UserProfile } from "../../src/service/records";
import { initialState, type AppState } from "../../src/session/state";
import type { ViewEnv } from "../../src/views/display";

export const localEnv: ViewEnv = { isProduction: false, appVersion: "0.9.1" };
export const productionEnv: ViewEnv = { isProduction: true, appVersion: "0.9.1" };

/** Every field filled, the texts long enough to need cutting. */
export const fullProfile: UserProfile = {
  id: 10422,
  name: "林晓",
  email: "lin.xiao.quantitative-research-and-trading-desk@a-very-long-company-domain-name.example.com",
  telegramId: 5528193071,
  identities: {
    wallet: { value: "0x71C7656EC7ab88b098defB751B7401B5f6d8976F", chainId: 1, linked: true },
  },
  access: { plan: "vip", enabled: true },
  legacyAccount: {
    id: 88231,
    username: "linxiao",
    fullName: "Lin Xiao",
    pointsBalance: 1234567,
    vipUntil: "2026-03-05T08:00:00+08:00",
    status: "active · verified member since the first season of the old service",
  },
};

/** Only a Telegram id: no name, e-mail, identities, access or legacy account. */
export const telegramOnlyProfile: UserProfile = { id: 7, telegramId: 5528193071 };

/** A wallet with a value that is not linked, and nothing else. */
export const walletProfile: UserProfile = {
  id: 8,
  identities: { wallet: { value: "0x71C7656EC7ab88b098defB751B7401B5f6d8976F", chainId: 56, linked: false } },
};

export const release: ReleaseInfo = {
  updateAvailable: true,
  latestVersion: "0.10.0",
  notes: "修复了登录状态恢复的问题，并提升了启动速度。",
  downloadUrl: "https://github.com/tqharbor/kova/releases/tag/v0.10.0",
  mandatory: false,
};

export function state(patch: Partial<AppState> = {}): AppState {
  return { ...initialState, restoring: false, ...patch };
}

export const restoringState = state({ restoring: true });
export const signInState = state({ release });
export const overviewState = state({ profile: fullProfile, helloMessage: "你好，林晓", release });
export const accountState = state({ profile: fullProfile, page: "account" });
export const sparseOverviewState = state({ profile: telegramOnlyProfile });
export const sparseAccountState = state({ profile: telegramOnlyProfile, page: "account" });
