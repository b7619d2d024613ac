// The text:skeletons operation through the bridge: answered at once, in the
// order asked, and every argument it refuses.
#include "core/bridge/skeletons.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/bridge_test_support.h"

namespace kova {
namespace {

using nlohmann::json;
using testing::main_page;
using testing::message;
using testing::RecordingPorts;
using testing::test_key;

struct Bridge {
  RecordingPorts ports;
  BridgeEndpoint endpoint{main_window_permissions(), test_key, testing::test_opener,
                          ports.deep_link_service, ports.token_storage.ports()};

  CallAnswer call(json args) {
    return endpoint.answer(main_page, message("text", "skeletons", std::move(args)), ports);
  }
};

TEST(TextSkeletons, AnswersEachTextsSkeletonInOrderAtOnce) {
  Bridge bridge;
  const CallAnswer answer =
      bridge.call({{"texts", {"typed2@ex\u0430mple.com", "typed2@example.com", "53", "52"}}});
  EXPECT_FALSE(answer.worker);
  EXPECT_FALSE(answer.start_later);
  ASSERT_TRUE(answer.result.ok()) << answer.result.error();
  const json& skeletons = *answer.result;
  ASSERT_TRUE(skeletons.is_array());
  ASSERT_EQ(skeletons.size(), 4u);
  EXPECT_EQ(skeletons[0], skeletons[1]);
  EXPECT_EQ(skeletons[2], "53");
  EXPECT_EQ(skeletons[3], "52");
}

TEST(TextSkeletons, ArgumentTable) {
  const std::string longest(max_skeleton_text_bytes, 'a');
  const std::string three_byte_characters = [] {
    std::string text;
    for (int i = 0; i < 342; ++i) text += "\u5b57";  // 1026 bytes, 342 characters
    return text;
  }();
  const json eight = json::array({"1", "2", "3", "4", "5", "6", "7", "8"});
  json nine = eight;
  nine.push_back("9");
  struct Case {
    const char* name;
    json args;
    std::string rejection;  // empty: answered
  };
  const Case cases[] = {
      {"one text", {{"texts", {"a"}}}, ""},
      {"eight texts", {{"texts", eight}}, ""},
      {"the empty text", {{"texts", {""}}}, ""},
      {"a text of the most bytes", {{"texts", {longest}}}, ""},
      {"no arguments", json::object(),
       "argument `texts` of text:skeletons must be a list of 1 to 8 texts"},
      {"texts null",
       {{"texts", nullptr}},
       "argument `texts` of text:skeletons must be a list of 1 to 8 texts"},
      {"one text, not in a list",
       {{"texts", "a"}},
       "argument `texts` of text:skeletons must be a list of 1 to 8 texts"},
      {"no texts",
       {{"texts", json::array()}},
       "argument `texts` of text:skeletons must be a list of 1 to 8 texts"},
      {"nine texts",
       {{"texts", nine}},
       "argument `texts` of text:skeletons must be a list of 1 to 8 texts"},
      {"a number among the texts",
       {{"texts", {"a", 5}}},
       "argument `texts` of text:skeletons must hold only texts"},
      {"a list among the texts",
       {{"texts", {json::array({"a"})}}},
       "argument `texts` of text:skeletons must hold only texts"},
      {"a text one byte too long",
       {{"texts", {"b", longest + "a"}}},
       "argument `texts` of text:skeletons must hold texts of at most 1024 bytes"},
      {"fewer characters than bytes allowed, too many bytes",
       {{"texts", {three_byte_characters}}},
       "argument `texts` of text:skeletons must hold texts of at most 1024 bytes"},
      {"another member",
       {{"texts", {"a"}}, {"form", "NFKC"}},
       "argument `form` of text:skeletons is not known"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Bridge bridge;
    const CallAnswer answer = bridge.call(row.args);
    EXPECT_FALSE(answer.worker || answer.start_later);
    if (row.rejection.empty()) {
      ASSERT_TRUE(answer.result.ok()) << answer.result.error();
      EXPECT_EQ(answer.result->size(), row.args["texts"].size());
      continue;
    }
    ASSERT_FALSE(answer.result.ok());
    EXPECT_EQ(answer.result.error(), row.rejection);
  }
}

// The page's JSON never carries ill-formed UTF-8 (the message's parser
// refuses it), so the operation is asked directly here.
TEST(TextSkeletons, RefusesIllFormedUtf8) {
  const BridgeCall call{"text", "skeletons", {{"texts", {"a", std::string("b\xff")}}}};
  const auto answer = text_skeletons(call);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "argument `texts` of text:skeletons must hold only valid UTF-8");
}

}  // namespace
}  // namespace kova
