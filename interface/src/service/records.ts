// Reply records of the service. Fields that "may be absent" may also arrive
// as null or empty; readers treat all three alike.

export interface WalletIdentity {
  value?: string | null;
  chainId?: string | number | null;
  linked?: boolean | null;
}

export interface Access {
  plan?: string | null;
  enabled?: boolean | null;
}

export interface LegacyAccount {
  id: string | number;
  username?: string | null;
  fullName?: string | null;
  pointsBalance: number;
  vipUntil?: string | null;
  status: string;
}

export interface UserProfile {
  id: string | number;
  name?: string | null;
  email?: string | null;
  telegramId?: string | number | null;
  identities?: { wallet: WalletIdentity } | null;
  access?: Access | null;
  legacyAccount?: LegacyAccount | null;
}

export interface ReleaseInfo {
  updateAvailable: boolean;
  latestVersion: string;
  notes?: string | null;
  downloadUrl?: string | null;
  mandatory: boolean;
}

export interface ChallengeTicket {
  deepLink?: string | null;
  pageUrl?: string | null;
  challenge: unknown;
  verifier: unknown;
  expiresIn?: number | string | null;
}

export interface ExchangeReply {
  status: string;
  token?: string | null;
}
