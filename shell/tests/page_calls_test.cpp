#include "core/page_calls.h"

#include <gtest/gtest.h>

#include "bridge_test_support.h"

namespace kova {
namespace {

using testing::main_page;
using testing::test_key;

TEST(BridgeScript, FillsTheKeyChannelAndOriginOnce) {
  const auto script =
      bridge_script(R"(const KEY = "@KOVA_BRIDGE_KEY@"; const CHANNEL = "@KOVA_BRIDGE_CHANNEL@"; )"
                    R"(const APP_ORIGIN = "@KOVA_APP_ORIGIN@";)",
                    test_key, "kovaapp://localhost");
  ASSERT_TRUE(script);
  EXPECT_EQ(*script, R"(const KEY = "00112233445566778899aabbccddeeff"; const CHANNEL = "kova"; )"
                     R"(const APP_ORIGIN = "kovaapp://localhost";)");
  EXPECT_EQ(*bridge_script(R"("@KOVA_BRIDGE_KEY@@KOVA_BRIDGE_CHANNEL@@KOVA_APP_ORIGIN@")", test_key,
                           "a\"b"),
            R"("00112233445566778899aabbccddeeffkovaa\"b")")
      << "an origin cannot end the literal";
}

TEST(BridgeScript, RefusesASourceWithoutExactlyOneOfEachPlaceholder) {
  const char* broken[] = {
      "no placeholders",
      R"("@KOVA_BRIDGE_KEY@" "@KOVA_APP_ORIGIN@")",
      R"("@KOVA_BRIDGE_CHANNEL@" "@KOVA_APP_ORIGIN@")",
      R"("@KOVA_BRIDGE_KEY@" "@KOVA_BRIDGE_CHANNEL@")",
      R"("@KOVA_BRIDGE_KEY@" "@KOVA_BRIDGE_KEY@" "@KOVA_BRIDGE_CHANNEL@" "@KOVA_APP_ORIGIN@")",
      R"("@KOVA_BRIDGE_KEY@" "@KOVA_BRIDGE_CHANNEL@" "@KOVA_APP_ORIGIN@" "@KOVA_APP_ORIGIN@")",
  };
  for (const char* source : broken) {
    SCOPED_TRACE(source);
    EXPECT_FALSE(bridge_script(source, test_key, "kovaapp://localhost"));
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
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
  EXPECT_TRUE(endpoint.event_delivery(main_page, "new-addresses", nlohmann::json::array()));
  EXPECT_FALSE(
      endpoint.event_delivery({"main", "main", false}, "new-addresses", nlohmann::json::array()));
  EXPECT_FALSE(
      endpoint.event_delivery({"other", "other", true}, "new-addresses", nlohmann::json::array()));
}

}  // namespace
}  // namespace kova
