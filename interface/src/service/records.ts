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
  challenge?: unknown;
  verifier?: unknown;
  expiresIn?: number | string | null;
}

export interface ExchangeReply {
  /** "pending", "approved", or anything else: the challenge is no longer valid. */
  status?: string | null;
  token?: string | null;
}

/** The e-mail code sign-in reply: the session token travels in a header or in the body. */
export interface EmailSignInReply {
  /** The `set-auth-token` header: null when absent, "" when present but empty. */
  headerToken: string | null;
  /** The body's `token` field as received (absent when the body is not an object). */
  bodyToken: unknown;
}

/** Query of the latest-release request, sent in this order. */
export interface ReleaseQuery {
  currentVersion: string;
  platform: string;
  arch: string;
}
