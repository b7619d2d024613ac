// Starts the dev service in-process on a free loopback port with a fresh
// database and a clock the test can move, and talks to it over real HTTP.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "input.h"
#include "service.h"

namespace devservice::test {

using nlohmann::json;
inline const std::string kAppOrigin = "kovaapp://localhost";

struct Ticket {
  std::string link, challenge, verifier;
  json reply;
};

class ServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kova-devservice-test-XXXXXX";
    dir_ = mkdtemp(pattern);
    write_release(
        R"({"latestVersion": "0.9.2", "notes": "n", "downloadUrl": "https://github.com/x", "mandatory": false})");
    Options options;
    options.port = 0;
    options.db = dir_ / "dev.sqlite3";
    options.release_file = dir_ / "release.json";
    options.log = false;
    options.clock = [this] { return system_clock_seconds() + skew_.load(); };
    configure(options);
    service_ = std::make_unique<DevService>(options);
    port_ = service_->bind();
    thread_ = std::thread([this] { service_->run(); });
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  void TearDown() override {
    service_->stop();
    thread_.join();
    std::filesystem::remove_all(dir_);
  }

  virtual void configure(Options&) {}
  void advance(std::int64_t seconds) { skew_ += seconds; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void write_release(const std::string& text) { std::ofstream(dir_ / "release.json") << text; }

  // --- requests --------------------------------------------------------------
  static httplib::Headers headers(const std::string& token, const std::string& origin = "") {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    if (!origin.empty()) h.emplace("Origin", origin);
    return h;
  }
  httplib::Result post(const std::string& path, const std::string& body,
                       const std::string& token = "", const std::string& origin = "") {
    return client_->Post(path.c_str(), headers(token, origin), body, "application/json");
  }
  httplib::Result get(const std::string& path, const std::string& token = "",
                      const std::string& origin = "") {
    return client_->Get(path.c_str(), headers(token, origin));
  }
  // A dev page's form, sent the way a browser showing that page sends it.
  httplib::Result form(const std::string& path, const httplib::Params& fields) {
    return client_->Post(path.c_str(), {{"Origin", base()}}, fields);
  }
  static json body(const httplib::Result& res) { return json::parse(res->body); }
  static std::string message(const httplib::Result& res) {
    auto parsed = json::parse(res->body, nullptr, false);
    return parsed.is_object() && parsed.contains("message") && parsed["message"].is_string()
               ? parsed["message"].get<std::string>()
               : "<no message in " + res->body + ">";
  }

  // --- flows -----------------------------------------------------------------
  std::string send_code(const std::string& email) {
    auto res = post("/api/auth/email-otp/send-verification-otp",
                    json{{"email", email}, {"type", "sign-in"}}.dump());
    EXPECT_EQ(res->status, 200) << res->body;
    for (const auto& mail : body(get("/dev/mailbox.json")))
      if (mail["email"] == normalise_email(email) && mail["state"] == "valid") return mail["code"];
    ADD_FAILURE() << "no valid code for " << email;
    return "";
  }
  std::string sign_in_by_email(const std::string& email, const std::string& name = "") {
    auto code = send_code(email);
    auto res = post("/api/auth/sign-in/email-otp",
                    json{{"email", email}, {"otp", code}, {"name", name}}.dump());
    EXPECT_EQ(res->status, 200) << res->body;
    return res->get_header_value("set-auth-token");
  }
  std::string access_token(const std::string& session) {
    auto res = get("/api/auth/token", session);
    EXPECT_EQ(res->status, 200) << res->body;
    return body(res)["token"];
  }
  json profile(const std::string& access) {
    auto res = get("/v1/me", access);
    EXPECT_EQ(res->status, 200) << res->body;
    return body(res);
  }
  Ticket challenge(const std::string& path, const std::string& bearer = "") {
    auto res = post("/api/auth/" + path, "{}", bearer);
    EXPECT_EQ(res->status, 200) << res->body;
    auto ticket = body(res);
    auto link = ticket.contains("deepLink") ? ticket["deepLink"] : ticket["pageUrl"];
    return {link, ticket["challenge"], ticket["verifier"], ticket};
  }
  httplib::Result exchange(const std::string& kind, const Ticket& t) {
    return post("/api/auth/" + kind + "/exchange",
                json{{"challenge", t.challenge}, {"verifier", t.verifier}}.dump());
  }
  httplib::Result approve_telegram(const Ticket& t, const std::string& telegram_id,
                                   const std::string& name = "") {
    return form("/dev/telegram/approve",
                {{"challenge", t.challenge}, {"telegramId", telegram_id}, {"name", name}});
  }
  httplib::Result approve_wallet(const Ticket& t, const std::string& address) {
    return form("/dev/wallet/approve",
                {{"challenge", t.challenge}, {"address", address}, {"chainId", "1"}});
  }
  // Sign-in by Telegram or wallet from start to session token.
  std::string sign_in_by_telegram(const std::string& telegram_id) {
    auto t = challenge("telegram/challenge");
    EXPECT_EQ(approve_telegram(t, telegram_id)->status, 200);
    return body(exchange("telegram", t)).value("token", "");
  }
  std::string sign_in_by_wallet(const std::string& address) {
    auto t = challenge("wallet/challenge");
    EXPECT_EQ(approve_wallet(t, address)->status, 200);
    return body(exchange("wallet", t)).value("token", "");
  }
  // The browser sign-in: where the start page's form sends the browser, with
  // the start's state when the client gave one.
  std::string google(const std::string& email, const std::string& state = "") {
    httplib::Params fields{{"email", email}, {"name", ""}};
    if (!state.empty()) fields.emplace("state", state);
    auto res = form("/dev/google/approve", fields);
    EXPECT_EQ(res->status, 303) << res->body;
    return res->get_header_value("Location");
  }
  static std::string token_in(const std::string& callback) {
    std::smatch m;
    return std::regex_match(
               callback, m,
               std::regex("kova://oauth-callback\\?token=([A-Za-z0-9_]+)(&state=[A-Za-z0-9_-]+)?"))
               ? m[1].str()
               : "";
  }

  // Reads the database directly, to prove what a refused request left behind.
  std::int64_t count(const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir_ / "dev.sqlite3").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -1;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return n;
  }

  std::filesystem::path dir_;
  std::atomic<std::int64_t> skew_{0};
  std::unique_ptr<DevService> service_;
  std::thread thread_;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
};

}  // namespace devservice::test
