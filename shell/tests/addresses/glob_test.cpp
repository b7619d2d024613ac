#include "core/addresses/glob.h"

#include <gtest/gtest.h>

#include <string>

namespace kova {
namespace {

struct GlobCase {
  const char* name;
  std::string pattern;
  std::string subject;
  bool matches;
};

const GlobCase glob_cases[] = {
    {"a literal matches itself", "main", "main", true},
    {"a literal matches the whole subject only", "main", "mainx", false},
    {"a literal does not match a prefix", "main", "mai", false},
    {"matching is case-sensitive", "main", "Main", false},
    {"star matches the empty run", "*", "", true},
    {"star runs across slashes", "*", "a/b/c", true},
    {"star after a host matches the empty run", "https://t.me/*", "https://t.me/", true},
    {"star after a host needs the slash", "https://t.me/*", "https://t.me", false},
    {"star after a host matches a path and query", "https://t.me/*", "https://t.me/bot?start=1",
     true},
    {"a longer host is not the host", "https://t.me/*", "https://t.me.evil/x", false},
    {"two stars are one star", "a**b", "a/x/b", true},
    {"stars in the middle", "a*b*c", "axxbyyc", true},
    {"stars in the middle need every part", "a*b*c", "axxbyy", false},
    {"star then literal at the end", "*a", "aaaa", true},
    {"star then literal at the end, missing", "*a", "aaab", false},
    {"question mark matches one character", "a?c", "abc", true},
    {"question mark matches a slash", "a?c", "a/c", true},
    {"question mark needs a character", "a?c", "ac", false},
    {"question mark matches one multi-byte character", "a?c",
     "a\xC3\xA9"
     "c",
     true},
    {"question mark alone does not match nothing", "?", "", false},
    {"a set matches one of its characters", "[abc]", "b", true},
    {"a set refuses other characters", "[abc]", "d", false},
    {"a set matches exactly one character", "[abc]", "ab", false},
    {"a negated set matches outside characters", "[!abc]", "d", true},
    {"a negated set refuses its characters", "[!abc]", "a", false},
    {"a negated set needs a character", "[!abc]", "", false},
    {"a range", "[a-c]x", "bx", true},
    {"outside a range", "[a-c]x", "dx", false},
    {"a range is case-sensitive", "[a-c]", "B", false},
    {"a negated range", "[!0-9]", "x", true},
    {"a negated range refuses its characters", "[!0-9]", "5", false},
    {"a closing bracket first is a member", "[]a]", "]", true},
    {"a closing bracket first, other member", "[]a]", "a", true},
    {"a closing bracket first, non-member", "[]a]", "b", false},
    {"a closing bracket after ! is a member", "[!]a]", "]", false},
    {"a closing bracket after !, outside", "[!]a]", "b", true},
    {"a dash last is literal", "[a-]", "-", true},
    {"a dash first is literal", "[-a]", "-", true},
    {"a caret is not negation", "[^a]", "^", true},
    {"a caret is not negation, other", "[^a]", "b", false},
    {"star and question mark in a set are literal", "[*?]", "*", true},
    {"star in a set does not match a run", "[*?]", "ab", false},
    {"a backslash stands for itself", "\\*", "\\abc", true},
    {"a backslash does not escape", "\\*", "*", false},
    {"a multi-byte character in a set", "[\xC3\xA9]", "\xC3\xA9", true},
    {"a multi-byte subject against an ASCII set", "[e]", "\xC3\xA9", false},
    {"an invalid byte counts as one character", "?", "\xFF", true},
    {"an unclosed set does not compile and matches nothing", "[abc", "[abc", false},
    {"a lone bracket does not compile", "[", "[", false},
    {"an empty negated set does not compile", "[!]", "[!]", false},
    {"a reversed range does not compile", "[z-a]", "m", false},
    {"the empty pattern matches the empty subject", "", "", true},
    {"the empty pattern matches nothing else", "", "a", false},
};

TEST(GlobMatch, Table) {
  for (const GlobCase& row : glob_cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(glob_match(row.pattern, row.subject), row.matches)
        << "pattern \"" << row.pattern << "\" subject \"" << row.subject << "\"";
  }
}

TEST(GlobCompile, RefusesOnlyBrokenSets) {
  for (const char* good : {"main", "*", "https://t.me/*", "[]]", "[!]]", "[a-]", "\\", "]"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(GlobPattern::compile(good).has_value());
  }
  for (const char* bad : {"[", "[!", "[]", "[!]", "[abc", "a[b", "[z-a]"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(GlobPattern::compile(bad).has_value());
  }
}

TEST(GlobMatch, ManyStarsStayFast) {
  // A backtracking matcher takes exponential time on this; ours is bounded
  // by pattern length times subject length.
  const std::string subject(20000, 'a');
  const std::string pattern = "*a*a*a*a*a*a*a*a*a*a*b";
  EXPECT_FALSE(glob_match(pattern, subject));
  EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*a*a*", subject));
}

}  // namespace
}  // namespace kova
