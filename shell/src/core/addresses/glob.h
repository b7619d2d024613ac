#pragma once
// Glob patterns for whole-text matching (address entries, window labels).
//
//   *        any run of characters, the empty run included; it crosses "/"
//   ?        exactly one character
//   [set]    one character of the set; ranges "a-z"; a "]" right after the
//            opening bracket (or after "[!") belongs to the set; a "-" first
//            or last is literal
//   [!set]   one character outside the set
//
// Everything else, the backslash included, stands for itself. Matching is
// case-sensitive and covers the whole subject; neither side is parsed,
// decoded or normalised. Characters are Unicode scalar values read from
// UTF-8; a byte that is not part of valid UTF-8 counts as one character of
// its own. Matching costs at most O(pattern × subject): no backtracking
// beyond the last "*".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kova {

class GlobPattern {
 public:
  // Empty when the pattern does not compile (an unclosed "[", or a range
  // whose ends are in the wrong order).
  static std::optional<GlobPattern> compile(std::string_view pattern);

  bool matches(std::string_view subject) const;

 private:
  struct Range {
    char32_t low;
    char32_t high;
  };
  struct Token {
    enum class Kind : std::uint8_t { literal, any_one, any_run, set } kind;
    bool negated = false;
    char32_t literal = 0;
    std::uint32_t first_range = 0;  // into ranges_
    std::uint32_t range_count = 0;
  };

  bool token_matches(const Token& token, char32_t c) const;

  std::vector<Token> tokens_;
  std::vector<Range> ranges_;
};

// One-off match; a pattern that does not compile matches nothing.
bool glob_match(std::string_view pattern, std::string_view subject);

// The characters a glob reads from `text`: its scalar values, and for each
// byte of an invalid sequence one value of its own (0xDC00 + byte, outside
// what valid UTF-8 yields), so that unlike bytes never match alike.
std::u32string glob_characters(std::string_view text);

}  // namespace kova
