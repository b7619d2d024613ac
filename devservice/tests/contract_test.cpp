// The dev service's contract over real HTTP: every request the client sends,
// with the replies, statuses and failure bodies it relies on.
#include "harness.h"

namespace devservice::test {
namespace {

const std::regex kToken("[A-Za-z0-9_]{20,}");
bool looks_like_token(const std::string& s) { return std::regex_match(s, kToken); }

// --- e-mail code ----------------------------------------------------------------

TEST_F(ServiceTest, SendCodeStoresASixDigitCodeForTheTrimmedLowerCaseAddress) {
  auto res = post("/api/auth/email-otp/send-verification-otp",
                  R"({"email":"  Ann@Example.COM ","type":"sign-in"})");
  EXPECT_EQ(res->status, 200);
  auto mail = body(get("/dev/mailbox.json"));
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0]["email"], "ann@example.com");
  EXPECT_TRUE(std::regex_match(mail[0]["code"].get<std::string>(), std::regex("[0-9]{6}")));
  EXPECT_EQ(mail[0]["expiresAt"].get<std::int64_t>() - mail[0]["sentAt"].get<std::int64_t>(), 300);
}

TEST_F(ServiceTest, EmailSignInFromCodeToProfile) {
  auto code = send_code("ann@example.com");
  auto res = post("/api/auth/sign-in/email-otp",
                  json{{"email", "ann@example.com"}, {"otp", code}, {"name", "ann"}}.dump());
  ASSERT_EQ(res->status, 200) << res->body;
  auto session = res->get_header_value("set-auth-token");
  EXPECT_TRUE(looks_like_token(session));
  EXPECT_EQ(body(res)["token"], session);

  auto token = get("/api/auth/token", session);
  ASSERT_EQ(token->status, 200);
  std::string access = body(token)["token"];
  EXPECT_TRUE(looks_like_token(access));
  EXPECT_NE(access, session);

  auto hello = get("/v1/hello", access);
  ASSERT_EQ(hello->status, 200);
  EXPECT_NE(body(hello)["message"].get<std::string>().find("你好"), std::string::npos);

  auto me = profile(access);
  EXPECT_TRUE(me["id"].is_number());
  EXPECT_EQ(me["name"], "ann");
  EXPECT_EQ(me["email"], "ann@example.com");
  EXPECT_TRUE(me["telegramId"].is_null());
  EXPECT_EQ(me["identities"]["wallet"],
            (json{{"value", nullptr}, {"chainId", 1}, {"linked", false}}));
  EXPECT_EQ(me["access"], (json{{"plan", "free"}, {"enabled", true}}));
  EXPECT_TRUE(me["legacyAccount"].is_null());
}

TEST_F(ServiceTest, EmailSignInAgainReachesTheSameAccountWithItsFirstName) {
  auto first = profile(access_token(sign_in_by_email("ann@example.com", "ann")));
  auto second = profile(access_token(sign_in_by_email("ANN@example.com", "someone else")));
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(second["name"], "ann");
}

TEST_F(ServiceTest, EmailCodeRefusals) {
  auto sign_in = [&](const std::string& otp) {
    return post("/api/auth/sign-in/email-otp",
                json{{"email", "ann@example.com"}, {"otp", otp}, {"name", "ann"}}.dump());
  };
  EXPECT_EQ(sign_in("123456")->status, 400) << "no code sent yet";

  auto code = send_code("ann@example.com");
  auto wrong = sign_in(code == "000000" ? "000001" : "000000");
  EXPECT_EQ(wrong->status, 400);
  EXPECT_EQ(message(wrong), "验证码不正确");
  EXPECT_EQ(count("SELECT count(*) FROM users"), 0) << "a refused sign-in creates no account";

  EXPECT_EQ(sign_in(code)->status, 200) << "a wrong try does not spend the code";
  auto reused = sign_in(code);
  EXPECT_EQ(reused->status, 400) << "a code is single use";
  EXPECT_FALSE(message(reused).empty());

  auto old_code = send_code("ann@example.com");
  auto new_code = send_code("ann@example.com");
  if (old_code != new_code) {
    EXPECT_EQ(sign_in(old_code)->status, 400) << "a new code replaces the old one";
  }

  auto late = send_code("ann@example.com");
  advance(301);
  auto expired = sign_in(late);
  EXPECT_EQ(expired->status, 400);
  EXPECT_EQ(message(expired), "验证码已过期，请重新获取");
}

// --- tokens --------------------------------------------------------------------------

TEST_F(ServiceTest, AccessTokenRequestRefusesWhatIsNotALiveSessionToken) {
  auto session = sign_in_by_email("ann@example.com");
  auto access = access_token(session);
  auto other = sign_in_by_email("bob@example.com");
  struct Row {
    const char* why;
    std::string bearer;
  } rows[] = {{"no bearer", ""}, {"unknown token", "ses_nope"}, {"an access token", access}};
  for (const auto& row : rows) {
    auto res = get("/api/auth/token", row.bearer);
    EXPECT_EQ(res->status, 401) << row.why;
    EXPECT_FALSE(message(res).empty()) << row.why;
  }

  auto ann_id = profile(access)["id"].get<std::int64_t>();
  EXPECT_EQ(form("/dev/accounts/revoke", {{"user", std::to_string(ann_id)}})->status, 303);
  auto revoked = get("/api/auth/token", session);
  EXPECT_EQ(revoked->status, 401) << "revoked session";
  EXPECT_FALSE(message(revoked).empty());
  EXPECT_EQ(get("/v1/me", access)->status, 401) << "revoking also ends the access tokens";
  EXPECT_EQ(get("/api/auth/token", other)->status, 200) << "other accounts keep theirs";
}

TEST_F(ServiceTest, ProfileRequestsRefuseWhatIsNotALiveAccessToken) {
  auto session = sign_in_by_email("ann@example.com");
  auto access = access_token(session);
  for (const char* path : {"/v1/hello", "/v1/me"}) {
    for (const auto& bearer : {std::string(), std::string("acc_nope"), session}) {
      auto res = get(path, bearer);
      EXPECT_EQ(res->status, 401) << path << " with '" << bearer << "'";
      EXPECT_FALSE(message(res).empty());
    }
    EXPECT_EQ(get(path, access)->status, 200) << path;
  }
  advance(kAccessLifetime + 1);
  EXPECT_EQ(get("/v1/me", access)->status, 401) << "expired access token";
  EXPECT_EQ(get("/api/auth/token", session)->status, 200)
      << "the session outlives its access tokens";
}

TEST_F(ServiceTest, TheDatabaseHoldsNoTokenOrVerifierInClear) {
  auto session = sign_in_by_email("ann@example.com");
  auto access = access_token(session);
  auto t = challenge("telegram/challenge");
  std::string stored;
  for (const char* name : {"dev.sqlite3", "dev.sqlite3-wal"}) {
    std::ifstream in(dir_ / name, std::ios::binary);
    stored += std::string(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(stored.size(), 0u);
  for (const auto& secret : {session, access, t.verifier})
    EXPECT_EQ(stored.find(secret.substr(4)), std::string::npos) << secret.substr(0, 4);
  EXPECT_NE(stored.find(t.challenge), std::string::npos) << "the challenge id is public and kept";
  EXPECT_EQ(get("/api/auth/token", session)->status, 200) << "and the tokens still work";
}

// --- challenges and exchanges ----------------------------------------------------------------

TEST_F(ServiceTest, ChallengeTicketsPointAtThisServicesPages) {
  struct Row {
    const char* path;
    const char* link_field;
    const char* page;
  } rows[] = {{"telegram/challenge", "deepLink", "/dev/telegram?challenge="},
              {"wallet/challenge", "pageUrl", "/dev/wallet?challenge="}};
  for (const auto& row : rows) {
    auto t = challenge(row.path);
    EXPECT_EQ(t.reply[row.link_field], base() + row.page + t.challenge) << row.path;
    EXPECT_TRUE(looks_like_token(t.challenge));
    EXPECT_TRUE(looks_like_token(t.verifier));
    EXPECT_NE(t.challenge, t.verifier);
    EXPECT_EQ(t.reply["expiresIn"], 300);
    EXPECT_EQ(client_->Get(t.link.substr(base().size()).c_str())->status, 200) << "the page opens";
  }
}

TEST_F(ServiceTest, TelegramChallengeIsApprovedExactlyOnce) {
  auto t = challenge("telegram/challenge");
  EXPECT_EQ(body(exchange("telegram", t)), (json{{"status", "pending"}}));
  auto page = approve_telegram(t, "5550001", "小明");
  ASSERT_EQ(page->status, 200) << page->body;

  auto approved = exchange("telegram", t);
  ASSERT_EQ(approved->status, 200);
  EXPECT_EQ(body(approved)["status"], "approved");
  std::string session = body(approved)["token"];
  auto again = exchange("telegram", t);
  EXPECT_TRUE(again->status >= 400 || body(again)["status"] != "approved") << again->body;
  EXPECT_FALSE(body(again).contains("token"));

  auto me = profile(access_token(session));
  EXPECT_EQ(me["telegramId"], "5550001");
  EXPECT_EQ(me["name"], "小明");
  EXPECT_TRUE(me["email"].is_null());
  EXPECT_EQ(approve_telegram(t, "5550001")->status, 409) << "the page does not confirm twice";
  EXPECT_EQ(profile(access_token(sign_in_by_telegram("5550001")))["id"], me["id"])
      << "same Telegram, same account";
}

TEST_F(ServiceTest, WalletChallengeSignsInWithTheSignedAddress) {
  auto page = client_->Get(challenge("wallet/challenge").link.substr(base().size()).c_str());
  EXPECT_TRUE(std::regex_search(page->body, std::regex("value=\"0x[0-9a-f]{40}\"")))
      << "a generated test address";

  const std::string address = "0xAbCdEf0123456789aBcDeF0123456789ABCDEF01";
  auto me = profile(access_token(sign_in_by_wallet(address)));
  EXPECT_EQ(me["identities"]["wallet"],
            (json{{"value", "0xabcdef0123456789abcdef0123456789abcdef01"},
                  {"chainId", 1},
                  {"linked", true}}));
  EXPECT_EQ(profile(access_token(sign_in_by_wallet(address)))["id"], me["id"]);
}

TEST_F(ServiceTest, ExchangeStatesOverTime) {
  auto pending = challenge("telegram/challenge");
  auto approved_late = challenge("telegram/challenge");
  auto approved_too_late = challenge("telegram/challenge");
  approve_telegram(approved_late, "5550002");
  approve_telegram(approved_too_late, "5550003");
  advance(300);
  EXPECT_EQ(body(exchange("telegram", pending))["status"], "expired");
  EXPECT_EQ(approve_telegram(pending, "5550004")->status, 410)
      << "an expired challenge cannot be confirmed";
  EXPECT_EQ(body(exchange("telegram", approved_late))["status"], "approved")
      << "an approval outlives the lifetime a little";
  advance(kApprovedGrace);
  EXPECT_EQ(body(exchange("telegram", approved_too_late))["status"], "expired");
}

TEST_F(ServiceTest, ExchangeRefusals) {
  auto t = challenge("telegram/challenge");
  auto wrong = exchange("telegram", {t.link, t.challenge, "vfy_wrong", {}});
  EXPECT_EQ(wrong->status, 403);
  EXPECT_FALSE(message(wrong).empty());
  auto unknown = exchange("telegram", {t.link, "chl_unknown", t.verifier, {}});
  EXPECT_EQ(unknown->status, 404);
  EXPECT_FALSE(message(unknown).empty());
  EXPECT_EQ(exchange("wallet", t)->status, 404) << "a Telegram challenge is not a wallet challenge";
  EXPECT_EQ(body(exchange("telegram", t))["status"], "pending")
      << "refusals leave the challenge alone";
}

// --- binding -----------------------------------------------------------------------------

TEST_F(ServiceTest, BindTelegramToAnEmailAccountAndLinkItsLegacyAccount) {
  auto session = sign_in_by_email("ann@example.com", "ann");
  auto before = profile(access_token(session));
  auto t = challenge("telegram/bind/challenge", session);
  EXPECT_NE(
      client_->Get(t.link.substr(base().size()).c_str())->body.find("#" + before["id"].dump()),
      std::string::npos)
      << "the page names the account";
  ASSERT_EQ(approve_telegram(t, "10001")->status, 200);
  auto approved = body(exchange("telegram", t));
  ASSERT_EQ(approved["status"], "approved");

  auto after = profile(access_token(approved["token"]));
  EXPECT_EQ(after["id"], before["id"]);
  EXPECT_EQ(after["email"], "ann@example.com");
  EXPECT_EQ(after["telegramId"], "10001");
  EXPECT_EQ(after["legacyAccount"], (json{{"id", 880001},
                                          {"username", "tq_trader"},
                                          {"fullName", "陈一鸣"},
                                          {"pointsBalance", 1234567.0},
                                          {"vipUntil", "2026-12-31T00:00:00Z"},
                                          {"status", "active"}}));
}

TEST_F(ServiceTest, BindWalletWithABrowserSignInAccessToken) {
  auto access = token_in(google("gina@example.com"));
  auto t = challenge("wallet/bind/challenge", access);
  ASSERT_EQ(approve_wallet(t, "0x1111111111111111111111111111111111111111")->status, 200);
  auto approved = body(exchange("wallet", t));
  ASSERT_EQ(approved["status"], "approved");
  auto me = profile(access_token(approved["token"]));
  EXPECT_EQ(me["email"], "gina@example.com");
  EXPECT_EQ(me["identities"]["wallet"]["value"], "0x1111111111111111111111111111111111111111");
}

TEST_F(ServiceTest, BindChallengesNeedALiveBearer) {
  for (const char* path : {"telegram/bind/challenge", "wallet/bind/challenge"}) {
    for (const char* bearer : {"", "ses_unknown"}) {
      auto res = post(std::string("/api/auth/") + path, "{}", bearer);
      EXPECT_EQ(res->status, 401) << path << " '" << bearer << "'";
      EXPECT_FALSE(message(res).empty());
    }
  }
}

TEST_F(ServiceTest, BindingCollisionsAnswerThePhrasesTheClientMaps) {
  auto owner = profile(access_token(sign_in_by_telegram("5551111")));
  auto wallet_owner =
      profile(access_token(sign_in_by_wallet("0x2222222222222222222222222222222222222222")));
  auto session = sign_in_by_email("ann@example.com");

  auto t = challenge("telegram/bind/challenge", session);
  auto page = approve_telegram(t, "5551111");
  EXPECT_EQ(page->status, 409);
  EXPECT_NE(page->body.find("Telegram already belongs to another account"), std::string::npos);
  auto refused = exchange("telegram", t);
  EXPECT_EQ(refused->status, 409);
  EXPECT_EQ(message(refused), "Telegram already belongs to another account");

  auto w = challenge("wallet/bind/challenge", session);
  EXPECT_EQ(approve_wallet(w, "0x2222222222222222222222222222222222222222")->status, 409);
  EXPECT_EQ(message(exchange("wallet", w)), "Wallet already belongs to another account");

  auto ann = profile(access_token(session));
  EXPECT_TRUE(ann["telegramId"].is_null()) << "a refused binding changes nothing";
  EXPECT_FALSE(ann["identities"]["wallet"]["linked"].get<bool>());
  EXPECT_EQ(profile(access_token(sign_in_by_telegram("5551111")))["id"], owner["id"]);
  EXPECT_EQ(
      profile(access_token(sign_in_by_wallet("0x2222222222222222222222222222222222222222")))["id"],
      wallet_owner["id"]);

  auto tg_session = sign_in_by_telegram("5551111");
  auto linked = post("/api/auth/telegram/bind/challenge", "{}", tg_session);
  EXPECT_EQ(linked->status, 409);
  EXPECT_NE(message(linked).find("already linked"), std::string::npos) << message(linked);
}

// --- browser sign-in ----------------------------------------------------------------------

TEST_F(ServiceTest, GoogleStartPageEndsOnAKovaCallbackWithAnAccessToken) {
  auto start = get("/api/auth/desktop-google-start");
  ASSERT_EQ(start->status, 200);
  EXPECT_NE(start->get_header_value("Content-Type").find("text/html"), std::string::npos);
  EXPECT_NE(start->body.find("action=\"/dev/google/approve\""), std::string::npos);

  auto callback = google("Gina@Example.com");
  auto access = token_in(callback);
  ASSERT_FALSE(access.empty()) << callback;
  auto me = profile(access);
  EXPECT_EQ(me["email"], "gina@example.com");
  EXPECT_EQ(me["name"], "gina");
  EXPECT_EQ(profile(token_in(google("gina@example.com")))["id"], me["id"])
      << "the same Google account again";
}

TEST_F(ServiceTest, GoogleLinksOnlyAnAccountWhoseOwnerSignedInByEmailCode) {
  // An existing (legacy TQ) account's address is refused until its owner has
  // signed in by e-mail code once; then the retry links to that account.
  EXPECT_EQ(google("legacy@example.com"), "kova://oauth-error?code=account_not_linked");
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 0) << "a refusal creates no account";
  sign_in_by_email("legacy@example.com");
  auto linked = profile(token_in(google("legacy@example.com")));
  EXPECT_EQ(linked["email"], "legacy@example.com");
  EXPECT_EQ(linked["legacyAccount"]["id"], 880002);
  EXPECT_EQ(count("SELECT COUNT(*) FROM users"), 1) << "linked, not a second account";

  // An account made by e-mail code links at once, and stays linked.
  sign_in_by_email("ann@example.com");
  const auto ann = token_in(google("ann@example.com"));
  ASSERT_FALSE(ann.empty());
  EXPECT_EQ(profile(ann)["email"], "ann@example.com");

  auto cancel = form("/dev/google/cancel", {});
  EXPECT_EQ(cancel->status, 303);
  EXPECT_EQ(cancel->get_header_value("Location"), "kova://oauth-error?code=access_denied");
  EXPECT_EQ(form("/dev/google/approve", {{"email", "not an address"}})->status, 400);
}

TEST_F(ServiceTest, GoogleCarriesTheStartsStateToTheAddressItEndsOn) {
  sign_in_by_email("ann@example.com");  // a known address: a form of its own on the page
  const std::string state = "Zx0_-" + std::string(38, 'q');
  const auto page = get("/api/auth/desktop-google-start?state=" + state)->body;
  // every form of the page: the typed address, the known ones, cancel
  const auto field = "<input type=\"hidden\" name=\"state\" value=\"" + state + "\">";
  std::size_t forms = 0, fields = 0;
  for (auto at = page.find("<form"); at != std::string::npos; at = page.find("<form", at + 1))
    ++forms;
  for (auto at = page.find(field); at != std::string::npos; at = page.find(field, at + 1)) ++fields;
  EXPECT_GE(forms, 4u);  // typed, ann, the legacy address, cancel
  EXPECT_EQ(fields, forms) << page;

  const auto callback = google("gina@example.com", state);
  EXPECT_TRUE(std::regex_match(
      callback, std::regex("kova://oauth-callback\\?token=[A-Za-z0-9_]+&state=" + state)))
      << callback;
  EXPECT_EQ(profile(token_in(callback))["email"], "gina@example.com");
  EXPECT_EQ(google("legacy@example.com", state),
            "kova://oauth-error?code=account_not_linked&state=" + state);
  EXPECT_EQ(form("/dev/google/cancel", {{"state", state}})->get_header_value("Location"),
            "kova://oauth-error?code=access_denied&state=" + state);
}

TEST_F(ServiceTest, GoogleDropsAStateThatIsNotSane) {
  for (const std::string& state : std::vector<std::string>{
           std::string(15, 'a'), std::string(129, 'a'), "abcdefghijklmnop&token=acc_evil",
           "abcdefghijklmnop#x", "abcdefghijklmnop/..", "abcdefghijklmnop qr",
           "abcdefghijklmnop\"><b>", "abcdefghijklmnop\xc3\xa9", "abcdefghijklmnop%41"}) {
    const auto page = get("/api/auth/desktop-google-start?state=" + percent_encoded(state))->body;
    EXPECT_EQ(page.find("name=\"state\""), std::string::npos) << state;
    EXPECT_EQ(page.find("<b>"), std::string::npos) << state;
    const auto callback = google("gina@example.com", state);
    EXPECT_EQ(callback.find("state"), std::string::npos) << callback;
    EXPECT_NE(token_in(callback), "") << callback;
    EXPECT_EQ(google("legacy@example.com", state), "kova://oauth-error?code=account_not_linked");
    EXPECT_EQ(form("/dev/google/cancel", {{"state", state}})->get_header_value("Location"),
              "kova://oauth-error?code=access_denied");
  }
}

TEST_F(ServiceTest, GoogleStartPageSaysWhatEachKnownAddressWouldDo) {
  sign_in_by_email("ann@example.com");
  google("gina@example.com");
  const auto page = get("/api/auth/desktop-google-start")->body;
  for (const char* hint : {"已用邮箱验证码登录过：关联后登录", "已关联 Google：直接登录",
                           "旧 TQ 账户：未用邮箱验证码登录过：会被拒绝（account_not_linked）"}) {
    EXPECT_NE(page.find(hint), std::string::npos) << hint;
  }
}

// --- latest release --------------------------------------------------------------------------

TEST_F(ServiceTest, LatestReleaseComparesVersionsOrTakesTheFilesWord) {
  struct Row {
    const char* file;
    const char* current;
    bool update;
  } rows[] = {
      {R"({"latestVersion":"0.9.2","downloadUrl":"https://github.com/x","mandatory":true})",
       "0.9.1", true},
      {R"({"latestVersion":"0.9.2"})", "0.9.2", false},
      {R"({"latestVersion":"0.9.2"})", "0.10.0", false},
      {R"({"latestVersion":"0.9.2","updateAvailable":false})", "0.9.1", false},
      {R"({"latestVersion":"0.9.1","updateAvailable":true})", "0.9.1", true},
  };
  for (const auto& row : rows) {
    write_release(row.file);
    auto res = get(std::string("/v1/client/releases/latest?currentVersion=") + row.current +
                   "&platform=macos&arch=universal");
    ASSERT_EQ(res->status, 200) << row.file;
    EXPECT_EQ(body(res)["updateAvailable"], row.update) << row.file << " at " << row.current;
    EXPECT_EQ(body(res)["latestVersion"], json::parse(row.file)["latestVersion"]);
  }
  write_release(rows[0].file);
  EXPECT_EQ(body(get("/v1/client/releases/latest?currentVersion=0.9.1"))["mandatory"], true);
  EXPECT_EQ(body(get("/v1/client/releases/latest?currentVersion=0.9.1"))["downloadUrl"],
            "https://github.com/x");

  EXPECT_EQ(get("/v1/client/releases/latest")->status, 400) << "no currentVersion";
  write_release("not json");
  auto broken = get("/v1/client/releases/latest?currentVersion=0.9.1");
  EXPECT_EQ(broken->status, 500);
  EXPECT_FALSE(message(broken).empty());
}

TEST_F(ServiceTest, LatestReleaseFillsThePlatformAndArchitectureIntoTheDownloadAddress) {
  write_release(
      R"({"latestVersion":"0.9.2","downloadUrl":"https://github.com/x/{platform}-{arch}?a={arch}"})");
  auto latest = [&](const std::string& query) {
    return body(get("/v1/client/releases/latest?currentVersion=0.9.1" + query))["downloadUrl"];
  };
  EXPECT_EQ(latest("&platform=linux&arch=aarch64"), "https://github.com/x/linux-aarch64?a=aarch64");
  EXPECT_EQ(latest(""), "https://github.com/x/-?a=");
  EXPECT_EQ(latest("&platform=a%2F..%40evil.example%3Fx&arch=x%2086"),
            "https://github.com/x/a%2F..%40evil.example%3Fx-x%2086?a=x%2086")
      << "a value stays inside its part of the address";
  write_release(R"({"latestVersion":"0.9.2","downloadUrl":null})");
  EXPECT_TRUE(latest("&platform=linux&arch=x86_64").is_null());
}

// --- cross-origin requests
// ------------------------------------------------------------------------

TEST_F(ServiceTest, PreflightAdmitsOnlyTheApplicationOrigin) {
  struct Row {
    std::string origin;
    int status;
  } rows[] = {{kAppOrigin, 204},
              {"http://evil.example", 403},
              {"kovaapp://localhost.evil", 403},
              {"", 403}};
  for (const auto& row : rows) {
    httplib::Headers h = {{"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "authorization,content-type"}};
    if (!row.origin.empty()) h.emplace("Origin", row.origin);
    auto res = client_->Options("/api/auth/telegram/bind/challenge", h);
    EXPECT_EQ(res->status, row.status) << row.origin;
    bool admitted = row.status == 204;
    EXPECT_EQ(res->get_header_value("Access-Control-Allow-Origin"), admitted ? kAppOrigin : "")
        << row.origin;
    if (admitted) {
      EXPECT_NE(res->get_header_value("Access-Control-Allow-Methods").find("POST"),
                std::string::npos);
      EXPECT_NE(res->get_header_value("Access-Control-Allow-Methods").find("GET"),
                std::string::npos);
      EXPECT_EQ(res->get_header_value("Access-Control-Allow-Headers"),
                "authorization, content-type");
    }
  }
}

TEST_F(ServiceTest, ActualRepliesCarryCorsHeadersOnlyForTheApplicationOrigin) {
  for (auto origin : {kAppOrigin, std::string("http://evil.example")}) {
    bool app = origin == kAppOrigin;
    auto ok = post("/api/auth/email-otp/send-verification-otp",
                   R"({"email":"a@b.c","type":"sign-in"})", "", origin);
    auto refused = get("/v1/me", "acc_nope", origin);
    for (const auto& res : {&ok, &refused}) {
      EXPECT_EQ((*res)->get_header_value("Access-Control-Allow-Origin"), app ? kAppOrigin : "")
          << origin;
      EXPECT_EQ((*res)->get_header_value("Access-Control-Expose-Headers"),
                app ? "set-auth-token" : "")
          << origin;
    }
    EXPECT_EQ(refused->status, 401);
  }
}

// --- bad input
// ---------------------------------------------------------------------------------------

TEST_F(ServiceTest, BadInputIsAnsweredWith4xxAndAMessage) {
  const std::string deep = std::string(30000, '[') + std::string(30000, ']');
  struct Row {
    const char* path;
    std::string body;
    int status;
    const char* message;
  } rows[] = {
      {"/api/auth/email-otp/send-verification-otp", "not json", 400, "Malformed JSON body"},
      {"/api/auth/email-otp/send-verification-otp", "", 400, "Malformed JSON body"},
      {"/api/auth/email-otp/send-verification-otp", "[]", 400, "must be an object"},
      {"/api/auth/email-otp/send-verification-otp", "{}", 400, "Missing field 'email'"},
      {"/api/auth/email-otp/send-verification-otp", R"({"email":"a@b.c"})", 400,
       "Missing field 'type'"},
      {"/api/auth/email-otp/send-verification-otp", R"({"email":5,"type":"sign-in"})", 400,
       "must be a string"},
      {"/api/auth/email-otp/send-verification-otp", R"({"email":"nobody","type":"sign-in"})", 400,
       "Invalid email"},
      {"/api/auth/email-otp/send-verification-otp", R"({"email":"a@b.c","type":"sign-up"})", 400,
       "Unsupported type"},
      {"/api/auth/email-otp/send-verification-otp", "{\"email\":\"\xff@b.c\",\"type\":\"sign-in\"}",
       400, "Malformed"},
      {"/api/auth/email-otp/send-verification-otp", R"({"email":)" + deep + "}", 400,
       "must be a string"},
      {"/api/auth/sign-in/email-otp", R"({"email":"a@b.c","name":"a"})", 400,
       "Missing field 'otp'"},
      {"/api/auth/sign-in/email-otp", R"({"email":"a@b.c","otp":123456})", 400, "must be a string"},
      {"/api/auth/telegram/challenge", "", 400, "Malformed JSON body"},
      {"/api/auth/wallet/challenge", "{", 400, "Malformed JSON body"},
      {"/api/auth/telegram/exchange", R"({"challenge":"c"})", 400, "Missing field 'verifier'"},
      {"/api/auth/wallet/exchange", R"({"challenge":1,"verifier":2})", 400, "must be a string"},
      {"/api/auth/telegram/exchange", std::string(70 * 1024, ' '), 413, "too large"},
      {"/api/auth/nothing-here", "{}", 404, "No such request"},
  };
  for (const auto& row : rows) {
    auto res = post(row.path, row.body);
    ASSERT_TRUE(res) << row.path << " " << row.body.substr(0, 40);
    EXPECT_EQ(res->status, row.status) << row.path << " " << row.body.substr(0, 40);
    EXPECT_NE(message(res).find(row.message), std::string::npos)
        << row.path << ": " << message(res);
  }
  EXPECT_EQ(get("/v1/client/releases/latest?currentVersion=0.9.1")->status, 200) << "still serving";
}

}  // namespace
}  // namespace devservice::test
