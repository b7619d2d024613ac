// The dev service's state: accounts, e-mail codes, session and access tokens,
// challenges, and a seeded table of legacy accounts. Every operation runs in
// one SQLite transaction under one lock, so a refused request never leaves a
// half-written account behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "db.h"

namespace devservice {

// Seconds since the Unix epoch; tests pass a clock they can move.
using Clock = std::function<std::int64_t()>;
std::int64_t system_clock_seconds();

// A request the service turns down: an HTTP status and the text for its
// {"message": ...} body. Thrown inside a transaction, it also rolls it back.
struct Refused : std::runtime_error {
  Refused(int status, const std::string& message) : std::runtime_error(message), status(status) {}
  int status;
};

inline constexpr std::int64_t kCodeLifetime = 300;       // e-mail code, seconds
inline constexpr std::int64_t kChallengeLifetime = 300;  // Telegram / wallet challenge
inline constexpr std::int64_t kApprovedGrace =
    60;  // an approval outlives its challenge by this much
inline constexpr std::int64_t kAccessLifetime = 24 * 3600;  // access token

enum class Kind { telegram, wallet };
// linked: signs in; links: signs in and links (or creates) the account;
// refused: ends on account_not_linked.
enum class GoogleStanding { linked, links, refused };
std::string_view to_string(Kind kind);

struct User {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> email, telegram_id, wallet;
  std::int64_t chain_id = 1;
  std::string plan;
  bool enabled = true;
  bool google_linked = false;
  std::string created_via;  // "email", "telegram", "wallet" or "google"
};

struct LegacyAccount {
  std::int64_t id = 0;
  std::optional<std::string> username, full_name, vip_until;
  double points_balance = 0;
  std::string status;
  std::optional<std::string> telegram_id, email;  // what a new account is linked by
};

struct MailedCode {
  std::string email, code;
  std::int64_t sent_at = 0, expires_at = 0;
  std::string state;  // "valid", "used", "superseded" or "expired"
};

struct Challenge {
  std::string id;
  std::string verifier;  // only in open_challenge's answer: the store keeps its digest
  Kind kind = Kind::telegram;
  std::optional<std::int64_t> bind_user;  // set for a binding
  std::int64_t expires_at = 0;
  std::string state;  // "pending", "approved", "refused" or "consumed"
};

struct SignIn {
  std::string session_token;
  User user;
};

struct ExchangeReply {
  std::string status;  // "pending", "approved", "expired" or "consumed"
  std::string token;   // the session token, with "approved" only
};

// Identity confirmed on the Telegram or wallet page.
struct Confirmation {
  std::string identity;  // Telegram id, or lower-case wallet address
  std::int64_t chain_id = 1;
  std::string name;  // display name for a new account
};

class Store {
 public:
  Store(const std::filesystem::path& file, Clock clock);

  std::int64_t now() const { return clock_(); }

  // E-mail codes. `email` is already normalised (trimmed, lower-case).
  void send_code(const std::string& email);
  SignIn sign_in_with_code(const std::string& email, std::string_view code,
                           const std::string& name);
  std::vector<MailedCode> mailbox(int limit);

  // Tokens.
  std::string access_token_for_session(const std::string& session_token);
  User user_for_access_token(const std::string& access_token);
  User user_for_bearer(const std::string& token);  // a session token or an access token
  std::optional<LegacyAccount> legacy_account_of(const User& user);

  // Telegram and wallet challenges.
  Challenge open_challenge(Kind kind, std::optional<std::int64_t> bind_user);
  std::optional<Challenge> find_challenge(Kind kind, const std::string& id);
  // Confirms a pending challenge; answers the account it now belongs to. A
  // binding that collides refuses the challenge for good (its exchange then
  // answers the refusal) and throws Refused.
  User confirm(Kind kind, const std::string& id, const Confirmation& confirmation);
  ExchangeReply exchange(Kind kind, const std::string& id, std::string_view verifier);

  // Browser (Google) sign-in: an access token, or nullopt when the address
  // belongs to an account (or a legacy TQ account) whose owner has never
  // signed in by e-mail code.
  std::optional<std::string> google_sign_in(const std::string& email, const std::string& name);
  // What a Google sign-in with `email` would do now (for the start page).
  GoogleStanding google_standing(const std::string& email);

  // Developer pages.
  std::vector<User> users();
  std::vector<LegacyAccount> legacy_accounts();
  std::optional<User> user(std::int64_t id);
  void revoke_sign_ins(std::int64_t user_id);
  void set_access(std::int64_t user_id, const std::string& plan, bool enabled);

 private:
  template <class F>
  auto transaction(F&& work);

  template <class V>
  std::optional<User> user_where(const char* sql, const V& value);
  std::optional<User> user_by_id(std::int64_t id);
  std::int64_t create_user(const std::string& name, const std::optional<std::string>& email,
                           std::string_view via);
  std::string new_session(std::int64_t user_id);
  std::string new_access_token(std::int64_t user_id);
  bool signed_in_by_code(const std::string& email);
  bool legacy_email(const std::string& email);

  Clock clock_;
  std::mutex mutex_;
  Db db_;
};

}  // namespace devservice
