// Confusable skeletons: which pairs of texts the spoof checker takes for each
// other, and which it leaves apart (invisible and bidi characters among them,
// which the interface's own check catches).
#include "core/text/skeleton.h"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {

struct PairCase {
  const char* name;
  std::string a;
  std::string b;
  bool alike;
};

const PairCase pair_cases[] = {
    {"Cyrillic а for Latin a", "typed2@ex\u0430mple.com", "typed2@example.com", true},
    {"a whole word in Cyrillic", "\u0440\u0430\u0443\u0440\u0430l", "paypal", true},
    {"a full-width letter the confusables map", "typed2@\uff45xample.com", "typed2@example.com",
     true},
    // Not every full-width letter is listed: ｔ (U+FF54) stays itself.
    {"a full-width letter the confusables leave", "\uff54\uff59ped2@example.com",
     "typed2@example.com", false},
    {"a combining mark and the precomposed letter", "caf\u00e9", "cafe\u0301", true},
    {"a letter with a combining mark and the bare letter", "typed2@exa\u0301mple.com",
     "typed2@example.com", false},
    {"rn for m", "typed2@exarnple.corn", "typed2@example.com", true},
    {"a zero-width space", "typed2\u200b@example.com", "typed2@example.com", false},
    {"a right-to-left override", "\u202emoc.elpmaxe@2depyt", "typed2@example.com", false},
    {"an id with a right-to-left override", "52\u202e", "52", false},
    {"plain different texts", "typed2@example.com", "typed3@example.com", false},
    {"plain different ids", "52", "53", false},
    {"the same text", "typed2@example.com", "typed2@example.com", true},
};

TEST(ConfusableSkeleton, PairTable) {
  for (const PairCase& row : pair_cases) {
    SCOPED_TRACE(row.name);
    const auto a = confusable_skeleton(row.a);
    const auto b = confusable_skeleton(row.b);
    ASSERT_TRUE(a.ok()) << a.error();
    ASSERT_TRUE(b.ok()) << b.error();
    EXPECT_EQ(*a == *b, row.alike) << *a << " / " << *b;
  }
}

TEST(ConfusableSkeleton, TheEmptyTextAndNulKeepTheirShape) {
  EXPECT_EQ(confusable_skeleton("").value(), "");
  EXPECT_EQ(confusable_skeleton(std::string("a\0b", 3)).value(), std::string("a\0b", 3));
}

// ﷺ (U+FDFA) maps to a whole phrase: a text of it outgrows the first guess
// of the skeleton's length, and the answer is still whole.
TEST(ConfusableSkeleton, ATextThatGrowsComesBackWhole) {
  const auto one = confusable_skeleton("\ufdfa");
  ASSERT_TRUE(one.ok()) << one.error();
  EXPECT_GT(one->size(), 3u * 2 + 16);
  std::string many_in, many_out;
  for (int i = 0; i < 341; ++i) {
    many_in += "\ufdfa";
    many_out += *one;
  }
  EXPECT_EQ(confusable_skeleton(many_in).value(), many_out);
}

TEST(ConfusableSkeleton, RefusesIllFormedUtf8) {
  // Read as U+FFFD, each would share a skeleton with any other.
  for (const std::string bytes :
       {"\xff", "a\xd0", "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80"}) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    const auto skeleton = confusable_skeleton(bytes);
    ASSERT_FALSE(skeleton.ok());
    EXPECT_EQ(skeleton.error(), "the text is not valid UTF-8");
  }
}

}  // namespace
}  // namespace kova
