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
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                          ports.deep_link_service, ports.token_storage.ports());
  const CallAnswer first = endpoint.answer(main_page, message("deep-link", "get-current"), ports);
  ASSERT_TRUE(first.worker) << "answered on the calling thread";
  EXPECT_EQ(settled(first).value(), nullptr);
  ports.deep_link_service->keep({"kova://oauth-callback?token=t"}, {});
  EXPECT_EQ(settled(endpoint.answer(main_page, message("deep-link", "get-current"), ports)).value(),
            nlohmann::json::array({"kova://oauth-callback?token=t"}));
}

// The query answers the page in the life it asked in: after the view's next
// commit, a batch the page before received is not answered again.
TEST(LaunchAddresses, AnswersEachBatchToOnePageLife) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                          ports.deep_link_service, ports.token_storage.ports());
  const auto ask = [&] {
    return settled(endpoint.answer(main_page, message("deep-link", "get-current"), ports)).value();
  };
  const nlohmann::json batch = nlohmann::json::array({"kova://oauth-callback?token=t"});
  endpoint.page_began(ports.deep_link_service->page_began());
  ports.deep_link_service->keep({"kova://oauth-callback?token=t"}, {});
  EXPECT_EQ(ask(), batch);
  EXPECT_EQ(ask(), batch) << "asked twice in one page life";
  endpoint.page_ended();
  endpoint.page_began(ports.deep_link_service->page_began());
  EXPECT_EQ(ask(), nullptr) << "after the reload";
}

// Whether the page listens, for the delivered rule: from its subscription
// to its end, or to the end of the page.
TEST(Subscriptions, TheEndpointKnowsWhileThePageListens) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                          ports.deep_link_service, ports.token_storage.ports());
  const auto listen = [&](const char* event) {
    const nlohmann::json args = {{"event", event}, {"handler", 3}};
    return endpoint.answer(main_page, message("event", "listen", args), ports).result.value();
  };
  const auto unlisten = [&](const char* event, const nlohmann::json& listener) {
    const nlohmann::json args = {{"event", event}, {"listener", listener}};
    (void)endpoint.answer(main_page, message("event", "unlisten", args), ports);
  };
  const PageLife first = ports.deep_link_service->page_began();
  endpoint.page_began(first);
  EXPECT_EQ(endpoint.listening("deep-link://new-url"), std::nullopt);
  const auto one = listen("deep-link://new-url");
  const auto two = listen("deep-link://new-url");
  (void)listen("other");
  EXPECT_EQ(endpoint.listening("deep-link://new-url"), first);
  unlisten("deep-link://new-url", one);
  unlisten("other", two);  // another event's id: nothing of this one ends
  EXPECT_EQ(endpoint.listening("deep-link://new-url"), first);
  unlisten("deep-link://new-url", two);
  EXPECT_EQ(endpoint.listening("deep-link://new-url"), std::nullopt);
  EXPECT_EQ(endpoint.listening("other"), first);

  (void)listen("deep-link://new-url");
  endpoint.page_ended();
  EXPECT_EQ(endpoint.listening("deep-link://new-url"), std::nullopt) << "the page's process ended";
  EXPECT_EQ(endpoint.listening("other"), std::nullopt);

  (void)listen("deep-link://new-url");
  const PageLife second = ports.deep_link_service->page_began();
  endpoint.page_began(second);
  EXPECT_EQ(endpoint.listening("deep-link://new-url"), std::nullopt) << "a new document";
  (void)listen("deep-link://new-url");
  EXPECT_EQ(endpoint.listening("deep-link://new-url"), second);
}

// A batch that arrived after the page's query was answered and before it
// subscribed reaches it with the subscription, once, after the listener is
// entered; one the page has received is not delivered again.
TEST(Subscriptions, TheNewAddressesSubscriptionReceivesTheBatchNoPageReceived) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                          ports.deep_link_service, ports.token_storage.ports());
  endpoint.page_began(ports.deep_link_service->page_began());
  const auto call = [&](const char* service, const char* operation, nlohmann::json args = {}) {
    return settled(endpoint.answer(main_page, message(service, operation, args), ports)).value();
  };
  const auto listen = [&](const char* event) {
    return call("event", "listen", {{"event", event}, {"handler", 3}});
  };
  const nlohmann::json batch = nlohmann::json::array({"kova://oauth-error?code=late"});

  EXPECT_EQ(call("deep-link", "get-current"), nullptr);
  ports.deep_link_service->keep({"kova://oauth-error?code=late"}, {});  // no listener yet
  (void)listen("other");
  ASSERT_EQ(ports.listener_changes.size(), 1u) << "another event's subscription gets no batch";
  const auto listener = listen("deep-link://new-url");
  ASSERT_EQ(ports.listener_changes.size(), 3u);
  EXPECT_EQ(ports.listener_changes[1]["add"], "deep-link://new-url");
  EXPECT_EQ(ports.listener_changes[1]["listener"], listener);
  EXPECT_EQ(ports.listener_changes[2],
            (nlohmann::json{{"deliver", "deep-link://new-url"}, {"payload", batch}}));
  EXPECT_EQ(call("deep-link", "get-current"), batch) << "the query still answers it in this life";

  (void)listen("deep-link://new-url");
  EXPECT_EQ(ports.listener_changes.size(), 4u) << "delivered once";
  endpoint.page_began(ports.deep_link_service->page_began());
  (void)listen("deep-link://new-url");
  EXPECT_EQ(ports.listener_changes.size(), 5u) << "not to the page after a reload";
  EXPECT_EQ(call("deep-link", "get-current"), nullptr);

  // answered by the query first: the subscription brings nothing more
  ports.deep_link_service->keep({"kova://oauth-callback?token=t"}, {});
  endpoint.page_began(ports.deep_link_service->page_began());
  EXPECT_EQ(call("deep-link", "get-current"),
            nlohmann::json::array({"kova://oauth-callback?token=t"}));
  (void)listen("deep-link://new-url");
  EXPECT_EQ(ports.listener_changes.size(), 6u);
  EXPECT_TRUE(ports.listener_changes.back().contains("add"));
}

// The shell keeps the page's subscriptions, so their number is bounded;
// ending one, or a new page, makes room again.
TEST(Subscriptions, APageHoldsAtMostMaxPageListeners) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                          ports.deep_link_service, ports.token_storage.ports());
  endpoint.page_began(ports.deep_link_service->page_began());
  const auto listen = [&](const std::string& event) {
    const nlohmann::json args = {{"event", event}, {"handler", 3}};
    return settled(endpoint.answer(main_page, message("event", "listen", args), ports));
  };
  for (std::size_t i = 0; i < max_page_listeners; ++i)
    ASSERT_TRUE(listen("e" + std::to_string(i % 7)).ok()) << i;
  const CallResult refused = listen("deep-link://new-url");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the page already holds 1000 subscriptions: end one first");
  EXPECT_EQ(ports.listener_changes.size(), max_page_listeners) << "refused before the page table";
  EXPECT_EQ(endpoint.listening("deep-link://new-url"), std::nullopt);

  const nlohmann::json first = {{"event", "e0"}, {"listener", 1}};
  (void)endpoint.answer(main_page, message("event", "unlisten", first), ports);
  EXPECT_TRUE(listen("deep-link://new-url").ok());
  EXPECT_FALSE(listen("deep-link://new-url").ok());
  endpoint.page_began(ports.deep_link_service->page_began());
  EXPECT_TRUE(listen("deep-link://new-url").ok());
}

TEST(AppFacts, AnswersVersionNameAndIdentifier) {
  RecordingPorts ports;
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                          ports.deep_link_service, ports.token_storage.ports());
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
    BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                            ports.deep_link_service, ports.token_storage.ports());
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
  BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                          ports.deep_link_service, ports.token_storage.ports());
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
