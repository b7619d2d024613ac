#include "core/bridge/page_scripts.h"

#include <gtest/gtest.h>

#include "bridge/bridge_test_support.h"

namespace kova {
namespace {

using testing::main_page;
using testing::test_key;

TEST(PageApiScript, FillsTheOriginAndEventNamesOnceAndNoKey) {
  const std::string script =
      page_api_script(R"(const CALL = "@KOVA_CALL_EVENT@"; const ANSWER = "@KOVA_ANSWER_EVENT@"; )"
                      R"(const APP_ORIGIN = "@KOVA_APP_ORIGIN@"; "@KOVA_BRIDGE_KEY@")",
                      "kovaapp://localhost");
  EXPECT_EQ(script, R"(const CALL = "kova-bridge-call"; const ANSWER = "kova-bridge-answer"; )"
                    R"(const APP_ORIGIN = "kovaapp://localhost"; "@KOVA_BRIDGE_KEY@")")
      << "the page's world never receives the key";
  EXPECT_EQ(page_api_script(R"("@KOVA_APP_ORIGIN@@KOVA_CALL_EVENT@@KOVA_ANSWER_EVENT@")", "a\"b"),
            R"("a\"bkova-bridge-callkova-bridge-answer")")
      << "an origin cannot end the literal";
}

TEST(RelayScript, FillsTheKeyChannelEventNamesAndLimitOnce) {
  const std::string script =
      relay_script(R"("@KOVA_BRIDGE_KEY@" "@KOVA_BRIDGE_CHANNEL@" "@KOVA_CALL_EVENT@" )"
                   R"("@KOVA_ANSWER_EVENT@" Number("@KOVA_MAX_MESSAGE@"))",
                   test_key);
  EXPECT_EQ(script, R"("00112233445566778899aabbccddeeff" "kova" "kova-bridge-call" )"
                    R"("kova-bridge-answer" Number("65536"))");
}

// The embedded scripts are held to this when the shell is built.
TEST(PageScripts, RefuseASourceWithoutExactlyOneOfEachPlaceholder) {
  EXPECT_TRUE(has_each_once(R"("@KOVA_APP_ORIGIN@" "@KOVA_CALL_EVENT@" "@KOVA_ANSWER_EVENT@")",
                            page_api_placeholders));
  const char* broken_page_api[] = {
      "no placeholders",
      R"("@KOVA_CALL_EVENT@" "@KOVA_ANSWER_EVENT@")",
      R"("@KOVA_APP_ORIGIN@" "@KOVA_ANSWER_EVENT@")",
      R"("@KOVA_APP_ORIGIN@" "@KOVA_CALL_EVENT@")",
      R"("@KOVA_APP_ORIGIN@" "@KOVA_APP_ORIGIN@" "@KOVA_CALL_EVENT@" "@KOVA_ANSWER_EVENT@")",
  };
  for (const char* source : broken_page_api) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(has_each_once(source, page_api_placeholders));
  }
  const std::string all = R"("@KOVA_BRIDGE_KEY@" "@KOVA_BRIDGE_CHANNEL@" "@KOVA_CALL_EVENT@" )"
                          R"("@KOVA_ANSWER_EVENT@" "@KOVA_MAX_MESSAGE@")";
  EXPECT_TRUE(has_each_once(all, relay_placeholders));
  for (const char* placeholder : {"@KOVA_BRIDGE_KEY@", "@KOVA_BRIDGE_CHANNEL@", "@KOVA_CALL_EVENT@",
                                  "@KOVA_ANSWER_EVENT@", "@KOVA_MAX_MESSAGE@"}) {
    SCOPED_TRACE(placeholder);
    std::string missing = all;
    missing.erase(missing.find(placeholder), std::string_view(placeholder).size());
    EXPECT_FALSE(has_each_once(missing, relay_placeholders));
    EXPECT_FALSE(has_each_once(all + placeholder, relay_placeholders));
  }
}

TEST(PageCalls, EnterAndRemoveListenersWithLiteralArguments) {
  EXPECT_EQ(listener_add_call("deep-link://new-url", 4, 9, {{"kind", "Any"}}),
            R"(window.__kova.events.add("deep-link://new-url",4,9,{"kind":"Any"});)");
  EXPECT_EQ(listener_remove_call("deep-link://new-url", 4),
            R"(window.__kova.events.remove("deep-link://new-url",4);)");
}

TEST(PageCalls, DeliveryEscapesThePayloadAsAsciiJson) {
  const auto call =
      event_delivery_call("new-addresses", nlohmann::json::array({"kova://a?x=\"</script>\u2028"}));
  ASSERT_TRUE(call);
  EXPECT_EQ(*call,
            R"(window.__kova.events.deliver("new-addresses",["kova://a?x=\"</script>\u2028"]);)");
}

TEST(PageCalls, NoDeliveryForAnInvalidEventName) {
  EXPECT_FALSE(event_delivery_call("", nullptr));
  EXPECT_FALSE(event_delivery_call("a\");alert(1);(\"", nullptr));
}

TEST(EventDelivery, OnlyToPagesThatMaySubscribe) {
  testing::FakeTokenStorage tokens;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                          std::make_shared<DeepLinkService>(), tokens.ports());
  EXPECT_TRUE(endpoint.event_delivery(main_page, "new-addresses", nlohmann::json::array()));
  EXPECT_FALSE(
      endpoint.event_delivery({"main", "main", false}, "new-addresses", nlohmann::json::array()));
  EXPECT_FALSE(
      endpoint.event_delivery({"other", "other", true}, "new-addresses", nlohmann::json::array()));
}

}  // namespace
}  // namespace kova
