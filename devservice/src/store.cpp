#include "store.h"

#include <chrono>
#include <type_traits>

#include "secrets.h"

namespace devservice {
namespace {

constexpr std::int64_t kSchemaVersion = 1;
constexpr const char* kSchema = R"sql(
PRAGMA user_version = 1;
PRAGMA journal_mode = WAL;
PRAGMA synchronous = NORMAL;
PRAGMA foreign_keys = ON;
CREATE TABLE IF NOT EXISTS users (
  id              INTEGER PRIMARY KEY,
  name            TEXT NOT NULL,
  email           TEXT UNIQUE,
  telegram_id     TEXT UNIQUE,
  wallet          TEXT UNIQUE,
  wallet_chain_id INTEGER NOT NULL DEFAULT 1,
  plan            TEXT NOT NULL DEFAULT 'free',
  enabled         INTEGER NOT NULL DEFAULT 1,
  google_linked   INTEGER NOT NULL DEFAULT 0,
  created_via     TEXT NOT NULL,
  created_at      INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS email_codes (
  id         INTEGER PRIMARY KEY,
  email      TEXT NOT NULL,
  code       TEXT NOT NULL,
  sent_at    INTEGER NOT NULL,
  expires_at INTEGER NOT NULL,
  state      TEXT NOT NULL DEFAULT 'valid'
);
CREATE INDEX IF NOT EXISTS email_codes_by_email ON email_codes (email, state);
-- Tokens and verifiers are kept as SHA-256 digests, never in clear.
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  user_id    INTEGER NOT NULL REFERENCES users (id),
  created_at INTEGER NOT NULL,
  revoked    INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS access_tokens (
  token_hash TEXT PRIMARY KEY,
  user_id    INTEGER NOT NULL REFERENCES users (id),
  expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS challenges (
  id            TEXT PRIMARY KEY,
  verifier_hash TEXT NOT NULL,
  kind         TEXT NOT NULL CHECK (kind IN ('telegram', 'wallet')),
  bind_user_id INTEGER REFERENCES users (id),
  expires_at   INTEGER NOT NULL,
  state        TEXT NOT NULL DEFAULT 'pending',
  user_id      INTEGER REFERENCES users (id),
  refusal      TEXT
);
CREATE TABLE IF NOT EXISTS legacy_accounts (
  id             INTEGER PRIMARY KEY,
  telegram_id    TEXT UNIQUE,
  email          TEXT UNIQUE,
  username       TEXT,
  full_name      TEXT,
  points_balance REAL NOT NULL,
  vip_until      TEXT,
  status         TEXT NOT NULL
);
-- Legacy TQ accounts a new sign-in links to, by Telegram id or by e-mail.
INSERT OR IGNORE INTO legacy_accounts VALUES
  (880001, '10001', NULL, 'tq_trader', '陈一鸣', 1234567, '2026-12-31T00:00:00Z', 'active'),
  (880002, NULL, 'legacy@example.com', 'tq_legacy', 'Legacy Tester', 5200.5, NULL, 'frozen');
)sql";

#define USER_COLUMNS                                                                      \
  "id, name, email, telegram_id, wallet, wallet_chain_id, plan, enabled, google_linked, " \
  "created_via"

User read_user(const Query& q) {
  return User{q.integer(0), q.text(1), q.optional_text(2), q.optional_text(3), q.optional_text(4),
              q.integer(5), q.text(6), q.integer(7) != 0,  q.integer(8) != 0,  q.text(9)};
}

#define LEGACY_COLUMNS \
  "id, username, full_name, vip_until, points_balance, status, telegram_id, email"

LegacyAccount read_legacy(const Query& q) {
  return LegacyAccount{q.integer(0), q.optional_text(1), q.optional_text(2), q.optional_text(3),
                       q.real(4),    q.text(5),          q.optional_text(6), q.optional_text(7)};
}

// Every row a query answers, each read into its record.
template <class Read>
auto every_row(Query&& q, Read read) {
  std::vector<decltype(read(q))> rows;
  while (q.step()) rows.push_back(read(q));
  return rows;
}

}  // namespace

std::int64_t system_clock_seconds() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string_view to_string(Kind kind) { return kind == Kind::telegram ? "telegram" : "wallet"; }

Store::Store(const std::filesystem::path& file, Clock clock) : clock_(std::move(clock)), db_(file) {
  std::int64_t version, tables;
  {
    auto q = db_.query(
        "SELECT (SELECT user_version FROM pragma_user_version), count(*) FROM sqlite_master");
    q.step();
    version = q.integer(0);
    tables = q.integer(1);
  }
  if (tables > 0 && version != kSchemaVersion)
    throw DbError(file.string() +
                  " was written by another version of kova-devservice; remove it to start over");
  db_.exec(kSchema);
}

template <class F>
auto Store::transaction(F&& work) {
  std::lock_guard lock(mutex_);
  db_.exec("BEGIN IMMEDIATE");
  try {
    if constexpr (std::is_void_v<decltype(work())>) {
      work();
      db_.exec("COMMIT");
    } else {
      auto result = work();
      db_.exec("COMMIT");
      return result;
    }
  } catch (...) {
    try {
      db_.exec("ROLLBACK");
    } catch (...) {
    }
    throw;
  }
}

// --- helpers, called with the lock held -----------------------------------

template <class V>
std::optional<User> Store::user_where(const char* sql, const V& value) {
  auto q = db_.query(sql);
  q.bind(value);
  if (!q.step()) return std::nullopt;
  return read_user(q);
}

std::optional<User> Store::user_by_id(std::int64_t id) {
  return user_where("SELECT " USER_COLUMNS " FROM users WHERE id = ?", id);
}

std::int64_t Store::create_user(const std::string& name, const std::optional<std::string>& email,
                                std::string_view via) {
  db_.query("INSERT INTO users (name, email, created_via, created_at) VALUES (?, ?, ?, ?)")
      .bind(name, email, via, now())
      .run();
  return db_.last_insert_id();
}

std::string Store::new_session(std::int64_t user_id) {
  auto token = random_token("ses_");
  db_.query("INSERT INTO sessions (token_hash, user_id, created_at) VALUES (?, ?, ?)")
      .bind(digest(token), user_id, now())
      .run();
  return token;
}

std::string Store::new_access_token(std::int64_t user_id) {
  db_.query("DELETE FROM access_tokens WHERE expires_at <= ?").bind(now()).run();
  auto token = random_token("acc_");
  db_.query("INSERT INTO access_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)")
      .bind(digest(token), user_id, now() + kAccessLifetime)
      .run();
  return token;
}

// --- e-mail codes -----------------------------------------------------------

void Store::send_code(const std::string& email) {
  transaction([&] {
    db_.query("UPDATE email_codes SET state = 'superseded' WHERE email = ? AND state = 'valid'")
        .bind(email)
        .run();
    db_.query("INSERT INTO email_codes (email, code, sent_at, expires_at) VALUES (?, ?, ?, ?)")
        .bind(email, random_digits(6), now(), now() + kCodeLifetime)
        .run();
  });
}

SignIn Store::sign_in_with_code(const std::string& email, std::string_view code,
                                const std::string& name) {
  return transaction([&] {
    std::int64_t code_id;
    {
      auto q = db_.query(
          "SELECT id, code, expires_at FROM email_codes WHERE email = ? AND state = 'valid' "
          "ORDER BY id DESC LIMIT 1");
      q.bind(email);
      if (!q.step()) throw Refused(400, "验证码无效，请重新获取");
      if (q.integer(2) <= now()) throw Refused(400, "验证码已过期，请重新获取");
      if (!same_secret(q.text(1), code)) throw Refused(400, "验证码不正确");
      code_id = q.integer(0);
    }
    db_.query("UPDATE email_codes SET state = 'used' WHERE id = ?").bind(code_id).run();

    auto user = user_where("SELECT " USER_COLUMNS " FROM users WHERE email = ?", email);
    if (!user) {
      auto id = create_user(name, email, "email");
      user = user_by_id(id);
    }
    return SignIn{new_session(user->id), *user};
  });
}

std::vector<MailedCode> Store::mailbox(int limit) {
  std::lock_guard lock(mutex_);
  auto q = db_.query(
      "SELECT email, code, sent_at, expires_at, state FROM email_codes ORDER BY id DESC LIMIT ?");
  q.bind(limit);
  std::vector<MailedCode> codes;
  while (q.step()) {
    auto state = q.text(4);
    if (state == "valid" && q.integer(3) <= now()) state = "expired";
    codes.push_back({q.text(0), q.text(1), q.integer(2), q.integer(3), state});
  }
  return codes;
}

// --- tokens -------------------------------------------------------------------

std::string Store::access_token_for_session(const std::string& session_token) {
  return transaction([&] {
    std::int64_t user_id;
    {
      auto q = db_.query("SELECT user_id FROM sessions WHERE token_hash = ? AND revoked = 0");
      q.bind(digest(session_token));
      if (!q.step()) throw Refused(401, "会话令牌无效或已被撤销，请重新登录");
      user_id = q.integer(0);
    }
    return new_access_token(user_id);
  });
}

User Store::user_for_access_token(const std::string& access_token) {
  std::lock_guard lock(mutex_);
  auto q =
      db_.query("SELECT " USER_COLUMNS
                " FROM users WHERE id = (SELECT user_id FROM access_tokens WHERE token_hash = ? "
                "AND expires_at > ?)");
  q.bind(digest(access_token), now());
  if (!q.step()) throw Refused(401, "访问令牌无效或已过期，请重新登录");
  return read_user(q);
}

User Store::user_for_bearer(const std::string& token) {
  std::lock_guard lock(mutex_);
  auto q = db_.query(
      "SELECT " USER_COLUMNS
      " FROM users WHERE id = (SELECT user_id FROM sessions WHERE token_hash = ?1 AND revoked = 0"
      " UNION ALL SELECT user_id FROM access_tokens WHERE token_hash = ?1 AND expires_at > ?2 "
      "LIMIT 1)");
  q.bind(digest(token), now());
  if (!q.step()) throw Refused(401, "登录状态无效或已过期，请重新登录");
  return read_user(q);
}

std::optional<LegacyAccount> Store::legacy_account_of(const User& user) {
  std::lock_guard lock(mutex_);
  auto q = db_.query("SELECT " LEGACY_COLUMNS
                     " FROM legacy_accounts "
                     "WHERE telegram_id = ?1 OR email = ?2 ORDER BY telegram_id = ?1 DESC LIMIT 1");
  q.bind(user.telegram_id, user.email);
  if (!q.step()) return std::nullopt;
  return read_legacy(q);
}

std::vector<LegacyAccount> Store::legacy_accounts() {
  std::lock_guard lock(mutex_);
  return every_row(db_.query("SELECT " LEGACY_COLUMNS " FROM legacy_accounts ORDER BY id"),
                   read_legacy);
}

// --- challenges ---------------------------------------------------------------

Challenge Store::open_challenge(Kind kind, std::optional<std::int64_t> bind_user) {
  return transaction([&] {
    if (bind_user && kind == Kind::telegram) {
      auto owner = user_by_id(*bind_user);
      if (owner && owner->telegram_id)
        throw Refused(409, "Telegram already linked to this account");
    }
    db_.query("DELETE FROM challenges WHERE expires_at < ?").bind(now() - 86400).run();
    Challenge challenge{random_token("chl_"),
                        random_token("vfy_"),
                        kind,
                        bind_user,
                        now() + kChallengeLifetime,
                        "pending"};
    db_.query(
           "INSERT INTO challenges (id, verifier_hash, kind, bind_user_id, expires_at) VALUES (?, "
           "?, ?, "
           "?, ?)")
        .bind(challenge.id, digest(challenge.verifier), to_string(kind), bind_user,
              challenge.expires_at)
        .run();
    return challenge;
  });
}

std::optional<Challenge> Store::find_challenge(Kind kind, const std::string& id) {
  std::lock_guard lock(mutex_);
  auto q =
      db_.query("SELECT bind_user_id, expires_at, state FROM challenges WHERE id = ? AND kind = ?");
  q.bind(id, to_string(kind));
  if (!q.step()) return std::nullopt;
  std::optional<std::int64_t> bind_user;
  if (!q.is_null(0)) bind_user = q.integer(0);
  return Challenge{id, {}, kind, bind_user, q.integer(1), q.text(2)};
}

User Store::confirm(Kind kind, const std::string& id, const Confirmation& confirmation) {
  const char* by_identity = kind == Kind::telegram
                                ? "SELECT " USER_COLUMNS " FROM users WHERE telegram_id = ?"
                                : "SELECT " USER_COLUMNS " FROM users WHERE wallet = ?";
  std::string refusal;
  User account = transaction([&] {
    std::optional<std::int64_t> bind_user;
    {
      auto q = db_.query(
          "SELECT bind_user_id, expires_at, state FROM challenges WHERE id = ? AND kind = ?");
      q.bind(id, to_string(kind));
      if (!q.step()) throw Refused(404, "找不到这个请求，请回到 Kova 重新发起");
      if (q.text(2) != "pending") throw Refused(409, "这个请求已经处理过了");
      if (q.integer(1) <= now()) throw Refused(410, "这个请求已过期，请回到 Kova 重新发起");
      if (!q.is_null(0)) bind_user = q.integer(0);
    }
    auto owner = user_where(by_identity, confirmation.identity);
    std::int64_t account_id;
    if (bind_user) {
      auto me = user_by_id(*bind_user);
      if (owner && owner->id != me->id)
        refusal = kind == Kind::telegram ? "Telegram already belongs to another account"
                                         : "Wallet already belongs to another account";
      else if (kind == Kind::telegram && me->telegram_id &&
               *me->telegram_id != confirmation.identity)
        refusal = "Telegram already linked to this account";
      if (!refusal.empty()) {
        db_.query("UPDATE challenges SET state = 'refused', refusal = ? WHERE id = ?")
            .bind(refusal, id)
            .run();
        return User{};
      }
      account_id = me->id;
    } else if (owner) {
      account_id = owner->id;
    } else {
      account_id = create_user(confirmation.name, std::nullopt, to_string(kind));
    }
    if (kind == Kind::telegram)
      db_.query("UPDATE users SET telegram_id = ? WHERE id = ?")
          .bind(confirmation.identity, account_id)
          .run();
    else
      db_.query("UPDATE users SET wallet = ?, wallet_chain_id = ? WHERE id = ?")
          .bind(confirmation.identity, confirmation.chain_id, account_id)
          .run();
    db_.query("UPDATE challenges SET state = 'approved', user_id = ? WHERE id = ?")
        .bind(account_id, id)
        .run();
    return *user_by_id(account_id);
  });
  if (!refusal.empty()) throw Refused(409, refusal);
  return account;
}

void Store::decline(Kind kind, const std::string& id) {
  transaction([&] {
    {
      auto q = db_.query("SELECT expires_at, state FROM challenges WHERE id = ? AND kind = ?");
      q.bind(id, to_string(kind));
      if (!q.step()) throw Refused(404, "找不到这个请求，请回到 Kova 重新发起");
      if (q.text(1) != "pending") throw Refused(409, "这个请求已经处理过了");
      if (q.integer(0) <= now()) throw Refused(410, "这个请求已过期，请回到 Kova 重新发起");
    }
    db_.query("UPDATE challenges SET state = 'declined' WHERE id = ?").bind(id).run();
  });
}

ExchangeReply Store::exchange(Kind kind, const std::string& id, std::string_view verifier) {
  return transaction([&] {
    std::string state, refusal;
    std::int64_t expires_at, user_id = 0;
    {
      auto q = db_.query(
          "SELECT verifier_hash, state, expires_at, user_id, refusal FROM challenges WHERE id = ? "
          "AND "
          "kind = ?");
      q.bind(id, to_string(kind));
      if (!q.step()) throw Refused(404, "找不到这个请求，请重新发起");
      if (!same_secret(q.text(0), digest(verifier))) throw Refused(403, "请求校验失败，请重新发起");
      state = q.text(1);
      expires_at = q.integer(2);
      user_id = q.integer(3);
      refusal = q.text(4);
    }
    if (state == "refused") throw Refused(409, refusal);
    if (state == "consumed") return ExchangeReply{"consumed", {}};
    if (state == "declined") return ExchangeReply{"declined", {}};
    if (state == "pending") return ExchangeReply{now() < expires_at ? "pending" : "expired", {}};
    if (now() >= expires_at + kApprovedGrace) return ExchangeReply{"expired", {}};
    db_.query("UPDATE challenges SET state = 'consumed' WHERE id = ?").bind(id).run();
    return ExchangeReply{"approved", new_session(user_id)};
  });
}

// --- browser sign-in ------------------------------------------------------------

// The client's text for a refusal asks the user to sign in by e-mail code once
// and retry: an address whose owner has done so is linked; an address of an
// existing account (or a legacy TQ account) whose owner never did is refused.
std::optional<std::string> Store::google_sign_in(const std::string& email,
                                                 const std::string& name) {
  return transaction([&]() -> std::optional<std::string> {
    auto owner = user_where("SELECT " USER_COLUMNS " FROM users WHERE email = ?", email);
    if (owner && !owner->google_linked && !signed_in_by_code(email)) return std::nullopt;
    if (!owner && legacy_email(email)) return std::nullopt;
    std::int64_t id = owner ? owner->id : create_user(name, email, "google");
    db_.query("UPDATE users SET google_linked = 1 WHERE id = ?").bind(id).run();
    return new_access_token(id);
  });
}

bool Store::signed_in_by_code(const std::string& email) {
  auto q = db_.query("SELECT 1 FROM email_codes WHERE email = ? AND state = 'used' LIMIT 1");
  q.bind(email);
  return q.step();
}

bool Store::legacy_email(const std::string& email) {
  auto q = db_.query("SELECT 1 FROM legacy_accounts WHERE email = ? LIMIT 1");
  q.bind(email);
  return q.step();
}

GoogleStanding Store::google_standing(const std::string& email) {
  std::lock_guard lock(mutex_);
  auto owner = user_where("SELECT " USER_COLUMNS " FROM users WHERE email = ?", email);
  if (owner && owner->google_linked) return GoogleStanding::linked;
  if (owner ? signed_in_by_code(email) : !legacy_email(email)) return GoogleStanding::links;
  return GoogleStanding::refused;
}

// --- developer pages --------------------------------------------------------------

std::vector<User> Store::users() {
  std::lock_guard lock(mutex_);
  return every_row(db_.query("SELECT " USER_COLUMNS " FROM users ORDER BY id"), read_user);
}

std::optional<User> Store::user(std::int64_t id) {
  std::lock_guard lock(mutex_);
  return user_by_id(id);
}

void Store::revoke_sign_ins(std::int64_t user_id) {
  transaction([&] {
    db_.query("UPDATE sessions SET revoked = 1 WHERE user_id = ?").bind(user_id).run();
    db_.query("DELETE FROM access_tokens WHERE user_id = ?").bind(user_id).run();
  });
}

void Store::set_access(std::int64_t user_id, const std::string& plan, bool enabled) {
  transaction([&] {
    db_.query("UPDATE users SET plan = ?, enabled = ? WHERE id = ?")
        .bind(plan, enabled, user_id)
        .run();
  });
}

}  // namespace devservice
