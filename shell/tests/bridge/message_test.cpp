// One message from the page: its key and shape, and what is refused before
// it is read, on its whole road through the endpoint.
#include "core/bridge/message.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "bridge/bridge_test_support.h"

namespace kova {
namespace {

using testing::main_page;
using testing::message;
using testing::RecordingPorts;
using testing::test_key;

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
    BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                            ports.deep_link_service, ports.token_storage.ports());
    const CallAnswer answer = endpoint.answer(row.site, row.message, ports);
    EXPECT_EQ(answer.result.ok(), row.resolved) << testing::rejection(answer.result);
    if (!answer.result.ok()) {
      EXPECT_NE(answer.result.error().find(row.text), std::string::npos) << answer.result.error();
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
  testing::FakeTokenStorage tokens;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                          std::make_shared<DeepLinkService>(), tokens.ports());
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    bool length_asked = false;
    const Result<void> checked = endpoint.check_unread(row.site, row.is_text, [&] {
      length_asked = true;
      return row.length;
    });
    EXPECT_EQ(length_asked, row.site.local_origin && row.is_text);
    if (*row.text == '\0') {
      EXPECT_TRUE(checked.ok()) << checked.error();
    } else {
      ASSERT_FALSE(checked.ok());
      EXPECT_NE(checked.error().find(row.text), std::string::npos) << checked.error();
    }
  }
}

TEST(BridgeMessage, KeyTextIsLowerCaseHex) {
  EXPECT_EQ(key_text(test_key), "00112233445566778899aabbccddeeff");
  EXPECT_TRUE(key_matches(test_key, "00112233445566778899aabbccddeeff"));
  EXPECT_FALSE(key_matches(test_key, "00112233445566778899aabbccddeefe"));
  EXPECT_FALSE(key_matches(test_key, ""));
}

}  // namespace
}  // namespace kova
