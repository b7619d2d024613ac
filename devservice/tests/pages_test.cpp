// The pages a person uses outside the client: what they show, that they
// escape what they echo, and what their forms change.
#include "harness.h"

namespace devservice::test {
namespace {

TEST_F(ServiceTest, MailboxListsCodesNewestFirstWithTheirAddresses) {
  auto first = send_code("first@example.com");
  auto second = send_code("second@example.com");
  auto page = get("/dev/mailbox");
  ASSERT_EQ(page->status, 200);
  EXPECT_NE(page->get_header_value("Content-Type").find("text/html"), std::string::npos);
  auto at_first = page->body.find("first@example.com"),
       at_second = page->body.find("second@example.com");
  ASSERT_NE(at_first, std::string::npos);
  ASSERT_NE(at_second, std::string::npos);
  EXPECT_LT(at_second, at_first) << "newest first";
  EXPECT_NE(page->body.find(">" + first + "<"), std::string::npos);
  EXPECT_NE(page->body.find(">" + second + "<"), std::string::npos);
}

TEST_F(ServiceTest, PagesEscapeEverythingTheyEcho) {
  const std::string address = "x<b>\"&'@example.com";
  send_code(address);
  auto mailbox = get("/dev/mailbox")->body;
  EXPECT_NE(mailbox.find("x&lt;b&gt;&quot;&amp;&#39;@example.com"), std::string::npos);
  EXPECT_EQ(mailbox.find("<b>"), std::string::npos);

  auto t = challenge("telegram/challenge");
  auto approved = approve_telegram(t, "5552222", "<script>alert(1)</script>");
  ASSERT_EQ(approved->status, 200);
  EXPECT_EQ(approved->body.find("<script>"), std::string::npos);
  EXPECT_NE(approved->body.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  auto overview = get("/dev")->body;
  EXPECT_EQ(overview.find("<script>"), std::string::npos);
  EXPECT_NE(overview.find("&lt;script&gt;"), std::string::npos);

  auto unknown = get("/dev/telegram?challenge=%3Cscript%3E");
  EXPECT_EQ(unknown->status, 404);
  EXPECT_EQ(unknown->body.find("<script>"), std::string::npos);
}

TEST_F(ServiceTest, ConfirmationPagesRefuseBadInputAndKeepTheChallengePending) {
  auto t = challenge("telegram/challenge");
  auto page = get("/dev/telegram?challenge=" + t.challenge);
  EXPECT_NE(page->body.find("value=\"" + t.challenge + "\""), std::string::npos);
  EXPECT_TRUE(std::regex_search(page->body,
                                std::regex("name=\"telegramId\"[^>]*value=\"[1-9][0-9]{5,}\"")));
  EXPECT_EQ(approve_telegram(t, "12ab")->status, 400);
  EXPECT_EQ(approve_telegram(t, "")->status, 400);

  auto w = challenge("wallet/challenge");
  EXPECT_EQ(approve_wallet(w, "0x123")->status, 400);
  EXPECT_EQ(approve_wallet(w, "0xZZ11111111111111111111111111111111111111")->status, 400);
  EXPECT_EQ(form("/dev/wallet/approve",
                 {{"challenge", "chl_unknown"}, {"address", "0x" + std::string(40, '1')}})
                ->status,
            404);

  EXPECT_EQ(body(exchange("telegram", t))["status"], "pending");
  EXPECT_EQ(body(exchange("wallet", w))["status"], "pending");
}

TEST_F(ServiceTest, DecliningOnTheConfirmationPageEndsTheChallenge) {
  for (std::string kind : {"telegram", "wallet"}) {
    auto t = challenge(kind + "/challenge");
    auto page = get("/dev/" + kind + "?challenge=" + t.challenge);
    EXPECT_NE(page->body.find("action=\"/dev/" + kind + "/decline\""), std::string::npos) << kind;
    EXPECT_EQ(form("/dev/" + kind + "/decline", {{"challenge", t.challenge}})->status, 200) << kind;
    EXPECT_EQ(body(exchange(kind, t))["status"], "declined") << kind;
    EXPECT_EQ(body(exchange(kind, t))["status"], "declined") << kind << ": it stays declined";
    EXPECT_EQ(form("/dev/" + kind + "/decline", {{"challenge", t.challenge}})->status, 409) << kind;
    EXPECT_EQ(get("/dev/" + kind + "?challenge=" + t.challenge)->status, 409) << kind;
  }
  auto t = challenge("telegram/challenge");
  ASSERT_EQ(form("/dev/telegram/decline", {{"challenge", t.challenge}})->status, 200);
  EXPECT_EQ(approve_telegram(t, "5553333")->status, 409) << "no approval after a refusal";
  EXPECT_EQ(form("/dev/wallet/decline", {{"challenge", "chl_unknown"}})->status, 404);
}

TEST_F(ServiceTest, OverviewChangesPlanAndAccessOfAnAccount) {
  auto access = access_token(sign_in_by_email("ann@example.com"));
  auto id = profile(access)["id"].dump();
  EXPECT_EQ(form("/dev/accounts/access", {{"user", id}, {"plan", "vip"}})->status, 303);
  EXPECT_EQ(profile(access)["access"], (json{{"plan", "vip"}, {"enabled", false}}));
  EXPECT_EQ(form("/dev/accounts/access", {{"user", id}, {"plan", "vip"}, {"enabled", "1"}})->status,
            303);
  EXPECT_EQ(profile(access)["access"], (json{{"plan", "vip"}, {"enabled", true}}));
  EXPECT_EQ(form("/dev/accounts/access", {{"user", id}, {"plan", "gold"}})->status, 400);
  EXPECT_EQ(form("/dev/accounts/access", {{"user", "x"}, {"plan", "vip"}})->status, 400);
}

TEST_F(ServiceTest, LegacyAccountsLinkByEmailToo) {
  auto me = profile(access_token(sign_in_by_email("legacy@example.com")));
  ASSERT_TRUE(me["legacyAccount"].is_object());
  EXPECT_EQ(me["legacyAccount"]["username"], "tq_legacy");
  EXPECT_TRUE(me["legacyAccount"]["vipUntil"].is_null());
  EXPECT_EQ(me["legacyAccount"]["pointsBalance"], 5200.5);
}

}  // namespace
}  // namespace devservice::test
