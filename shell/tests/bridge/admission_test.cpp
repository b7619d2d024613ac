#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bridge/bridge_test_support.h"
#include "core/bridge/permissions.h"
#include "kova/build_config.h"

namespace kova {
namespace {

using testing::main_page;
using testing::message;
using testing::RecordingPorts;
using testing::settled;
using testing::test_key;

TEST(PermissionSet, GrantsTheListedOperationsOnce) {
  const PermissionSet& set = main_window_permissions();
  EXPECT_EQ(set.granted.size(), 94u);
  std::set<std::string_view> names;
  int scoped = 0;
  for (const Grant& grant : set.granted) {
    EXPECT_TRUE(names.insert(grant.operation).second) << grant.operation << " is listed twice";
    if (grant.scope != 0) {
      ++scoped;
      EXPECT_EQ(grant.operation, "open-address:open");
      EXPECT_EQ(grant.scope, 1);
    }
  }
  EXPECT_EQ(scoped, 1);
  for (std::string_view name : known_ungranted_operations()) {
    EXPECT_EQ(names.count(name), 0u) << name << " must not be granted";
  }
  for (std::string_view name : provided_operations()) {
    EXPECT_EQ(names.count(name), 1u) << name << " is provided but not granted";
  }
}

TEST(PermissionSet, GrantsByServiceAsTheTableCounts) {
  const std::pair<std::string_view, int> counts[] = {
      {"open-address", 1}, {"deep-link", 1}, {"event", 4},   {"app", 8},
      {"image", 5},        {"menu", 22},     {"path", 8},    {"resources", 1},
      {"tray", 12},        {"webview", 4},   {"window", 28},
  };
  for (const auto& [service, count] : counts) {
    SCOPED_TRACE(std::string(service));
    int found = 0;
    for (const Grant& grant : main_window_permissions().granted) {
      if (grant.operation.substr(0, grant.operation.find(':')) == service) ++found;
    }
    EXPECT_EQ(found, count);
  }
}

TEST(PermissionSet, ScopeOneHoldsTheAllowListInOrder) {
  const PermissionSet& set = main_window_permissions();
  ASSERT_EQ(set.scopes.size(), 1u);
  EXPECT_EQ(set.scopes[0].id, 1);
  EXPECT_TRUE(set.scopes[0].deny.empty());
  EXPECT_TRUE(set.service_scopes.empty());
  EXPECT_TRUE(set.refused.empty());
  const std::string expected[] = {
      "https://" + std::string(build::telegram_link_host) + "/*",
      "https://" + std::string(build::api_host) + "/*",
      "https://" + std::string(build::site_host) + "/*",
      "https://" + std::string(build::code_host) + "/*",
      "http://127.0.0.1:3000/*",
  };
  ASSERT_EQ(set.scopes[0].allow.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(set.scopes[0].allow[i].url.has_value());
    EXPECT_EQ(*set.scopes[0].allow[i].url, expected[i]);
    EXPECT_EQ(set.scopes[0].allow[i].app.kind, AppRule::Kind::absent);
  }
}

struct AdmissionCase {
  const char* name;
  CallSite site;
  std::string operation;
  bool admitted;
};

const AdmissionCase admission_cases[] = {
    {"the open-address operation from the main window's own page",
     {"main", "main", true},
     "open-address:open",
     true},
    {"the launch-address query", {"main", "main", true}, "deep-link:get-current", true},
    {"subscribe", {"main", "main", true}, "event:listen", true},
    {"end a subscription", {"main", "main", true}, "event:unlisten", true},
    {"a granted built-in query", {"main", "main", true}, "window:is-maximized", true},
    {"a window with another label", {"settings", "settings", true}, "open-address:open", false},
    {"a web view labelled main in another window", {"other", "main", true}, "event:listen", false},
    {"a window label differing in case", {"Main", "Main", true}, "open-address:open", false},
    {"a remote page in the main window", {"main", "main", false}, "open-address:open", false},
    {"a remote page asking the launch addresses",
     {"main", "main", false},
     "deep-link:get-current",
     false},
    {"registering a scheme", {"main", "main", true}, "deep-link:register", false},
    {"unregistering a scheme", {"main", "main", true}, "deep-link:unregister", false},
    {"asking whether a scheme is registered",
     {"main", "main", true},
     "deep-link:is-registered",
     false},
    {"opening a file path with a program", {"main", "main", true}, "open-address:open-path", false},
    {"revealing a file", {"main", "main", true}, "open-address:reveal-item-in-dir", false},
    {"a window setter that is not granted", {"main", "main", true}, "window:set-title", false},
    {"an unknown service", {"main", "main", true}, "shell:execute", false},
    {"a prefix of a granted name", {"main", "main", true}, "open-address:ope", false},
    {"a granted name with a suffix", {"main", "main", true}, "open-address:open ", false},
};

TEST(Admission, Table) {
  for (const AdmissionCase& row : admission_cases) {
    SCOPED_TRACE(row.name);
    const Admission answer = admit_call(main_window_permissions(), row.site, row.operation);
    EXPECT_EQ(answer.admitted, row.admitted);
    if (!row.admitted) {
      EXPECT_NE(answer.refusal.find(row.operation), std::string::npos) << answer.refusal;
      EXPECT_NE(answer.refusal.find("is not allowed"), std::string::npos) << answer.refusal;
    }
  }
}

TEST(Admission, EveryGrantIsAdmittedForTheMainPageOnly) {
  for (const Grant& grant : main_window_permissions().granted) {
    SCOPED_TRACE(std::string(grant.operation));
    EXPECT_TRUE(admit_call(main_window_permissions(), main_page, grant.operation).admitted);
    EXPECT_FALSE(
        admit_call(main_window_permissions(), {"main", "main", false}, grant.operation).admitted);
    EXPECT_FALSE(admit_call(main_window_permissions(), {"second", "second", true}, grant.operation)
                     .admitted);
  }
}

TEST(Admission, OnlyTheOpenAddressOperationReceivesTheAllowList) {
  const Admission open = admit_call(main_window_permissions(), main_page, "open-address:open");
  EXPECT_EQ(open.entries.operation_allow.size(), 5u);
  EXPECT_TRUE(open.entries.operation_deny.empty());
  EXPECT_TRUE(open.entries.service_allow.empty());
  const Admission listen = admit_call(main_window_permissions(), main_page, "event:listen");
  EXPECT_TRUE(listen.entries.operation_allow.empty());
}

struct PageCase {
  const char* name;
  std::string uri;
  bool local;
};

TEST(ApplicationPage, OnlyTheApplicationOriginIsLocal) {
  const std::string origin = "kovaapp://localhost";
  const PageCase cases[] = {
      {"the bare origin", "kovaapp://localhost", true},
      {"the root", "kovaapp://localhost/", true},
      {"a path, query and fragment", "kovaapp://localhost/index.html?x=1#top", true},
      {"a query right after the host", "kovaapp://localhost?x", true},
      {"a longer host", "kovaapp://localhost.evil.example/", false},
      {"a port", "kovaapp://localhost:8080/", false},
      {"user info", "kovaapp://localhost@evil.example/", false},
      {"another scheme", "http://localhost/", false},
      {"the scheme in capitals", "KOVAAPP://localhost/", false},
      {"the development service", "http://127.0.0.1:3000/", false},
      {"a blank page", "about:blank", false},
      {"no address", "", false},
  };
  for (const PageCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(is_application_page(row.uri, origin), row.local);
  }
}

// The whole road of a message: key, shape, admission, operation.
struct MessageCase {
  const char* name;
  std::string message;
  CallSite site;
  bool resolved;
  std::string text;  // a part of the rejection text
};

std::string with_key(const nlohmann::json& key) {
  return nlohmann::ordered_json{
      {"key", key}, {"service", "deep-link"}, {"operation", "get-current"}}
      .dump();
}

TEST(BridgeMessage, Table) {
  const std::string key = key_text(test_key);
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string last_changed = key;
  last_changed.back() = last_changed.back() == '0' ? '1' : '0';
  const MessageCase cases[] = {
      {"the right key and a granted operation", message("deep-link", "get-current"), main_page,
       true, ""},
      {"arguments left out", with_key(key), main_page, true, ""},
      {"no key", R"({"service":"deep-link","operation":"get-current"})", main_page, false, "key"},
      {"a wrong key", with_key("00000000000000000000000000000000"), main_page, false, "key"},
      {"the key with its last digit changed", with_key(last_changed), main_page, false, "key"},
      {"the key in capitals", with_key(upper), main_page, false, "key"},
      {"the key with one more digit", with_key(key + "0"), main_page, false, "key"},
      {"the key as a number", with_key(12345), main_page, false, "key"},
      {"an empty key", with_key(""), main_page, false, "key"},
      {"the right key from a remote page",
       message("deep-link", "get-current"),
       {"main", "main", false},
       false,
       "deep-link:get-current is not allowed"},
      {"the right key from another window",
       message("deep-link", "get-current"),
       {"other", "other", true},
       false,
       "deep-link:get-current is not allowed"},
      {"registering a scheme", message("deep-link", "register", {{"scheme", "kova"}}), main_page,
       false, "deep-link:register is not allowed"},
      {"unregistering a scheme", message("deep-link", "unregister", {{"scheme", "kova"}}),
       main_page, false, "deep-link:unregister is not allowed"},
      {"asking for a scheme", message("deep-link", "is-registered", {{"scheme", "kova"}}),
       main_page, false, "deep-link:is-registered is not allowed"},
      {"a granted operation this shell does not provide", message("menu", "new"), main_page, false,
       "menu:new is not provided"},
      {"not JSON after the right key", R"({"key":")" + key + R"(",)", main_page, false,
       "not a JSON object"},
      {"a JSON array", "[]", main_page, false, "key"},
      {"a text", "\"hello\"", main_page, false, "key"},
      {"the right key, but not as the first member",
       nlohmann::ordered_json{{"service", "deep-link"}, {"operation", "get-current"}, {"key", key}}
           .dump(),
       main_page, false, "key"},
      {"the right key first and a wrong one after it",
       R"({"key":")" + key + R"(","service":"deep-link","operation":"get-current","key":"x"})",
       main_page, false, "key"},
      {"a message past the length bound",
       message("deep-link", "get-current", {{"pad", std::string(max_message_bytes, 'a')}}),
       main_page, false, "too long"},
      {"no service", nlohmann::ordered_json{{"key", key}, {"operation", "open"}}.dump(), main_page,
       false, "service"},
      {"a service in capitals", message("Deep-link", "get-current"), main_page, false, "service"},
      {"an operation with a colon", message("deep-link", "get:current"), main_page, false,
       "operation"},
      {"arguments as an array", message("deep-link", "get-current", nlohmann::json::array()),
       main_page, false, "not an object"},
  };
  for (const MessageCase& row : cases) {
    SCOPED_TRACE(row.name);
    RecordingPorts ports;
    BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
    const CallAnswer answer = endpoint.answer(row.site, row.message, ports);
    EXPECT_EQ(!answer.rejection, row.resolved) << answer.rejection.value_or("");
    if (answer.rejection) {
      EXPECT_NE(answer.rejection->find(row.text), std::string::npos) << *answer.rejection;
    }
    EXPECT_TRUE(ports.started.empty());
  }
}

// Refused before the message is converted: the page's origin, then the
// message's type and length.
TEST(BridgeMessage, RefusedUnreadTable) {
  struct Case {
    const char* name;
    CallSite site;
    bool is_text;
    std::size_t length;
    const char* text;  // empty: may be read
  };
  const Case cases[] = {
      {"a text from the application's page", main_page, true, 200, ""},
      {"a text of exactly the bound", main_page, true, max_message_bytes, ""},
      {"a text one past the bound", main_page, true, max_message_bytes + 1, "too long"},
      {"a byte array of 1 MiB", main_page, false, 0, "not a text"},
      {"a text from a remote page", {"main", "main", false}, true, 10, "origin"},
      {"a byte array from a remote page", {"main", "main", false}, false, 0, "origin"},
  };
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    bool length_asked = false;
    const auto refusal = endpoint.refuse_unread(row.site, row.is_text, [&] {
      length_asked = true;
      return row.length;
    });
    EXPECT_EQ(length_asked, row.site.local_origin && row.is_text);
    if (*row.text == '\0') {
      EXPECT_FALSE(refusal) << *refusal;
    } else {
      ASSERT_TRUE(refusal);
      EXPECT_NE(refusal->find(row.text), std::string::npos) << *refusal;
    }
  }
}

TEST(BridgeMessage, KeyTextIsLowerCaseHex) {
  EXPECT_EQ(key_text(test_key), "00112233445566778899aabbccddeeff");
  EXPECT_TRUE(key_matches(test_key, "00112233445566778899aabbccddeeff"));
  EXPECT_FALSE(key_matches(test_key, "00112233445566778899aabbccddeefe"));
  EXPECT_FALSE(key_matches(test_key, ""));
}

TEST(LaunchAddresses, AnswersTheServicesBatchOffTheMainThread) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
  const CallAnswer first = endpoint.answer(main_page, message("deep-link", "get-current"), ports);
  ASSERT_TRUE(first.worker) << "answered on the calling thread";
  EXPECT_EQ(settled(first).value, nullptr);
  ports.deep_link_service.receive({"kova://oauth-callback?token=t"});
  EXPECT_EQ(settled(endpoint.answer(main_page, message("deep-link", "get-current"), ports)).value,
            nlohmann::json::array({"kova://oauth-callback?token=t"}));
}

TEST(AppFacts, AnswersVersionNameAndIdentifier) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
  EXPECT_EQ(endpoint.answer(main_page, message("app", "version"), ports).value, "0.9.1");
  EXPECT_EQ(endpoint.answer(main_page, message("app", "name"), ports).value, "Kova");
  EXPECT_EQ(endpoint.answer(main_page, message("app", "identifier"), ports).value,
            "com.tqharbor.desktop");
}

struct SubscriptionCase {
  const char* name;
  std::string operation;
  nlohmann::json args;
  std::string rejection;  // empty: resolved
};

TEST(Subscriptions, ArgumentTable) {
  const SubscriptionCase cases[] = {
      {"subscribe for any target",
       "listen",
       {{"event", "kova://new-addresses"}, {"target", {{"kind", "Any"}}}, {"handler", 7}},
       ""},
      {"subscribe without a target",
       "listen",
       {{"event", "deep-link://new-url"}, {"handler", 7}},
       ""},
      {"subscribe without an event",
       "listen",
       {{"handler", 7}},
       "argument `event` of event:listen"},
      {"an event name with a space",
       "listen",
       {{"event", "a b"}, {"handler", 7}},
       "argument `event` of event:listen"},
      {"an empty event name",
       "listen",
       {{"event", ""}, {"handler", 7}},
       "argument `event` of event:listen"},
      {"a handler as text",
       "listen",
       {{"event", "e"}, {"handler", "7"}},
       "argument `handler` of event:listen"},
      {"a negative handler",
       "listen",
       {{"event", "e"}, {"handler", -1}},
       "argument `handler` of event:listen"},
      {"a fractional handler",
       "listen",
       {{"event", "e"}, {"handler", 1.5}},
       "argument `handler` of event:listen"},
      {"a target that is a text",
       "listen",
       {{"event", "e"}, {"target", "Any"}, {"handler", 1}},
       "argument `target` of event:listen"},
      {"end a subscription", "unlisten", {{"event", "e"}, {"listener", 1}}, ""},
      {"end without a listener id",
       "unlisten",
       {{"event", "e"}},
       "argument `listener` of event:unlisten"},
      {"end without an event", "unlisten", {{"listener", 1}}, "argument `event` of event:unlisten"},
  };
  for (const SubscriptionCase& row : cases) {
    SCOPED_TRACE(row.name);
    RecordingPorts ports;
    BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
    const CallAnswer answer =
        endpoint.answer(main_page, message("event", row.operation, row.args), ports);
    if (row.rejection.empty()) {
      EXPECT_FALSE(answer.rejection) << *answer.rejection;
      EXPECT_EQ(ports.listener_changes.size(), 1u);
    } else {
      ASSERT_TRUE(answer.rejection);
      EXPECT_NE(answer.rejection->find(row.rejection), std::string::npos) << *answer.rejection;
      EXPECT_TRUE(ports.listener_changes.empty());
    }
  }
}

TEST(Subscriptions, ListenerIdsCountUpAndEnterThePageTable) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
  const nlohmann::json args = {
      {"event", "new-addresses"}, {"target", {{"kind", "Any"}}}, {"handler", 3}};
  EXPECT_EQ(endpoint.answer(main_page, message("event", "listen", args), ports).value, 1);
  EXPECT_EQ(endpoint.answer(main_page, message("event", "listen", args), ports).value, 2);
  EXPECT_EQ(endpoint
                .answer(main_page,
                        message("event", "unlisten", {{"event", "new-addresses"}, {"listener", 1}}),
                        ports)
                .value,
            nullptr);
  const nlohmann::json expected = nlohmann::json::array({
      {{"add", "new-addresses"}, {"listener", 1}, {"callback", 3}, {"target", {{"kind", "Any"}}}},
      {{"add", "new-addresses"}, {"listener", 2}, {"callback", 3}, {"target", {{"kind", "Any"}}}},
      {{"remove", "new-addresses"}, {"listener", 1}},
  });
  EXPECT_EQ(nlohmann::json(ports.listener_changes), expected);
}

}  // namespace
}  // namespace kova
