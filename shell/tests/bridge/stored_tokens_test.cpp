// The stored-token operations through the bridge, against a secret store
// and data folder of the test's making: the arguments refused, the answers
// with and without a store, the store's failures, and the read started with
// the view's first load.
#include "core/bridge/stored_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/bridge_test_support.h"

namespace kova {
namespace {

using nlohmann::json;
using testing::main_page;
using testing::message;
using testing::RecordingPorts;
using testing::test_key;

constexpr const char* session = "tq.session-token";
constexpr const char* access = "kova.google-access-token";

// A view's bridge over the fake store, and its calls.
struct View {
  RecordingPorts ports;
  testing::FakeTokenStorage& store = ports.token_storage;
  BridgeEndpoint endpoint{main_window_permissions(), test_key, testing::test_opener,
                          ports.deep_link_service, store.ports()};

  std::shared_ptr<testing::Given> call(const std::string& operation, json args = json::object()) {
    return testing::start(
        endpoint.answer(main_page, message("stored-tokens", operation, args), ports));
  }
  // The answer of a call the store completes at once.
  CallResult settled(const std::string& operation, json args = json::object()) {
    const auto given = call(operation, std::move(args));
    EXPECT_EQ(given->times, 1) << operation;
    return given->result.value_or(Failure{"(not answered)"});
  }
};

json tokens(json access_token, json session_token) {
  return {{"keyring", true}, {"tokens", {{access, access_token}, {session, session_token}}}};
}

TEST(StoredTokens, ArgumentTable) {
  const std::string longest(max_stored_token_bytes, 'a');
  std::string three_byte_characters;  // 16386 bytes, fewer characters than the bound
  for (int i = 0; i < 5462; ++i) three_byte_characters += "\xe5\xad\x97";
  struct Case {
    const char* name;
    std::string operation;
    json args;
    std::string rejection;  // empty: admitted to the store
  };
  const Case cases[] = {
      {"read", "read", json::object(), ""},
      {"read with an argument",
       "read",
       {{"keys", {session}}},
       "argument `keys` of stored-tokens:read is not known"},

      {"write the session token", "write", {{"key", session}, {"value", "s"}}, ""},
      {"write the access token at the longest", "write", {{"key", access}, {"value", longest}}, ""},
      {"write without a key",
       "write",
       {{"value", "s"}},
       "argument `key` of stored-tokens:write must be \"kova.google-access-token\" or "
       "\"tq.session-token\""},
      {"write another key", "write", {{"key", "tq.session"}, {"value", "s"}}, "argument `key`"},
      {"write a key in capitals",
       "write",
       {{"key", "TQ.SESSION-TOKEN"}, {"value", "s"}},
       "argument `key`"},
      {"write a key that is a list",
       "write",
       {{"key", {session}}, {"value", "s"}},
       "argument `key`"},
      {"write without a value",
       "write",
       {{"key", session}},
       "argument `value` of stored-tokens:write must be a text"},
      {"write a number",
       "write",
       {{"key", session}, {"value", 7}},
       "argument `value` of stored-tokens:write must be a text"},
      {"write null", "write", {{"key", session}, {"value", nullptr}}, "must be a text"},
      {"write an empty value",
       "write",
       {{"key", session}, {"value", ""}},
       "argument `value` of stored-tokens:write must not be empty"},
      {"write a byte past the longest",
       "write",
       {{"key", session}, {"value", longest + "a"}},
       "argument `value` of stored-tokens:write must be at most 16384 bytes"},
      {"write 5462 characters of three bytes each",
       "write",
       {{"key", session}, {"value", three_byte_characters}},
       "at most 16384 bytes"},
      {"write a value with a NUL",
       "write",
       {{"key", session}, {"value", std::string("secret\0tail", 11)}},
       "argument `value` of stored-tokens:write must not hold a NUL character"},
      {"write with a label of the page's",
       "write",
       {{"key", session}, {"value", "s"}, {"label", "x"}},
       "argument `label` of stored-tokens:write is not known"},

      {"remove one key", "remove", {{"keys", {access}}}, ""},
      {"remove both keys", "remove", {{"keys", {session, access}}}, ""},
      {"remove without keys", "remove", json::object(),
       "argument `keys` of stored-tokens:remove must be a list of one or both stored keys"},
      {"remove a key as a text",
       "remove",
       {{"keys", session}},
       "must be a list of one or both stored keys"},
      {"remove an empty list",
       "remove",
       {{"keys", json::array()}},
       "must be a list of one or both stored keys"},
      {"remove three keys",
       "remove",
       {{"keys", {session, access, session}}},
       "must be a list of one or both stored keys"},
      {"remove a key twice",
       "remove",
       {{"keys", {session, session}}},
       "argument `keys` of stored-tokens:remove must not name a key twice"},
      {"remove an unknown key",
       "remove",
       {{"keys", {session, "tq.other"}}},
       "argument `keys` of stored-tokens:remove must be \"kova.google-access-token\" or "
       "\"tq.session-token\""},
      {"remove a number", "remove", {{"keys", {1}}}, "argument `keys`"},
      {"remove with another argument",
       "remove",
       {{"keys", {session}}, {"all", true}},
       "argument `all` of stored-tokens:remove is not known"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    View view;
    const CallAnswer answer = view.endpoint.answer(
        main_page, message("stored-tokens", row.operation, row.args), view.ports);
    if (row.rejection.empty()) {
      EXPECT_TRUE(answer.start_later) << testing::rejection(answer.result);
      continue;
    }
    EXPECT_FALSE(answer.start_later) << "refused before the store is asked";
    ASSERT_FALSE(answer.result.ok());
    EXPECT_NE(answer.result.error().find(row.rejection), std::string::npos)
        << answer.result.error();
    EXPECT_EQ(answer.result.error().find("secret"), std::string::npos)
        << "the value is never repeated";
    EXPECT_TRUE(view.store.log.empty());
  }
}

// With a store, the availability is asked before every operation; each
// answers once the store has, with the tokens or {"keyring": true}.
TEST(StoredTokens, KeyringAnswers) {
  View view;
  view.store.items[session] = "s-1";
  EXPECT_EQ(view.settled("read").value(), tokens(nullptr, "s-1"));
  EXPECT_EQ(view.store.log, (std::vector<std::string>{"present?", "read " + std::string(access),
                                                      "read " + std::string(session)}));

  view.store.log.clear();
  EXPECT_EQ(view.settled("write", {{"key", access}, {"value", "a-1"}}).value(),
            json({{"keyring", true}}));
  EXPECT_EQ(view.store.items[access], "a-1");
  EXPECT_EQ(view.store.labels[access], "Kova Google 访问令牌");
  EXPECT_EQ(view.settled("write", {{"key", session}, {"value", "s-2"}}).value(),
            json({{"keyring", true}}));
  EXPECT_EQ(view.store.labels[session], "Kova 登录令牌");
  EXPECT_EQ(view.settled("read").value(), tokens("a-1", "s-2"));

  view.store.log.clear();
  EXPECT_EQ(view.settled("remove", {{"keys", {session, access}}}).value(),
            json({{"keyring", true}}));
  EXPECT_TRUE(view.store.items.empty());
  EXPECT_EQ(view.store.log, (std::vector<std::string>{"present?", "remove " + std::string(session),
                                                      "remove " + std::string(access)}));
  EXPECT_EQ(view.settled("remove", {{"keys", {session}}}).value(), json({{"keyring", true}}))
      << "an absent item counts as removed";
  EXPECT_EQ(view.settled("read").value(), tokens(nullptr, nullptr));
}

// Without a store every operation answers where the page keeps the tokens
// itself, with the data folder probed for that call; the store is not asked.
TEST(StoredTokens, FallbackAnswersProbeTheDataFolderEachTime) {
  const std::pair<const char*, json> calls[] = {
      {"read", json::object()},
      {"write", {{"key", session}, {"value", "s"}}},
      {"remove", {{"keys", {access}}}},
  };
  for (const bool writable : {true, false}) {
    for (const auto& [operation, args] : calls) {
      SCOPED_TRACE(std::string(operation) + (writable ? " writable" : " unwritable"));
      View view;
      view.store.present = false;
      view.store.writable = writable;
      EXPECT_EQ(view.settled(operation, args).value(),
                json({{"keyring", false}, {"dataFolderWritable", writable}}));
      EXPECT_EQ(view.store.log, (std::vector<std::string>{"present?", "probe"}));
      EXPECT_TRUE(view.store.items.empty());
    }
  }
  // A store that goes away between calls: the next call falls back.
  View view;
  EXPECT_TRUE(view.settled("write", {{"key", session}, {"value", "s"}}).value()["keyring"]);
  view.store.present = false;
  EXPECT_EQ(view.settled("read").value(), json({{"keyring", false}, {"dataFolderWritable", true}}));
}

TEST(StoredTokens, StoreFailuresReject) {
  const std::string why = "it is locked and its unlock prompt was dismissed";
  const std::tuple<const char*, json, std::string> calls[] = {
      {"read", json::object(), "the keyring could not read the sign-in tokens: " + why},
      {"write",
       {{"key", session}, {"value", "secret-value"}},
       "the keyring could not store tq.session-token: " + why},
      {"remove",
       {{"keys", {access, session}}},
       "the keyring could not remove kova.google-access-token: " + why},
  };
  for (const auto& [operation, args, text] : calls) {
    SCOPED_TRACE(operation);
    View view;
    view.store.failure = why;
    const CallResult answer = view.settled(operation, args);
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), text);
    EXPECT_EQ(view.store.log.size(), 2u) << "stops at the first failure";
  }
}

// The read started with the first load answers the page's first read, once;
// every later read asks the store again.
TEST(StoredTokens, ThePrefetchAnswersTheFirstReadOnce) {
  View view;
  view.store.items[session] = "at-start";
  view.endpoint.first_load_began();
  view.endpoint.first_load_began();  // a second load starts nothing
  EXPECT_EQ(view.store.log.size(), 3u);
  view.store.items[session] = "changed";  // outside the client

  view.store.log.clear();
  EXPECT_EQ(view.settled("read").value(), tokens(nullptr, "at-start"));
  EXPECT_TRUE(view.store.log.empty()) << "taken, not read again";
  EXPECT_EQ(view.settled("read").value(), tokens(nullptr, "changed"));
  EXPECT_EQ(view.store.log.size(), 3u);
}

TEST(StoredTokens, TheFirstReadWaitsForThePrefetch) {
  View view;
  view.store.hold = true;
  view.store.items[session] = "s";
  view.endpoint.first_load_began();
  const auto first = view.call("read");
  EXPECT_EQ(first->times, 0);
  view.store.release();
  ASSERT_EQ(first->times, 1);
  EXPECT_EQ(first->result->value(), tokens(nullptr, "s"));
  EXPECT_EQ(view.store.log.size(), 3u) << "one read of the store for both";
}

TEST(StoredTokens, ThePrefetchWithoutAStoreCarriesItsProbe) {
  View view;
  view.store.present = false;
  view.store.writable = false;
  view.endpoint.first_load_began();
  view.store.writable = true;
  EXPECT_EQ(view.settled("read").value(),
            json({{"keyring", false}, {"dataFolderWritable", false}}));
  EXPECT_EQ(view.store.log, (std::vector<std::string>{"present?", "probe"}));
}

// A write or removal before the first read makes that read ask afresh,
// whether the prefetch had answered or was still reading (and so may have
// read what came before the write).
TEST(StoredTokens, AWriteOrRemovalBeforeTheFirstReadOvertakesThePrefetch) {
  struct Case {
    const char* name;
    bool answered_first;
    std::string operation;
    json args;
    json then;
  };
  const Case cases[] = {
      {"a write after the prefetch answered",
       true,
       "write",
       {{"key", session}, {"value", "new"}},
       tokens("a", "new")},
      {"a write while it reads",
       false,
       "write",
       {{"key", session}, {"value", "new"}},
       tokens("a", "new")},
      {"a removal after the prefetch answered",
       true,
       "remove",
       {{"keys", {access}}},
       tokens(nullptr, "old")},
      {"a removal while it reads", false, "remove", {{"keys", {access}}}, tokens(nullptr, "old")},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    View view;
    view.store.items = {{access, "a"}, {session, "old"}};
    view.store.hold = true;
    view.endpoint.first_load_began();
    if (row.answered_first) view.store.release();
    const auto changed = view.call(row.operation, row.args);
    view.store.release();
    ASSERT_EQ(changed->times, 1);
    EXPECT_TRUE(changed->result->value()["keyring"]);

    const auto read = view.call("read");
    view.store.release();
    ASSERT_EQ(read->times, 1);
    EXPECT_EQ(read->result->value(), row.then);
  }
}

// A call in flight when its view goes away still completes, once.
TEST(StoredTokens, ACallOutlivesItsView) {
  testing::FakeTokenStorage store;
  store.hold = true;
  RecordingPorts ports;
  std::shared_ptr<testing::Given> given;
  {
    BridgeEndpoint endpoint(main_window_permissions(), test_key, testing::test_opener,
                            ports.deep_link_service, store.ports());
    endpoint.first_load_began();
    given = testing::start(endpoint.answer(
        main_page, message("stored-tokens", "write", {{"key", session}, {"value", "v"}}), ports));
  }
  store.release();
  EXPECT_EQ(given->times, 1);
  EXPECT_EQ(store.items[session], "v");
}

}  // namespace
}  // namespace kova
