// The operations of the call table that the open-address tests do not
// cover: the launch-address query, the application's facts, subscriptions.
#include "core/bridge/calls.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/bridge_test_support.h"

namespace kova {
namespace {

using testing::main_page;
using testing::message;
using testing::RecordingPorts;
using testing::settled;
using testing::test_key;

TEST(LaunchAddresses, AnswersTheServicesBatchOffTheMainThread) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
  const CallAnswer first = endpoint.answer(main_page, message("deep-link", "get-current"), ports);
  ASSERT_TRUE(first.worker) << "answered on the calling thread";
  EXPECT_EQ(settled(first).value(), nullptr);
  ports.deep_link_service->receive({"kova://oauth-callback?token=t"});
  EXPECT_EQ(settled(endpoint.answer(main_page, message("deep-link", "get-current"), ports)).value(),
            nlohmann::json::array({"kova://oauth-callback?token=t"}));
}

TEST(AppFacts, AnswersVersionNameAndIdentifier) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
  EXPECT_EQ(endpoint.answer(main_page, message("app", "version"), ports).result.value(), "0.9.1");
  EXPECT_EQ(endpoint.answer(main_page, message("app", "name"), ports).result.value(), "Kova");
  EXPECT_EQ(endpoint.answer(main_page, message("app", "identifier"), ports).result.value(),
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
    const CallResult answer =
        endpoint.answer(main_page, message("event", row.operation, row.args), ports).result;
    if (row.rejection.empty()) {
      EXPECT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(ports.listener_changes.size(), 1u);
    } else {
      ASSERT_FALSE(answer.ok());
      EXPECT_NE(answer.error().find(row.rejection), std::string::npos) << answer.error();
      EXPECT_TRUE(ports.listener_changes.empty());
    }
  }
}

TEST(Subscriptions, ListenerIdsCountUpAndEnterThePageTable) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener);
  const nlohmann::json args = {
      {"event", "new-addresses"}, {"target", {{"kind", "Any"}}}, {"handler", 3}};
  EXPECT_EQ(endpoint.answer(main_page, message("event", "listen", args), ports).result.value(), 1);
  EXPECT_EQ(endpoint.answer(main_page, message("event", "listen", args), ports).result.value(), 2);
  EXPECT_EQ(endpoint
                .answer(main_page,
                        message("event", "unlisten", {{"event", "new-addresses"}, {"listener", 1}}),
                        ports)
                .result.value(),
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
