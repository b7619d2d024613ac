#include "core/addresses/open_address.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bridge/bridge_test_support.h"
#include "kova/build_config.h"

namespace kova {
namespace {

using testing::main_page;
using testing::message;
using testing::RecordingPorts;
using testing::test_key;
using testing::test_opener;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return text;
}

struct OpenCase {
  const char* name;
  nlohmann::json args;
  std::string rejection;  // empty: resolves with null and the opener gets the url
};

// The edge cases of the open-address operation under the main window's
// permission set, with this build's hosts.
TEST(OpenAddress, EdgeCaseTable) {
  const std::string telegram(build::telegram_link_host);
  const std::string site(build::site_host);
  const std::string code(build::code_host);
  const std::string api(build::api_host);
  const std::string refused = "may not be opened: ";
  const OpenCase cases[] = {
      {"a Telegram bot link with a query",
       {{"url", "https://" + telegram + "/kova_bot?start=ab12"}},
       ""},
      {"the Telegram host followed by a slash only", {{"url", "https://" + telegram + "/"}}, ""},
      {"the API host's sign-in page",
       {{"url", "https://" + api + "/api/auth/google/start?state=x"}},
       ""},
      {"a page of the web site", {{"url", "https://" + site + "/download"}}, ""},
      {"a page of the code host", {{"url", "https://" + code + "/tq/kova/releases"}}, ""},
      {"a page of the local development server", {{"url", "http://127.0.0.1:3000/wallet?c=1"}}, ""},
      {"a path that looks like another host",
       {{"url", "https://" + telegram + "/@evil.example/"}},
       ""},
      {"the bare host without a slash",
       {{"url", "https://" + telegram}},
       refused + "https://" + telegram},
      {"a longer host name", {{"url", "https://" + telegram + "x/a"}}, refused},
      {"the host followed by another domain",
       {{"url", "https://" + telegram + ".evil.example/a"}},
       refused},
      {"the host with a port", {{"url", "https://" + telegram + ":443/a"}}, refused},
      {"the host with user info before it", {{"url", "https://user@" + telegram + "/a"}}, refused},
      {"the scheme in capitals", {{"url", "HTTPS://" + telegram + "/a"}}, refused},
      {"the host in capitals", {{"url", "https://" + upper(telegram) + "/a"}}, refused},
      {"http instead of https", {{"url", "http://" + telegram + "/a"}}, refused},
      {"the local server on another port", {{"url", "http://127.0.0.1:3001/"}}, refused},
      {"the local server as localhost", {{"url", "http://localhost:3000/"}}, refused},
      {"a mailto: address",
       {{"url", "mailto:someone@" + site}},
       refused + "mailto:someone@" + site},
      {"a tel: address", {{"url", "tel:+8613800000000"}}, refused + "tel:+8613800000000"},
      {"another https host", {{"url", "https://example.com/"}}, refused},
      {"a file address", {{"url", "file:///etc/passwd"}}, refused},
      {"an empty address", {{"url", ""}}, refused},
      {"leading white space is not trimmed", {{"url", " https://" + telegram + "/a"}}, refused},
      {"an allowed address with a program",
       {{"url", "https://" + telegram + "/a"}, {"with", "firefox"}},
       refused + "https://" + telegram + "/a with firefox"},
      {"an allowed address with an empty program",
       {{"url", "https://" + telegram + "/a"}, {"with", ""}},
       refused + "https://" + telegram + "/a with "},
      {"an allowed address with the program null",
       {{"url", "https://" + telegram + "/a"}, {"with", nullptr}},
       ""},
      {"url missing", nlohmann::json::object(), "argument `url` of open-address:open is missing"},
      {"url null", {{"url", nullptr}}, "argument `url` of open-address:open is missing"},
      {"url a number", {{"url", 42}}, "argument `url` of open-address:open must be a text"},
      {"url an object",
       {{"url", {{"href", "https://" + telegram + "/"}}}},
       "argument `url` of open-address:open must be a text"},
      {"url an array",
       {{"url", nlohmann::json::array({"https://" + telegram + "/"})}},
       "argument `url` of open-address:open must be a text"},
      {"with a boolean",
       {{"url", "https://" + telegram + "/a"}, {"with", true}},
       "argument `with` of open-address:open must be a text"},
      {"with a number",
       {{"url", "https://" + telegram + "/a"}, {"with", 1}},
       "argument `with` of open-address:open must be a text"},
  };
  for (const OpenCase& row : cases) {
    SCOPED_TRACE(row.name);
    RecordingPorts ports;
    BridgeEndpoint endpoint(main_window_permissions(), test_key, test_opener,
                            ports.deep_link_service, ports.token_storage.ports());
    CallAnswer answer =
        endpoint.answer(main_page, message("open-address", "open", row.args), ports);
    if (row.rejection.empty()) {
      // The opener starts on a worker thread, not while the page's call is read.
      ASSERT_TRUE(answer.worker) << "started on the calling thread";
      EXPECT_TRUE(ports.started.empty());
    }
    const CallResult result = testing::settled(std::move(answer));
    if (row.rejection.empty()) {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(result.value(), nullptr);
      ASSERT_EQ(ports.started.size(), 1u);
      EXPECT_EQ(ports.started[0],
                (std::vector<std::string>{test_opener, row.args["url"].get<std::string>()}));
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_NE(result.error().find(row.rejection), std::string::npos) << result.error();
      EXPECT_TRUE(ports.started.empty());
    }
  }
}

// Control characters are refused before the allow-list, which would
// otherwise admit the address whole while the opener receives it cut or
// broken across lines; so are the invisible formatting characters, which
// reorder or hide part of what the browser shows. Percent-encoded, the
// opener receives them as they are.
TEST(OpenAddress, ControlAndFormattingCharactersAreRefusedBeforeTheAllowList) {
  const std::string allowed = "https://" + std::string(build::telegram_link_host) + "/a";
  const std::string control = "this address may not be opened: it contains a control character";
  const std::string format =
      "this address may not be opened: it contains an invisible formatting character";
  struct Case {
    const char* name;
    std::string url;
    std::string refusal;  // empty: the opener receives the url as it is
  };
  const Case cases[] = {
      {"a NUL", allowed + std::string("\0b", 2), control},
      {"a NUL at the end", allowed + std::string(1, '\0'), control},
      {"a tab", allowed + "\tb", control},
      {"a line feed", allowed + "\nb", control},
      {"a carriage return", allowed + "\rb", control},
      {"the unit separator", allowed + "\x1f", control},
      {"DEL", allowed + "\x7f", control},
      {"NEL (C1)", allowed + "\xc2\x85", control},
      {"the last C1 control", allowed + "\xc2\x9f", control},
      {"U+061C arabic letter mark", allowed + "\xd8\x9c", format},
      {"U+200E left-to-right mark", allowed + "\xe2\x80\x8e", format},
      {"U+200F right-to-left mark", allowed + "\xe2\x80\x8f", format},
      {"U+2028 line separator", allowed + "\xe2\x80\xa8", format},
      {"U+2029 paragraph separator", allowed + "\xe2\x80\xa9", format},
      {"U+202A left-to-right embedding", allowed + "\xe2\x80\xaa", format},
      {"U+202E right-to-left override", allowed + "/exe.\xe2\x80\xaetxt", format},
      {"U+2066 left-to-right isolate", allowed + "\xe2\x81\xa6", format},
      {"U+2069 pop directional isolate", allowed + "\xe2\x81\xa9", format},
      {"U+FEFF byte order mark", allowed + "\xef\xbb\xbf", format},
      {"a no-break space (not a control)", allowed + "\xc2\xa0", ""},
      {"a letter with an accent", allowed + "\xc3\xa9", ""},
      {"U+200D zero-width joiner (in emoji)", allowed + "\xe2\x80\x8d", ""},
      {"U+2030 per mille, beside the formatting range", allowed + "\xe2\x80\xb0", ""},
      {"U+2065 (unassigned), before the isolates", allowed + "\xe2\x81\xa5", ""},
      {"U+202E percent-encoded", allowed + "/exe.%E2%80%AEtxt", ""},
      {"a space, percent-encoded", allowed + "%20b", ""},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    RecordingPorts ports;
    BridgeEndpoint endpoint(main_window_permissions(), test_key, test_opener,
                            ports.deep_link_service, ports.token_storage.ports());
    const CallResult answer = testing::settled(
        endpoint.answer(main_page, message("open-address", "open", {{"url", row.url}}), ports));
    if (!row.refusal.empty()) {
      ASSERT_FALSE(answer.ok());
      EXPECT_EQ(answer.error(), row.refusal);
      EXPECT_TRUE(ports.started.empty());
    } else {
      EXPECT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(ports.started, (std::vector<std::vector<std::string>>{{test_opener, row.url}}));
    }
  }
  // A program choice is checked the same way, before the entries that name it.
  EXPECT_EQ(admit_address({}, {allowed, std::string("/usr/bin/x\nfirefox")}).error(), control);
  EXPECT_EQ(admit_address({}, {allowed, std::string("/usr/bin/\xe2\x80\xaexofrif")}).error(),
            format);
}

TEST(OpenAddress, RefusedForARemotePageBeforeAnyCheck) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, test_opener, ports.deep_link_service,
                          ports.token_storage.ports());
  const std::string url = "https://" + std::string(build::telegram_link_host) + "/a";
  const CallResult answer =
      endpoint
          .answer({"main", "main", false}, message("open-address", "open", {{"url", url}}), ports)
          .result;
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "open-address:open is not allowed for this page's origin");
  EXPECT_TRUE(ports.started.empty());
}

TEST(OpenAddress, AStartFailureRejectsWithTheSystemsText) {
  RecordingPorts ports;
  ports.start_failure = "Failed to execute child process \"xdg-open\" (No such file or directory)";
  BridgeEndpoint endpoint(main_window_permissions(), test_key, test_opener, ports.deep_link_service,
                          ports.token_storage.ports());
  const std::string url = "https://" + std::string(build::telegram_link_host) + "/a";
  const CallResult answer = testing::settled(
      endpoint.answer(main_page, message("open-address", "open", {{"url", url}}), ports));
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), *ports.start_failure);
}

struct EntryCase {
  const char* name;
  AppRule app;
  std::optional<std::string> with;
  bool matches;
};

TEST(AddressEntry, AppRuleTable) {
  const EntryCase cases[] = {
      {"absent app, no program", {}, std::nullopt, true},
      {"absent app, a program", {}, "firefox", false},
      {"app true, no program", AppRule::any_program(true), std::nullopt, true},
      {"app true, a program", AppRule::any_program(true), "firefox", true},
      {"app false, no program", AppRule::any_program(false), std::nullopt, false},
      {"app false, a program", AppRule::any_program(false), "firefox", false},
      {"app text, the same program", AppRule::only("firefox"), "firefox", true},
      {"app text, another program", AppRule::only("firefox"), "Firefox", false},
      {"app text, no program", AppRule::only("firefox"), std::nullopt, false},
  };
  for (const EntryCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(entry_matches({"https://a.example/*", row.app}, "https://a.example/x", row.with),
              row.matches);
  }
  // An entry without a url pattern (a file-path entry) never matches.
  EXPECT_FALSE(entry_matches({std::nullopt, AppRule::any_program(true)}, "https://a.example/x",
                             std::nullopt));
}

TEST(AddressDecision, DenyEntriesComeFirstThenAllowInOrder) {
  const AddressEntry allow[] = {{"https://a.example/*"}};
  const AddressEntry deny[] = {{"https://a.example/private/*"}};
  const AddressEntry service_allow[] = {{"https://b.example/*"}};
  const AddressEntry service_deny[] = {{"https://a.example/secret"}};
  const ScopeEntries entries{allow, deny, service_allow, service_deny};
  EXPECT_TRUE(admit_address(entries, {"https://a.example/x", std::nullopt}));
  EXPECT_FALSE(admit_address(entries, {"https://a.example/private/x", std::nullopt}));
  EXPECT_FALSE(admit_address(entries, {"https://a.example/secret", std::nullopt}));
  EXPECT_TRUE(admit_address(entries, {"https://b.example/y", std::nullopt}));
  EXPECT_FALSE(admit_address(entries, {"https://c.example/", std::nullopt}));
  EXPECT_FALSE(admit_address({}, {"https://a.example/x", std::nullopt}))
      << "no entries: nothing is allowed";
}

TEST(AddressDecision, APatternThatDoesNotCompileAllowsNothing) {
  const AddressEntry allow[] = {{"https://a.example/[*"}};
  EXPECT_FALSE(admit_address({allow, {}, {}, {}}, {"https://a.example/[x", std::nullopt}));
}

TEST(OpenerCommand, PassesTheAddressAsOneArgumentWithoutSeparator) {
  EXPECT_EQ(opener_command("xdg-open", {"https://t.me/a b;$(x)", std::nullopt}),
            (std::vector<std::string>{"xdg-open", "https://t.me/a b;$(x)"}));
  EXPECT_EQ(opener_command("xdg-open", {"-x", std::nullopt}),
            (std::vector<std::string>{"xdg-open", "-x"}));
  EXPECT_EQ(opener_command("xdg-open", {"https://t.me/", "firefox"}),
            (std::vector<std::string>{"firefox", "https://t.me/"}));
}

}  // namespace
}  // namespace kova
